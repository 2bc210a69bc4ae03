#pragma once
// The ID-card reader's port: its name in Option.ini and the number the reader library expects.
#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace police {

struct TReaderPort {
    std::string_view Name;
    std::int32_t Number;
};

/// The ports the reader can sit on, in the order the port dialog lists them.
inline constexpr std::array<TReaderPort, 12> ReaderPorts{{
    {"COM1", 0},
    {"COM2", 1},
    {"COM3", 2},
    {"COM4", 3},
    {"COM5", 4},
    {"COM6", 5},
    {"USB1", 1001},
    {"USB2", 1002},
    {"USB3", 1003},
    {"USB4", 1004},
    {"USB5", 1005},
    {"USB6", 1006},
}};

inline constexpr std::string_view DefaultPortName = "COM1";
/// What a name outside the table maps to: a number no reader port has, so the library reports the
/// port as not opened.
inline constexpr std::int32_t UnknownPortNumber = -1;

/// The number of a port name, compared exactly (letter case included).
std::int32_t PortNumberOf(std::string_view portName);

class TOption {
public:
    /// Stores the path; the file is not touched.
    explicit TOption(std::string fileName) : FileName(std::move(fileName)) {}

    /// Reads [DoorlockOption] PortName, "COM1" when the file, section or key is missing; no check.
    void Load();
    /// Writes PortName to [DoorlockOption]; throws when the file cannot be written.
    void Save();

    /// Workers read the name while the port dialog may change it: each read sees one whole value.
    std::string PortName() const;
    void SetPortName(std::string portName);
    std::int32_t PortNumber() const { return PortNumberOf(PortName()); }

    const std::string FileName;

private:
    mutable std::mutex Lock;
    std::string Name{DefaultPortName};
};

} // namespace police
