#pragma once
// The member card device behind a driver table: a driver library loaded at run time, or the built-in
// simulator.
#include "core/DeviceGateUnit.h"
#include "core/DynamicLibraryUnit.h"
#include "modes/member/BaseMemberUnit.h"
#include "tolvane/device_driver.h"

#include <cstddef>
#include <memory>
#include <string>

namespace core {
class TLogFile;
}

namespace member {

/// Calls the driver one at a time through a gate (a caller that waits too long gets EDeviceBusy),
/// converts texts between the program's code page and UTF-8, and closes the driver when it goes.
class TDriverMember : public TBaseMember {
public:
    /// Takes over an opened driver of `table`; `library` keeps the table's code loaded (null for a
    /// table built into the program). A failure's own text (last_error) goes to `log` when given.
    TDriverMember(std::unique_ptr<core::TDynamicLibrary> library, const tolvane_member_driver& table,
                  void* driver, core::TLogFile* log, int waitSeconds);
    ~TDriverMember() override;
    TDriverMember(const TDriverMember&) = delete;
    TDriverMember& operator=(const TDriverMember&) = delete;

    /// The driver's name as the table gives it (code page 936), or empty.
    std::string Name() const override;

    void Configure() override;
    void OpenPort() override;
    void ClosePort() override;
    void Beep() override;
    bool WriteCard(const std::string& CardNo, const std::string& Extra1, const std::string& Extra2,
                   const std::string& Extra3, std::int32_t CardType) override;
    /// Each text comes from its field of the card, cut at the field's last byte; a field left empty
    /// leaves the caller's text alone.
    bool ReadCard(bool Flag, std::string& CardNo, std::string& Password, std::string& ExpireDate,
                  std::string& GuestName, std::string& Score, std::int32_t CardType) override;

private:
    /// An optional function at `offset`, or null when the driver's table is too short to have it
    /// (the field is not even read then).
    template <class F> F Optional(std::size_t offset, F tolvane_member_driver::*field) const {
        return Table.size >= offset + sizeof(F) ? Table.*field : nullptr;
    }
    /// The driver's result as a Boolean; logs the driver's own text of a failure.
    bool Result(std::int32_t result) const;

    std::unique_ptr<core::TDynamicLibrary> Library;
    const tolvane_member_driver& Table;
    void* const Driver;
    core::TLogFile* const Log;
    core::TDeviceGate Gate;
};

/// Opens `table`'s driver with `settingsDir` (the executable's folder) after checking its mandatory
/// functions. Null with the reason when one is missing or open fails.
std::unique_ptr<TDriverMember> OpenMemberDriver(std::unique_ptr<core::TDynamicLibrary> library,
                                                const tolvane_member_driver& table,
                                                const std::string& settingsDir, core::TLogFile& log,
                                                int waitSeconds, std::string& reason);

/// Loads the driver library `file` and opens its member card driver; null with the reason when the
/// library cannot be loaded, has no member card driver for this server, or the driver does not open.
std::unique_ptr<TDriverMember> LoadMemberDriver(const std::string& file, const std::string& settingsDir,
                                                core::TLogFile& log, int waitSeconds, std::string& reason);

} // namespace member
