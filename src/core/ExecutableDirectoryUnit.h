#pragma once
#include <string>

namespace core {

/// The directory of the running executable, with its trailing separator. Every file of the program
/// lives there; the working directory plays no part.
std::string ExecutableDirectory();

} // namespace core
