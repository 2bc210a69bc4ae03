#pragma once
#include <string>

namespace core {

/// The directory of the running executable, with its trailing separator. Every file of the program
/// lives there unless --data-dir names another folder; the working directory plays no part.
std::string ExecutableDirectory();

/// Whether the program may create files in the existing folder `folder`.
bool FolderIsWritable(const std::string& folder);

/// Sets an environment variable of this process, which the libraries it loads see too. Call before
/// any thread starts.
void SetProcessEnvironment(const char* name, const std::string& value);

} // namespace core
