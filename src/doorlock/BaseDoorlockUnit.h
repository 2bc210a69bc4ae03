#pragma once
// The door lock card encoder as the server reaches it; a driver derives from it.
#include "core/DateTimeUnit.h"

#include <cstdint>
#include <string>

namespace doorlock {

class TBaseDoorlock {
public:
    virtual ~TBaseDoorlock() = default;

    /// Shows and stores the driver's own settings (main thread).
    virtual void Configure() {}
    virtual bool OpenPort() { return false; }
    virtual bool Beep() { return false; }
    virtual bool ClosePort() { return false; }
    /// Writes a guest card; `CardNo` (preset to 0 by the caller) receives its number.
    virtual bool WriteCard(const std::string& RegisterId, const std::string& BuildingCode,
                           const std::string& FloorCode, const std::string& RoomCode, const std::string& GuestName,
                           core::TDateTime StartTime, core::TDateTime StartTime2, core::TDateTime EndTime,
                           core::TDateTime EndTime2, bool IsCopy, std::int64_t& CardNo) {
        (void)RegisterId, (void)BuildingCode, (void)FloorCode, (void)RoomCode, (void)GuestName;
        (void)StartTime, (void)StartTime2, (void)EndTime, (void)EndTime2, (void)IsCopy, (void)CardNo;
        return false;
    }
    virtual bool ReadCard(std::int64_t& CardNo) {
        (void)CardNo;
        return false;
    }
    virtual bool EraseCard() { return false; }
};

/// The installed encoder driver, or null. Set before the main window exists; never owns it.
extern TBaseDoorlock* DoorlockDevice;

} // namespace doorlock
