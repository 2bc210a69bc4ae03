#pragma once
// The ID-card reader maker's library: the four functions the driver calls, bound at run time.
#include "core/DynamicLibraryUnit.h"

#include <cstdint>
#include <memory>
#include <string>

#ifdef _WIN32
#define SDTAPI_CALL __stdcall
#else
#define SDTAPI_CALL
#endif

namespace police {

/// Size of each of the nine text buffers of ReadBaseInfos.
inline constexpr std::size_t SdtapiFieldSize = 71;
inline constexpr std::size_t SdtapiFieldCount = 9;

/// The library's functions. InitComm and ReadBaseInfos report success with 1.
struct TSdtapi {
    int(SDTAPI_CALL* InitComm)(int port) = nullptr;
    int(SDTAPI_CALL* Authenticate)() = nullptr;
    int(SDTAPI_CALL* ReadBaseInfos)(char* name, char* sex, char* nation, char* birth, char* idNo,
                                    char* address, char* field7, char* field8, char* field9) = nullptr;
    int(SDTAPI_CALL* CloseComm)() = nullptr;
};

/// "Sdtapi.dll" on Windows, "libsdtapi.so" elsewhere.
const char* DefaultSdtapiName();

/// The library file to load: `directory` + the default name when that file exists, otherwise the bare
/// default name, which the system looks up on its library path.
std::string DefaultSdtapiFile(const std::string& directory);

/// One loaded reader library; unloaded when destroyed.
class TSdtapiLibrary {
public:
    /// Loads `file` and binds the four functions. Null with the loader's reason in `error` when the
    /// file cannot be loaded or lacks one of them.
    static std::unique_ptr<TSdtapiLibrary> Load(const std::string& file, std::string& error);

    const TSdtapi& Functions() const { return Table; }

private:
    std::unique_ptr<core::TDynamicLibrary> Library;
    TSdtapi Table;
};

} // namespace police
