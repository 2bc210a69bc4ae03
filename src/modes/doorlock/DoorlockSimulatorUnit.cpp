/*
 * Implements a simulated door-lock encoder as a table of C entry points. Open allocates a
 * TSimulator holding the settings folder, and every other entry gets that pointer back as its
 * opaque driver argument. Each card call (write, read, erase) first appends a trace line. CardCall
 * then rereads [Doorlock] from DeviceSimulator.ini, sleeps DelayMs and answers with the configured
 * Result and CardNo, so an edit to the file takes effect on the next call without reopening. Port,
 * beep and configure only trace, and Guard turns any exception into a 0 return.
 */
#include "modes/doorlock/DoorlockSimulatorUnit.h"

#include "core/DateTimeUnit.h"
#include "core/DeviceSimulatorTraceUnit.h"
#include "core/IniFileUnit.h"
#include "core/TextCodecUnit.h"

#include <charconv>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

namespace doorlock {

namespace {

// Section name shared by every key ReadSettings looks up.
constexpr const char* Section = "Doorlock";

struct TSimulator {
    /// The settings folder, with its trailing separator.
    std::string Directory;
};

// The defaults apply when the ini lacks a key: success, card number 1, no delay.
struct TSettings {
    bool Result = true;
    std::int64_t CardNo = 1;
    /// How long each card call (write, read, erase) takes, in milliseconds: a slow encoder.
    std::int32_t DelayMs = 0;
};

// The handle must be the one Open returned; nothing here checks it.
TSimulator& Of(void* driver) {
    return *static_cast<TSimulator*>(driver);
}

// Takes a fresh snapshot of the ini at every call and caches nothing, so a missing file or key
// leaves the TSettings defaults.
TSettings ReadSettings(const TSimulator& simulator) {
    const auto ini = core::TIniFile::Snapshot(simulator.Directory + "DeviceSimulator.ini");
    TSettings settings;
    settings.Result = ini.ReadBool(Section, "Result", settings.Result);
    // A card number is 64 bits wide: decimal with an optional sign; anything else keeps the default.
    if (std::optional<std::string> text = ini.ReadValue(Section, "CardNo")) {
        std::int64_t value = 0;
        const char* first = text->data();
        const char* last = first + text->size();
        // from_chars does not accept a leading '+', so it is skipped first. For example "+42"
        // gives 42, "+" alone leaves first == last and keeps the default, and "12abc" fails the
        // end == last test.
        if (first != last && *first == '+')
            ++first;
        auto [end, error] = std::from_chars(first, last, value);
        if (error == std::errc() && end == last && first != last)
            settings.CardNo = value;
    }
    settings.DelayMs = ini.ReadInteger(Section, "DelayMs", settings.DelayMs);
    return settings;
}

/// The settings of a card call, after the call's delay.
TSettings CardCall(const TSimulator& simulator) {
    // The settings are read before the sleep, so a changed DelayMs already applies to this call,
    // and Result and CardNo are the values seen when the call started.
    const TSettings settings = ReadSettings(simulator);
    if (settings.DelayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(settings.DelayMs));
    return settings;
}

void Trace(const TSimulator& simulator, const std::vector<std::string>& fields) {
    core::AppendSimulatorTrace(simulator.Directory, fields);
}

// A time that EncodeDateTime rejects, such as month 13, is traced as "?" instead of failing the
// card call.
std::string TraceTime(const tolvane_time& time) {
    try {
        return core::FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz",
                                    core::EncodeDateTime({time.year, time.month, time.day, time.hour,
                                                          time.minute, time.second, time.millisecond}));
    } catch (const std::exception&) {
        return "?";
    }
}

// Allocation or path-conversion failures give null rather than an exception. A null settingsDir
// becomes an empty folder, so the ini and the trace are then looked up relative to the working
// directory.
void* Open(const char* settingsDir) {
    try {
        return new TSimulator{core::PathFromUtf8(settingsDir ? settingsDir : "")};
    } catch (...) {
        return nullptr;
    }
}

// Deleting null does nothing, so Close after a failed Open has no effect.
void Close(void* driver) {
    delete static_cast<TSimulator*>(driver);
}

// Every entry point keeps exceptions inside: a driver never throws across the table.
template <class F> std::int32_t Guard(F body) {
    try {
        return body();
    } catch (...) {
        // 0 is also what a card call returns when Result is false, so an internal error looks like
        // a refused card.
        return 0;
    }
}

// The order is traced before the delay, so the trace shows the call even while it is still
// waiting. The card number is written even when Result is false.
std::int32_t WriteCard(void* driver, const tolvane_card_order* order, std::int64_t* cardNo) {
    return Guard([&] {
        TSimulator& simulator = Of(driver);
        // The trace keeps its columns: start and end twice, as encoders classically take them.
        Trace(simulator,
              {"WriteCard", core::Utf8ToAnsi(order->register_id), core::Utf8ToAnsi(order->building_code),
               core::Utf8ToAnsi(order->floor_code), core::Utf8ToAnsi(order->room_code),
               core::Utf8ToAnsi(order->guest_name), TraceTime(order->start), TraceTime(order->start),
               TraceTime(order->end), TraceTime(order->end), order->is_copy ? "1" : "0"});
        const TSettings settings = CardCall(simulator);
        *cardNo = settings.CardNo;
        return settings.Result ? 1 : 0;
    });
}

std::int32_t ReadCard(void* driver, std::int64_t* cardNo) {
    return Guard([&] {
        Trace(Of(driver), {"ReadCard"});
        const TSettings settings = CardCall(Of(driver));
        *cardNo = settings.CardNo;
        return settings.Result ? 1 : 0;
    });
}

// Erase reports no card number; only Result decides the return.
std::int32_t EraseCard(void* driver) {
    return Guard([&] {
        Trace(Of(driver), {"EraseCard"});
        return CardCall(Of(driver)).Result ? 1 : 0;
    });
}

// Used by the port, beep and configure entries: traced, never delayed, and 1 unless the trace
// itself throws.
std::int32_t TraceOnly(void* driver, const char* operation) {
    return Guard([&] {
        Trace(Of(driver), {operation});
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

// The table's own size and the ABI tag lead, then the name and the entry points; the last slot is
// left null.
const tolvane_doorlock_driver Driver = {
    sizeof(tolvane_doorlock_driver),
    TOLVANE_DRIVER_ABI,
    "TolvaneOstrel door lock simulator",
    Open,
    Close,
    WriteCard,
    ReadCard,
    EraseCard,
    OpenPort,
    ClosePort,
    Beep,
    Configure,
    nullptr,
};

} // namespace

// One static table for all callers; per-use state lives only in the handles Open returns.
const tolvane_doorlock_driver& DoorlockSimulatorDriver() {
    return Driver;
}

} // namespace doorlock
