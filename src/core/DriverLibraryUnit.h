#pragma once
// Loading a card device driver library: the checks every driver table passes, whatever its kind.
#include "core/DynamicLibraryUnit.h"

#include <cstddef>
#include <memory>
#include <string>

namespace core {

/// A driver library and the table it handed over; the table is valid while the library is loaded.
struct TDriverLibrary {
    std::unique_ptr<TDynamicLibrary> Library;
    const void* Table = nullptr;
};

/// `path` as the administrator gave it: a relative path is taken from `directory` (the executable's
/// folder), never from the working directory.
std::string DriverPath(const std::string& path, const std::string& directory);

/// Loads `file` and calls its `getFunction` export with TOLVANE_DRIVER_ABI. Fails, with the reason
/// in `reason`, when the file cannot be loaded, lacks the function, returns NULL, reports another ABI
/// or a size below `minSize` (the fields the server must have).
bool LoadDriverLibrary(const std::string& file, const char* getFunction, std::size_t minSize,
                       TDriverLibrary& driver, std::string& reason);

} // namespace core
