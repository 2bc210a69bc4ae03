#include "core/ExecutableDirectoryUnit.h"

#include <cstdlib>

#include <unistd.h>

namespace core {

std::string ExecutableDirectory() {
    std::string path(4096, '\0');
    ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
    if (n <= 0)
        return "./";
    path.resize(static_cast<std::size_t>(n));
    return path.substr(0, path.rfind('/') + 1);
}

bool FolderIsWritable(const std::string& folder) {
    // Write to create the files, search to reach them; a read-only mount fails here too.
    return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

void SetProcessEnvironment(const char* name, const std::string& value) {
    ::setenv(name, value.c_str(), 1);
}

} // namespace core
