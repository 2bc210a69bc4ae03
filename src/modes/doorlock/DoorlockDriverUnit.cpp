/*
 * Wraps a tolvane_doorlock_driver function table as a TBaseDoorlock. LoadDoorlockDriver loads a
 * library and fetches its table, and OpenDoorlockDriver checks the mandatory functions and opens a
 * driver handle. TDriverDoorlock then makes every call under its gate, passes texts as UTF-8 and
 * turns the driver's integer results into Booleans through Result. Optional functions are looked
 * up against the table's declared size, so a shorter table simply lacks them.
 */
#include "modes/doorlock/DoorlockDriverUnit.h"

#include "core/DriverLibraryUnit.h"
#include "core/LogFileUnit.h"
#include "core/TextCodecUnit.h"

#include <cstddef>

namespace doorlock {

namespace {

// The brace list fills tolvane_time's fields in their declared order, year first.
tolvane_time DriverTime(core::TDateTime value) {
    const core::TDateTimeParts parts = core::DecodeDateTime(value);
    return {parts.Year, parts.Month, parts.Day, parts.Hour, parts.Minute, parts.Second, parts.Millisecond};
}

/// The fields a door lock table must have, up to the last mandatory function.
constexpr std::size_t MandatorySize = offsetof(tolvane_doorlock_driver, erase_card) + sizeof(void*);

} // namespace

TDriverDoorlock::TDriverDoorlock(std::unique_ptr<core::TDynamicLibrary> library,
                                 const tolvane_doorlock_driver& table, void* driver, core::TLogFile* log,
                                 int waitSeconds)
    : Library(std::move(library)), Table(table), Driver(driver), Log(log), Gate(waitSeconds) {}

TDriverDoorlock::~TDriverDoorlock() {
    // The gate is held while close runs, so close does not overlap a call holding the gate;
    // Library is destroyed only after this body, so the driver's code is still loaded here.
    auto lock = Gate.EnterWhenFree();
    Table.close(Driver);
}

std::string TDriverDoorlock::Name() const {
    return Table.name ? core::Utf8ToAnsi(Table.name) : std::string();
}

bool TDriverDoorlock::Result(std::int32_t result) const {
    // Only 1 counts as success; 0, -1 or any other value is a failure.
    if (result == 1)
        return true;
    // The driver's text is logged only when last_error is present, returns non-empty text and a
    // log was given; the result stays false either way.
    if (auto lastError =
            Optional(offsetof(tolvane_doorlock_driver, last_error), &tolvane_doorlock_driver::last_error))
        if (const char* text = lastError(Driver); text && *text)
            if (Log)
                Log->Write(core::Ansi(u"门锁驱动: ") + core::Utf8ToAnsi(text));
    return false;
}

void TDriverDoorlock::Configure() {
    auto lock = Gate.Enter("Configure");
    if (auto configure =
            Optional(offsetof(tolvane_doorlock_driver, configure), &tolvane_doorlock_driver::configure))
        configure(Driver);
}

bool TDriverDoorlock::OpenPort() {
    auto lock = Gate.Enter("OpenPort");
    auto openPort =
        Optional(offsetof(tolvane_doorlock_driver, open_port), &tolvane_doorlock_driver::open_port);
    // A driver without open_port reports failure without being called.
    return openPort && Result(openPort(Driver));
}

bool TDriverDoorlock::Beep() {
    auto lock = Gate.Enter("Beep");
    auto beep = Optional(offsetof(tolvane_doorlock_driver, beep), &tolvane_doorlock_driver::beep);
    return beep && Result(beep(Driver));
}

bool TDriverDoorlock::ClosePort() {
    auto lock = Gate.Enter("ClosePort");
    auto closePort =
        Optional(offsetof(tolvane_doorlock_driver, close_port), &tolvane_doorlock_driver::close_port);
    return closePort && Result(closePort(Driver));
}

bool TDriverDoorlock::WriteCard(const TCardOrder& Order, std::int64_t& CardNo) {
    // These UTF-8 copies are locals because order holds their c_str pointers, so they must outlive
    // the write_card call.
    const std::string registerId = core::AnsiToUtf8(Order.RegisterId);
    const std::string buildingCode = core::AnsiToUtf8(Order.BuildingCode);
    const std::string floorCode = core::AnsiToUtf8(Order.FloorCode);
    const std::string roomCode = core::AnsiToUtf8(Order.RoomCode);
    const std::string guestName = core::AnsiToUtf8(Order.GuestName);
    tolvane_card_order order{};
    // Records the struct size this program was built with.
    order.size = sizeof order;
    order.register_id = registerId.c_str();
    order.building_code = buildingCode.c_str();
    order.floor_code = floorCode.c_str();
    order.room_code = roomCode.c_str();
    order.guest_name = guestName.c_str();
    order.start = DriverTime(Order.Start);
    order.end = DriverTime(Order.End);
    order.is_copy = Order.IsCopy ? 1 : 0;
    // The texts are converted before the gate is entered, so the gate is held only for the driver
    // call.
    auto lock = Gate.Enter("WriteCard");
    std::int64_t cardNo = 0; // preset as the driver header promises, whatever the caller holds
    // write_card is called without a null check because OpenDoorlockDriver refuses tables where it
    // is null.
    const bool written = Result(Table.write_card(Driver, &order, &cardNo));
    // CardNo receives the driver's value even when the write failed.
    CardNo = cardNo;
    return written;
}

bool TDriverDoorlock::ReadCard(std::int64_t& CardNo) {
    auto lock = Gate.Enter("ReadCard");
    std::int64_t cardNo = 0;
    const bool read = Result(Table.read_card(Driver, &cardNo));
    CardNo = cardNo;
    return read;
}

bool TDriverDoorlock::EraseCard() {
    auto lock = Gate.Enter("EraseCard");
    return Result(Table.erase_card(Driver));
}

std::unique_ptr<TDriverDoorlock> OpenDoorlockDriver(std::unique_ptr<core::TDynamicLibrary> library,
                                                    const tolvane_doorlock_driver& table,
                                                    const std::string& settingsDir, core::TLogFile& log,
                                                    int waitSeconds, std::string& reason) {
    // Example: a table with open but no erase_card is refused with "a mandatory function is NULL"
    // and is never opened.
    if (!table.open || !table.close || !table.write_card || !table.read_card || !table.erase_card) {
        reason = "a mandatory function is NULL";
        return nullptr;
    }
    // The settings folder is converted with PathToUtf8 before open receives it.
    void* driver = table.open(core::PathToUtf8(settingsDir).c_str());
    if (!driver) {
        reason = "open failed";
        return nullptr;
    }
    // Ownership of the library moves into the device, so the table's code stays loaded for as long
    // as the device lives.
    return std::make_unique<TDriverDoorlock>(std::move(library), table, driver, &log, waitSeconds);
}

std::unique_ptr<TDriverDoorlock> LoadDoorlockDriver(const std::string& file, const std::string& settingsDir,
                                                    core::TLogFile& log, int waitSeconds,
                                                    std::string& reason) {
    core::TDriverLibrary loaded;
    if (!core::LoadDriverLibrary(file, "tolvane_doorlock_driver_get", MandatorySize, loaded, reason))
        return nullptr;
    // The table lives in the loaded library; OpenDoorlockDriver receives both, so the reference
    // and its library stay together.
    const auto& table = *static_cast<const tolvane_doorlock_driver*>(loaded.Table);
    return OpenDoorlockDriver(std::move(loaded.Library), table, settingsDir, log, waitSeconds, reason);
}

} // namespace doorlock
