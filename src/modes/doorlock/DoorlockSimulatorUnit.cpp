#include "modes/doorlock/DoorlockSimulatorUnit.h"

#include "core/DeviceSimulatorTraceUnit.h"
#include "core/IniFileUnit.h"

#include <charconv>
#include <optional>

namespace doorlock {

namespace {

constexpr const char* Section = "Doorlock";

std::string TraceTime(core::TDateTime value) {
    return core::FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", value);
}

} // namespace

TDoorlockSimulator::TDoorlockSimulator(std::string Directory) : Directory(std::move(Directory)) {}

TDoorlockSimulator::TSettings TDoorlockSimulator::ReadSettings() const {
    const auto ini = core::TIniFile::Snapshot(Directory + "DeviceSimulator.ini");
    TSettings settings;
    settings.Result = ini.ReadBool(Section, "Result", settings.Result);
    // A card number is 64 bits wide: decimal with an optional sign; anything else keeps the default.
    if (std::optional<std::string> text = ini.ReadValue(Section, "CardNo")) {
        std::int64_t value = 0;
        const char* first = text->data();
        const char* last = first + text->size();
        if (first != last && *first == '+')
            ++first;
        auto [end, error] = std::from_chars(first, last, value);
        if (error == std::errc() && end == last && first != last)
            settings.CardNo = value;
    }
    return settings;
}

void TDoorlockSimulator::Trace(const std::vector<std::string>& fields) const {
    core::AppendSimulatorTrace(Directory, fields);
}

void TDoorlockSimulator::Configure() {
    std::lock_guard guard(Lock);
    Trace({"Configure"});
}

bool TDoorlockSimulator::OpenPort() {
    std::lock_guard guard(Lock);
    Trace({"OpenPort"});
    return true;
}

bool TDoorlockSimulator::Beep() {
    std::lock_guard guard(Lock);
    Trace({"Beep"});
    return true;
}

bool TDoorlockSimulator::ClosePort() {
    std::lock_guard guard(Lock);
    Trace({"ClosePort"});
    return true;
}

bool TDoorlockSimulator::WriteCard(const TCardOrder& Order, std::int64_t& CardNo) {
    std::lock_guard guard(Lock);
    // The trace keeps the encoders' classic column layout: each time twice.
    Trace({"WriteCard", Order.RegisterId, Order.BuildingCode, Order.FloorCode, Order.RoomCode,
           Order.GuestName, TraceTime(Order.Start), TraceTime(Order.Start), TraceTime(Order.End),
           TraceTime(Order.End), Order.IsCopy ? "1" : "0"});
    TSettings settings = ReadSettings();
    CardNo = settings.CardNo;
    return settings.Result;
}

bool TDoorlockSimulator::ReadCard(std::int64_t& CardNo) {
    std::lock_guard guard(Lock);
    Trace({"ReadCard"});
    TSettings settings = ReadSettings();
    CardNo = settings.CardNo;
    return settings.Result;
}

bool TDoorlockSimulator::EraseCard() {
    std::lock_guard guard(Lock);
    Trace({"EraseCard"});
    return ReadSettings().Result;
}

} // namespace doorlock
