/*
 * Mounts a size-capped tmpfs for a test, then fills a file on it until a write fails, and reports
 * whether it failed for lack of space.
 */
#include "support/SmallDiskSupport.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace testsupport {

TSmallDisk::TSmallDisk(const std::string& dir, const std::string& size) : Dir(dir) {
    std::filesystem::create_directory(dir);
    // A failed mount leaves Mounted false and the errno text in Reason, so the test can skip.
    if (::mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, ("size=" + size).c_str()) == 0)
        Mounted = true;
    else
        Reason = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
}

TSmallDisk::~TSmallDisk() {
    if (Mounted)
        ::umount2(Dir.c_str(), MNT_DETACH);
}

bool TSmallDisk::Fill(const std::string& file) {
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const std::string block(4096, 'x');
    int error = 0;
    // At 4096 bytes a block, this bound stops after 4 GiB.
    for (int i = 0; i < 1 << 20; ++i) // a bound in case the size was ignored
        if (::write(fd, block.data(), block.size()) < 0) {
            error = errno;
            break;
        }
    ::close(fd);
    return error == ENOSPC;
}

} // namespace testsupport
