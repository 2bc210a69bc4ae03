#pragma once
// The police mode's JSON operation: one card read, the <Guest> fragment's fields as JSON.
#include "core/JsonFieldUnit.h"

#include <span>

namespace police {

std::span<const core::TJsonOperation> HttpOperations();

} // namespace police
