#pragma once
// The member card's JSON operations: write and read as the requests a TCP client sends, and the
// reply's values as JSON.
#include "core/JsonFieldUnit.h"

#include <span>

namespace member {

std::span<const core::TJsonOperation> HttpOperations();

} // namespace member
