/*
 * Finds the running executable's folder, with its trailing separator, from the module path on
 * Windows or the /proc/self/exe link elsewhere.
 */
#include "core/ExecutableDirectoryUnit.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace core {

std::string ExecutableDirectory() {
#ifdef _WIN32
    char buffer[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
    std::string path(buffer, n);
    // With no separator, npos + 1 wraps to 0 and the result is empty.
    return path.substr(0, path.find_last_of("\\/") + 1);
#else
    std::string path(4096, '\0');
    ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
    // When the link cannot be read, the current folder stands in.
    if (n <= 0)
        return "./";
    path.resize(static_cast<std::size_t>(n));
    return path.substr(0, path.rfind('/') + 1);
#endif
}

} // namespace core
