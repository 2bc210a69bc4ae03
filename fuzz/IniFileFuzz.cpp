// Any bytes as Option.ini: reading never crashes, values stay within their limit, and a written key
// reads back while the other keys keep their values.
#include "core/IniFileUnit.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
// One path per process, built once; the process id keeps parallel fuzzing processes from sharing a
// file.
std::string TempPath() {
    static std::string path = "/tmp/tolvane-inifuzz-" + std::to_string(::getpid()) + ".ini";
    return path;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = TempPath();
    // The raw input becomes the whole file; if it cannot be opened, TIniFile reads whatever the
    // path already holds.
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
    core::TIniFile ini(path);
    const char* sections[] = {"SysOption", "DoorlockOption", "S"};
    const char* keys[] = {"Password", "PolicePortNo", "PortName", "K"};
    // Every pairing of the three sections and four keys is read, the made-up "S" and "K" included;
    // the integer read only has to return.
    for (const char* section : sections)
        for (const char* key : keys) {
            if (ini.ReadString(section, key, "").size() > core::TIniFile::MaxValueLength)
                std::abort();
            (void)ini.ReadInteger(section, key, 0);
        }
    const std::string before = ini.ReadString("DoorlockOption", "PortName", "<none>");
    ini.WriteString("SysOption", "PolicePortNo", "9000");
    if (ini.ReadInteger("SysOption", "PolicePortNo", 0) != 9000)
        std::abort();
    if (ini.ReadString("DoorlockOption", "PortName", "<none>") != before)
        std::abort();
    std::remove(path.c_str());
    return 0;
}
