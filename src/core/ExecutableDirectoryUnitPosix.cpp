#include "core/ExecutableDirectoryUnit.h"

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

} // namespace core
