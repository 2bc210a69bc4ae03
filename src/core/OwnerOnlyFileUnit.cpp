#include "core/OwnerOnlyFileUnit.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace core {

int OpenOwnerOnly(const std::string& path, int flags) {
#ifdef _WIN32
    return _open(path.c_str(), flags | _O_CREAT | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
#else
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
#endif
}

bool WriteAll(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
#ifdef _WIN32
        int n = _write(fd, bytes.data() + done, static_cast<unsigned>(bytes.size() - done));
#else
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
#endif
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool CloseFile(int fd) {
#ifdef _WIN32
    return _close(fd) == 0;
#else
    return ::close(fd) == 0;
#endif
}

} // namespace core
