/*
 * Resolves a driver's configured path against a given folder, then loads the library, fetches its
 * table through the named export and checks the table's leading ABI and size fields. The library
 * and table reach the caller together only after every check passes; each failure leaves a reason
 * and the output untouched.
 */
#include "core/DriverLibraryUnit.h"

#include "tolvane/device_driver.h"

#include <filesystem>

namespace core {

namespace {
/// The first fields of every driver table.
struct TTableHeader {
    // The size the driver reports for its table, compared with the caller's minimum.
    uint32_t size;
    uint32_t abi;
};
} // namespace

std::string DriverPath(const std::string& path, const std::string& directory) {
    // An empty path stays empty and an absolute one is used as given.
    if (path.empty() || std::filesystem::path(path).is_absolute())
        return path;
    // Plain concatenation, so `directory` must end with its separator: "drv.so" with "/opt/app/"
    // gives "/opt/app/drv.so".
    return directory + path;
}

bool LoadDriverLibrary(const std::string& file, const char* getFunction, std::size_t minSize,
                       TDriverLibrary& driver, std::string& reason) {
    std::error_code ec;
    // A folder is reported plainly rather than through the loader's message; an error from the
    // check itself lets loading go on and report.
    if (std::filesystem::is_directory(file, ec)) {
        reason = "is a folder";
        return false;
    }
    std::unique_ptr<TDynamicLibrary> library = TDynamicLibrary::Load(file, reason);
    if (!library)
        return false;
    void* symbol = library->Symbol(getFunction, reason);
    if (!symbol)
        return false;
    using TGet = const void* (*)(uint32_t);
    const void* table = reinterpret_cast<TGet>(symbol)(TOLVANE_DRIVER_ABI);
    if (!table) {
        reason = std::string(getFunction) + " returned NULL";
        return false;
    }
    // The table is read as starting with two uint32 fields, size then ABI.
    const auto* header = static_cast<const TTableHeader*>(table);
    if (header->abi != TOLVANE_DRIVER_ABI) {
        reason = "ABI " + std::to_string(header->abi) + ", not " + std::to_string(TOLVANE_DRIVER_ABI);
        return false;
    }
    if (header->size < minSize) {
        reason = "table size " + std::to_string(header->size) + " below " + std::to_string(minSize);
        return false;
    }
    // The library moves in only on success; on any earlier return `library` unloads it as it goes
    // out of scope.
    driver.Library = std::move(library);
    driver.Table = table;
    return true;
}

} // namespace core
