#pragma once
// The door lock card encoder as the server reaches it; a driver implements every operation.
#include "core/DateTimeUnit.h"
#include "core/DeviceUnit.h"

#include <cstdint>
#include <string>

namespace doorlock {

/// One guest card to write (code page 936 texts).
struct TCardOrder {
    std::string RegisterId;
    std::string BuildingCode;
    std::string FloorCode;
    std::string RoomCode;
    std::string GuestName;
    /// The card's validity.
    core::TDateTime Start = 0;
    core::TDateTime End = 0;
    /// A duplicate of the room's current card rather than a new card.
    bool IsCopy = false;
};

/// The encoder; Configure shows and stores the driver's own settings.
class TBaseDoorlock : public core::TDevice {
public:
    virtual bool OpenPort() = 0;
    virtual bool Beep() = 0;
    virtual bool ClosePort() = 0;
    /// Writes a guest card; `CardNo` (preset to 0 by the caller) receives its number.
    virtual bool WriteCard(const TCardOrder& Order, std::int64_t& CardNo) = 0;
    virtual bool ReadCard(std::int64_t& CardNo) = 0;
    virtual bool EraseCard() = 0;
};

} // namespace doorlock
