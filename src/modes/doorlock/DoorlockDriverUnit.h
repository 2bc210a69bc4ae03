#pragma once
// The encoder behind a driver table: a driver library loaded at run time, or the built-in simulator.
#include "core/DeviceGateUnit.h"
#include "core/DynamicLibraryUnit.h"
#include "modes/doorlock/BaseDoorlockUnit.h"
#include "tolvane/device_driver.h"

#include <cstddef>
#include <memory>
#include <string>

namespace core {
class TLogFile;
}

namespace doorlock {

/// Calls the driver one at a time through a gate (a caller that waits too long gets EDeviceBusy),
/// converts texts between the program's code page and UTF-8, and closes the driver when it goes.
class TDriverDoorlock : public TBaseDoorlock {
public:
    /// Takes over an opened driver of `table`; `library` keeps the table's code loaded (null for a
    /// table built into the program). A failure's own text (last_error) goes to `log` when given.
    TDriverDoorlock(std::unique_ptr<core::TDynamicLibrary> library, const tolvane_doorlock_driver& table,
                    void* driver, core::TLogFile* log, int waitSeconds);
    ~TDriverDoorlock() override;
    TDriverDoorlock(const TDriverDoorlock&) = delete;
    TDriverDoorlock& operator=(const TDriverDoorlock&) = delete;

    /// The driver's name as the table gives it (code page 936), or empty.
    std::string Name() const override;

    void Configure() override;
    bool OpenPort() override;
    bool Beep() override;
    bool ClosePort() override;
    bool WriteCard(const TCardOrder& Order, std::int64_t& CardNo) override;
    bool ReadCard(std::int64_t& CardNo) override;
    bool EraseCard() override;

private:
    /// An optional function at `offset`, or null when the driver's table is too short to have it
    /// (the field is not even read then).
    template <class F> F Optional(std::size_t offset, F tolvane_doorlock_driver::*field) const {
        return Table.size >= offset + sizeof(F) ? Table.*field : nullptr;
    }
    /// The driver's result as a Boolean; logs the driver's own text of a failure.
    bool Result(std::int32_t result) const;

    std::unique_ptr<core::TDynamicLibrary> Library;
    const tolvane_doorlock_driver& Table;
    void* const Driver;
    core::TLogFile* const Log;
    core::TDeviceGate Gate;
};

/// Opens `table`'s driver with `settingsDir` (the executable's folder) after checking its mandatory
/// functions. Null with the reason when one is missing or open fails.
std::unique_ptr<TDriverDoorlock> OpenDoorlockDriver(std::unique_ptr<core::TDynamicLibrary> library,
                                                    const tolvane_doorlock_driver& table,
                                                    const std::string& settingsDir, core::TLogFile& log,
                                                    int waitSeconds, std::string& reason);

/// Loads the driver library `file` and opens its door lock driver; null with the reason when the
/// library cannot be loaded, has no door lock driver for this server, or the driver does not open.
std::unique_ptr<TDriverDoorlock> LoadDoorlockDriver(const std::string& file, const std::string& settingsDir,
                                                    core::TLogFile& log, int waitSeconds,
                                                    std::string& reason);

} // namespace doorlock
