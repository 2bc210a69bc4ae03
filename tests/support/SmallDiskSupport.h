#pragma once
// A small tmpfs of the test's own, for what the program does on a full disk (needs root, as CI runs).
#include <string>

namespace testsupport {

/// Mounts a tmpfs of `size` (mount's size=, e.g. "64k") on `dir`, creating the folder; unmounted
/// (lazily, so an open file cannot keep it) when it goes.
class TSmallDisk {
public:
    TSmallDisk(const std::string& dir, const std::string& size);
    ~TSmallDisk();
    TSmallDisk(const TSmallDisk&) = delete;
    TSmallDisk& operator=(const TSmallDisk&) = delete;

    /// Writes `file` until the disk refuses a block; true when it did so with ENOSPC.
    static bool Fill(const std::string& file);

    const std::string Dir;
    bool Mounted = false;
    /// Why the mount failed.
    std::string Reason;
};

} // namespace testsupport
