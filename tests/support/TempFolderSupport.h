#pragma once
// A throw-away folder for the tests that also run on Windows (TestSupport.h is POSIX-only).
#include <string>

namespace testsupport {

class TTempFolder {
public:
    TTempFolder();
    ~TTempFolder();
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;
    /// A path in the folder, as the program holds paths.
    std::string File(const std::string& name) const { return Path + name; }

private:
    std::string Path;
};

/// The whole file, or "<missing>" when it cannot be read.
std::string ReadWholeFile(const std::string& path);

} // namespace testsupport
