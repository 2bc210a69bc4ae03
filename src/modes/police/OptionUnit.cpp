#include "modes/police/OptionUnit.h"

#include "core/IniFileUnit.h"

namespace police {

namespace {
// The reader port has always been kept with the door lock options, also in police mode.
constexpr std::string_view Section = "DoorlockOption";
constexpr std::string_view Key = "PortName";
} // namespace

std::int32_t PortNumberOf(std::string_view portName) {
    for (const TReaderPort& port : ReaderPorts)
        if (port.Name == portName)
            return port.Number;
    return UnknownPortNumber;
}

void TOption::Load() {
    Load(core::TIniFile(FileName));
}

void TOption::Load(const core::TIniFile& file) {
    SetPortName(file.ReadString(Section, Key, DefaultPortName));
}

void TOption::Save() {
    core::TIniFile(FileName).WriteString(Section, Key, PortName());
}

std::string TOption::PortName() const {
    std::lock_guard guard(Lock);
    return Name;
}

void TOption::SetPortName(std::string portName) {
    std::lock_guard guard(Lock);
    Name = std::move(portName);
}

} // namespace police
