#pragma once
// The issue-card record store: each room's last start time and one record per card issue. Every
// operation logs its own failure as one entry and carries on (a failed read gives 0), so a store
// that cannot be reached never stops a card from being written.
#include "core/DateTimeUnit.h"

#include <cstdint>
#include <string>

namespace doorlock {

/// One card issue, as T_IssueCardRecord keeps it.
struct TIssueCardRecord {
    std::string RegisterId;
    std::string CardNo;
    std::string RoomNo;
    std::int32_t CardType = 1;
    core::TDateTime LastCheckInTime = 0;
    core::TDateTime CheckInTime = 0;
    core::TDateTime CheckOutTime = 0;
    bool IsCopy = false;
    std::string GuestName;
    core::TDateTime OpratingTime = 0;
};

enum class TCreateDatabaseResult { Created, AlreadyExists };

/// Safe to call from several workers at once.
class TRecordStore {
public:
    virtual ~TRecordStore() = default;

    /// Connects now, so that start-up shows a store that cannot be reached; a failure is logged and
    /// each operation then tries again.
    virtual void Open() = 0;

    /// The room's last start time; 0 when no row, a NULL value or an error.
    virtual core::TDateTime GetLastCheckInTime(const std::string& RoomNo) = 0;
    /// Updates the room's row, or adds it (AddRoom) when there is none.
    virtual void UpdateLastCheckInTime(const std::string& RoomNo, core::TDateTime LastCheckInTime) = 0;
    /// Adds the room's row and logs "新建房间" + the room number.
    virtual void AddRoom(const std::string& RoomNo, core::TDateTime LastCheckInTime) = 0;
    virtual void AddIssueCardRecord(const TIssueCardRecord& Record) = 0;

    /// Creates the store with its tables when it is missing; leaves an existing one alone. Throws
    /// std::runtime_error with a readable message when it cannot.
    virtual TCreateDatabaseResult CreateTables() = 0;
    /// Where the store is, for messages: a file path.
    virtual std::string Location() const = 0;
};

} // namespace doorlock
