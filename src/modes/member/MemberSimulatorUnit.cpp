/*
 * Implements a member card driver table inside the program. Open allocates a TSimulator holding
 * the settings folder, each entry point receives it as its void* handle, and Close deletes it.
 * Each call appends a trace line and answers from the [Member] section of DeviceSimulator.ini,
 * which is re-read on every call, so edits take effect without a restart. Every entry point runs
 * inside Guard, so an exception becomes result 0 instead of crossing the C table.
 */
#include "modes/member/MemberSimulatorUnit.h"

#include "core/DeviceSimulatorTraceUnit.h"
#include "core/IniFileUnit.h"
#include "core/TextCodecUnit.h"

#include <cstring>
#include <optional>
#include <vector>

namespace member {

namespace {

constexpr const char* Section = "Member";

struct TSimulator {
    /// The settings folder, with its trailing separator.
    std::string Directory;
};

TSimulator& Of(void* driver) {
    return *static_cast<TSimulator*>(driver);
}

/// DeviceSimulator.ini as it is at this call.
core::TIniFile Settings(const TSimulator& simulator) {
    return core::TIniFile::Snapshot(simulator.Directory + "DeviceSimulator.ini");
}

bool Result(const TSimulator& simulator) {
    // A missing file or key reads as true, so by default every write and read succeeds.
    return Settings(simulator).ReadBool(Section, "Result", true);
}

void Trace(const TSimulator& simulator, const std::vector<std::string>& fields) {
    core::AppendSimulatorTrace(simulator.Directory, fields);
}

/// Copies UTF-8 text into a card field with its terminator, cut before a character that does not fit.
template <std::size_t N> void SetField(char (&field)[N], const std::string& utf8) {
    // Example: N is 4 and the text is "a中" (bytes 61 E4 B8 AD). The length starts at 3, then steps
    // back over the continuation bytes AD and B8 to 1, so the field holds "a".
    std::size_t length = std::min(utf8.size(), N - 1);
    while (length > 0 && length < utf8.size() && (static_cast<unsigned char>(utf8[length]) & 0xC0) == 0x80)
        --length;
    std::memcpy(field, utf8.data(), length);
    field[length] = '\0';
}

void* Open(const char* settingsDir) {
    try {
        // A null settingsDir is taken as empty. A failure returns null, which OpenMemberDriver
        // reports as "open failed".
        return new TSimulator{core::PathFromUtf8(settingsDir ? settingsDir : "")};
    } catch (...) {
        return nullptr;
    }
}

void Close(void* driver) {
    delete static_cast<TSimulator*>(driver);
}

// Every entry point keeps exceptions inside: a driver never throws across the table.
template <class F> std::int32_t Guard(F body) {
    try {
        // Any exception gives 0, which TDriverMember treats as failure.
        return body();
    } catch (...) {
        return 0;
    }
}

std::int32_t WriteCard(void* driver, const char* cardNo, const char* extra1, const char* extra2,
                       const char* extra3, std::int32_t cardType) {
    return Guard([&] {
        // The texts are converted back to the code page, so the trace shows them as the server saw
        // them.
        Trace(Of(driver), {"WriteCard", core::Utf8ToAnsi(cardNo), core::Utf8ToAnsi(extra1),
                           core::Utf8ToAnsi(extra2), core::Utf8ToAnsi(extra3), std::to_string(cardType)});
        // Result is read after the trace is written, so a failing call is still traced.
        return Result(Of(driver)) ? 1 : 0;
    });
}

/// Sets each field whose key is present, also when Result is 0.
std::int32_t ReadCard(void* driver, std::int32_t flag, std::int32_t cardType, tolvane_member_card* card) {
    return Guard([&] {
        Trace(Of(driver), {"ReadCard", flag ? "1" : "0", std::to_string(cardType)});
        // Fields and Result come from one snapshot, so a single call sees one consistent state of
        // the file.
        const core::TIniFile ini = Settings(Of(driver));
        const std::pair<const char*, char(*)[256]> fields[] = {{"CardNo", &card->card_no},
                                                               {"Password", &card->password},
                                                               {"ExpireDate", &card->expire_date},
                                                               {"GuestName", &card->guest_name},
                                                               {"Score", &card->score}};
        for (const auto& [key, field] : fields)
            if (std::optional<std::string> value = ini.ReadValue(Section, key))
                SetField(*field, core::AnsiToUtf8(*value));
        return ini.ReadBool(Section, "Result", true) ? 1 : 0;
    });
}

std::int32_t TraceOnly(void* driver, const char* operation) {
    return Guard([&] {
        Trace(Of(driver), {operation});
        // Port, beep and configure calls always succeed once traced.
        return 1;
    });
}

std::int32_t OpenPort(void* driver) {
    return TraceOnly(driver, "OpenPort");
}
std::int32_t ClosePort(void* driver) {
    return TraceOnly(driver, "ClosePort");
}
std::int32_t Beep(void* driver) {
    return TraceOnly(driver, "Beep");
}
std::int32_t Configure(void* driver) {
    return TraceOnly(driver, "Configure");
}

// The aggregate's order must match the field order of tolvane_member_driver. Setting size to the
// full struct makes every optional function visible. last_error is null, so failures log no driver
// text.
const tolvane_member_driver Driver = {
    sizeof(tolvane_member_driver),
    TOLVANE_DRIVER_ABI,
    "TolvaneOstrel member card simulator",
    Open,
    Close,
    WriteCard,
    ReadCard,
    OpenPort,
    ClosePort,
    Beep,
    Configure,
    nullptr,
};

} // namespace

// The table is a static object and outlives any driver that refers to it, so the built-in
// simulator needs no library.
const tolvane_member_driver& MemberSimulatorDriver() {
    return Driver;
}

} // namespace member
