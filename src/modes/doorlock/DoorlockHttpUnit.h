#pragma once
// The door lock's JSON operations: issue, read and erase as the requests a TCP client sends, and the
// reply's values as JSON.
#include "core/JsonFieldUnit.h"

#include <span>

namespace doorlock {

std::span<const core::TJsonOperation> HttpOperations();

} // namespace doorlock
