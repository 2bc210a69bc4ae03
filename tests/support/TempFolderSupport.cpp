/*
 * Creates a uniquely named folder under the system temp directory using only std::filesystem, and
 * removes it with everything in it on destruction; ReadWholeFile reads a file in binary.
 */
#include "support/TempFolderSupport.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testsupport {

namespace fs = std::filesystem;

TTempFolder::TTempFolder() {
    static std::atomic<unsigned> counter{0};
    // The clock stamp tells processes apart and the shared counter tells one process's folders
    // apart; create_directory returns false on an existing name, so a clash moves on to the next
    // counter value, up to 100 times.
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path folder = fs::temp_directory_path() /
                                ("tolvane-" + std::to_string(stamp) + "-" + std::to_string(counter++));
        std::error_code error;
        if (fs::create_directory(folder, error)) {
            // The trailing separator lets File append a bare name.
            Path = folder.string() + static_cast<char>(fs::path::preferred_separator);
            return;
        }
    }
    throw std::runtime_error("no temporary folder");
}

TTempFolder::~TTempFolder() {
    std::error_code ignored;
    // A test may leave a read-only file behind.
    for (const auto& entry : fs::recursive_directory_iterator(Path, ignored))
        fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(Path, ignored);
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return "<missing>";
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace testsupport
