// Simulator of the ID-card reader maker's library. Every call re-reads [IdCardReader] of
// DeviceSimulator.ini and appends one trace line to DeviceSimulator.log, both in $TOLVANE_SIMULATOR_DIR
// (the program sets it to its data folder, tests to theirs), or else beside the executable that loaded it.
#include "core/DeviceSimulatorTraceUnit.h"
#include "core/ExecutableDirectoryUnit.h"
#include "core/IniFileUnit.h"
#include "core/IntegerTextUnit.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#ifdef _WIN32
#include <windows.h>
#define SIMULATOR_EXPORT extern "C" __declspec(dllexport)
#define SIMULATOR_CALL __stdcall
#else
#include <unistd.h>
#define SIMULATOR_EXPORT extern "C" __attribute__((visibility("default")))
#define SIMULATOR_CALL
#endif

namespace {

constexpr const char* Section = "IdCardReader";
constexpr std::size_t FieldSize = 71;

std::string SimulatorDirectory() {
    if (const char* dir = std::getenv(core::SimulatorDirectoryVariable); dir && *dir) {
        std::string path = dir;
        if (path.back() != '/' && path.back() != '\\')
            path += '/';
        return path;
    }
    return core::ExecutableDirectory();
}

core::TIniFile Settings(const std::string& dir) {
    return core::TIniFile::Snapshot(dir + "DeviceSimulator.ini");
}

/// The key's bytes into a 71-byte buffer: a zero after them when they are shorter, none when they fill it.
void Fill(const core::TIniFile& ini, const char* key, char* buffer) {
    if (!buffer)
        return;
    std::string value = ini.ReadString(Section, key, "");
    std::size_t n = value.size() < FieldSize ? value.size() : FieldSize;
    std::memcpy(buffer, value.data(), n);
    if (n < FieldSize)
        buffer[n] = '\0';
}

} // namespace

SIMULATOR_EXPORT int SIMULATOR_CALL InitComm(int port) {
    const std::string dir = SimulatorDirectory();
    core::AppendSimulatorTrace(dir, {"InitComm", std::to_string(port)});
    const core::TIniFile ini = Settings(dir);
    // With OpenPort the reader sits on that one port only (a value that is no number: on none), so
    // that a search over the ports can be watched.
    if (std::optional<std::string> openPort = ini.ReadValue(Section, "OpenPort")) {
        std::int32_t number = 0;
        if (!core::TryStrToInt(*openPort, number) || number != port)
            return 0;
    }
    return ini.ReadInteger(Section, "OpenResult", 1);
}

SIMULATOR_EXPORT int SIMULATOR_CALL Authenticate() {
    core::AppendSimulatorTrace(SimulatorDirectory(), {"Authenticate"});
    return 1;
}

SIMULATOR_EXPORT int SIMULATOR_CALL ReadBaseInfos(char* name, char* sex, char* nation, char* birth,
                                                  char* idno, char* address, char*, char*, char*) {
    const std::string dir = SimulatorDirectory();
    core::AppendSimulatorTrace(dir, {"ReadBaseInfos"});
    const core::TIniFile ini = Settings(dir);
    // The buffers are written also for a failing result, as a careless library might: the caller
    // must not use them then.
    Fill(ini, "Name", name);
    Fill(ini, "Sex", sex);
    Fill(ini, "Nation", nation);
    Fill(ini, "Birth", birth);
    Fill(ini, "IdNo", idno);
    Fill(ini, "Address", address);
    return ini.ReadInteger(Section, "ReadResult", 0);
}

SIMULATOR_EXPORT int SIMULATOR_CALL CloseComm() {
    core::AppendSimulatorTrace(SimulatorDirectory(), {"CloseComm"});
    return 1;
}
