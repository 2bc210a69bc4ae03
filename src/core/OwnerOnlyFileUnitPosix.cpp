#include "core/OwnerOnlyFileUnit.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace core {

namespace {

std::string FolderOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash + 1);
}

} // namespace

int OpenOwnerOnly(const std::string& path, int flags) {
    for (;;) {
        // Created here: 0600 from the first moment, and set again on the descriptor because a umask
        // that takes away the owner's own bits would leave a file its owner cannot write.
        int fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::fchmod(fd, 0600);
            return fd;
        }
        if (errno != EEXIST || (flags & O_EXCL))
            return -1;
        fd = ::open(path.c_str(), flags | O_CLOEXEC);
        // Removed between the two calls: create it after all.
        if (fd >= 0 || errno != ENOENT)
            return fd;
    }
}

bool WriteAll(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool CloseFile(int fd) {
    return ::close(fd) == 0;
}

bool ReplaceAtomically(const std::string& path, std::string_view bytes) {
    // A rename would replace a file its owner made read-only; the profile rules never write one.
    if (::access(path.c_str(), W_OK) != 0 && errno != ENOENT)
        return false;
    const std::string temporary = path + "." + std::to_string(::getpid()) + ".tmp";
    std::remove(temporary.c_str()); // one left by a save of a killed process of the same number
    int fd = OpenOwnerOnly(temporary, O_WRONLY | O_EXCL);
    if (fd < 0)
        return false;
    bool ok = WriteAll(fd, bytes);
    ok = ok && ::fsync(fd) == 0;
    ok = CloseFile(fd) && ok;
    ok = ok && ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) {
        std::remove(temporary.c_str());
        return false;
    }
    // The rename itself reaches the disk with the folder's entry.
    int folder = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

} // namespace core
