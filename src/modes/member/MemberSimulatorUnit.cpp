#include "modes/member/MemberSimulatorUnit.h"

#include "core/DeviceSimulatorTraceUnit.h"
#include "core/IniFileUnit.h"

#include <optional>

namespace member {

namespace {

constexpr const char* Section = "Member";

} // namespace

TMemberSimulator::TMemberSimulator(std::string Directory) : Directory(std::move(Directory)) {}

core::TIniFile TMemberSimulator::Settings() const {
    return core::TIniFile::Snapshot(Directory + "DeviceSimulator.ini");
}

void TMemberSimulator::Trace(const std::vector<std::string>& fields) const {
    core::AppendSimulatorTrace(Directory, fields);
}

void TMemberSimulator::Configure() {
    std::lock_guard guard(Lock);
    Trace({"Configure"});
}

void TMemberSimulator::OpenPort() {
    std::lock_guard guard(Lock);
    Trace({"OpenPort"});
}

void TMemberSimulator::ClosePort() {
    std::lock_guard guard(Lock);
    Trace({"ClosePort"});
}

void TMemberSimulator::Beep() {
    std::lock_guard guard(Lock);
    Trace({"Beep"});
}

bool TMemberSimulator::WriteCard(const std::string& CardNo, const std::string& Extra1,
                                 const std::string& Extra2, const std::string& Extra3,
                                 std::int32_t CardType) {
    std::lock_guard guard(Lock);
    Trace({"WriteCard", CardNo, Extra1, Extra2, Extra3, std::to_string(CardType)});
    return Settings().ReadBool(Section, "Result", true);
}

bool TMemberSimulator::ReadCard(bool Flag, std::string& CardNo, std::string& Password,
                                std::string& ExpireDate, std::string& GuestName, std::string& Score,
                                std::int32_t CardType) {
    std::lock_guard guard(Lock);
    Trace({"ReadCard", Flag ? "1" : "0", std::to_string(CardType)});
    const core::TIniFile ini = Settings();
    const std::pair<const char*, std::string*> texts[] = {{"CardNo", &CardNo},
                                                          {"Password", &Password},
                                                          {"ExpireDate", &ExpireDate},
                                                          {"GuestName", &GuestName},
                                                          {"Score", &Score}};
    for (const auto& [key, text] : texts)
        if (std::optional<std::string> value = ini.ReadValue(Section, key))
            *text = *value;
    return ini.ReadBool(Section, "Result", true);
}

} // namespace member
