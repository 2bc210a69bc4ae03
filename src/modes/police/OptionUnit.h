#pragma once
// The ID-card reader's port: its name in Option.ini and the number the reader library expects.
#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace core {
class TIniFile;
}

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

/// The stored name that makes the driver search for the reader instead of opening one named port.
inline constexpr std::string_view AutoPortName = "AUTO";

/// The ports the search tries, in order (serial ports count from 0). More than the dialog lists: the
/// ones beyond it are reached only by the search.
inline constexpr std::array<TReaderPort, 32> SearchedPorts{{
    {"USB1", 1001},  {"USB2", 1002},  {"USB3", 1003},  {"USB4", 1004},  {"USB5", 1005},  {"USB6", 1006},
    {"USB7", 1007},  {"USB8", 1008},  {"USB9", 1009},  {"USB10", 1010}, {"USB11", 1011}, {"USB12", 1012},
    {"USB13", 1013}, {"USB14", 1014}, {"USB15", 1015}, {"USB16", 1016}, {"COM1", 0},     {"COM2", 1},
    {"COM3", 2},     {"COM4", 3},     {"COM5", 4},     {"COM6", 5},     {"COM7", 6},     {"COM8", 7},
    {"COM9", 8},     {"COM10", 9},    {"COM11", 10},   {"COM12", 11},   {"COM13", 12},   {"COM14", 13},
    {"COM15", 14},   {"COM16", 15},
}};

inline constexpr std::string_view DefaultPortName = "COM1";
/// What a name outside the table maps to: a number no reader port has, so the library reports the
/// port as not opened.
inline constexpr std::int32_t UnknownPortNumber = -1;

/// The number of a port name of ReaderPorts, compared exactly (letter case included); AUTO and the
/// ports only the search tries have none.
std::int32_t PortNumberOf(std::string_view portName);

class TOption {
public:
    /// Stores the path; the file is not touched.
    explicit TOption(std::string fileName) : FileName(std::move(fileName)) {}

    /// Reads [DoorlockOption] PortName, "COM1" when the file, section or key is missing; no check.
    void Load();
    /// The same from a file already read.
    void Load(const core::TIniFile& file);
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
