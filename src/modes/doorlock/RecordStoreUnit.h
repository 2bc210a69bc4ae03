#pragma once
// The issue-card record store: each room's last start time and one record per card issue. Every
// operation logs its own failure as one entry and carries on (a failed read gives 0), so a store
// that cannot be reached never stops a card from being written.
#include "core/DateTimeUnit.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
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

enum class TCreateDatabaseResult {
    /// A new database with both tables.
    Created,
    /// An existing database that lacked one or both tables: the missing ones were added.
    TablesAdded,
    /// Both tables were there; nothing was touched.
    AlreadyExists,
};

/// A store error that ends a card issue; what() is the store's message, already logged by the store.
class EStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// One card issue as one transaction on one room: nothing it did is kept unless Commit succeeds, and
/// no other issue for the same room (from this server or another on the same database) runs between
/// its start and its end. Every error is logged by the store and thrown as EStoreError.
class TIssueTransaction {
public:
    /// Rolls back unless committed.
    virtual ~TIssueTransaction() = default;
    /// The room's stored start time; 0 when the room has no row or no time.
    virtual core::TDateTime GetLastCheckInTime() = 0;
    /// Stores the room's start time, adding the room's row when there is none.
    virtual void SetLastCheckInTime(core::TDateTime LastCheckInTime) = 0;
    /// Adds the room's row.
    virtual void AddRoom(core::TDateTime LastCheckInTime) = 0;
    virtual void AddIssueCardRecord(const TIssueCardRecord& Record) = 0;
    /// Makes everything durable, then logs "新建房间" + the room number for a room it added.
    virtual void Commit() = 0;
};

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

    /// Starts a card issue for `RoomNo`, waiting a bounded time for a store that is busy; throws
    /// EStoreError (logged) when it cannot.
    virtual std::unique_ptr<TIssueTransaction> BeginIssue(const std::string& RoomNo) = 0;

    /// Creates the store, or the tables it lacks; leaves existing tables and rows alone. Throws
    /// std::runtime_error with a readable message when it cannot (also for something that is not a
    /// database).
    virtual TCreateDatabaseResult CreateTables() = 0;
    /// Where the store is, for messages: a file path.
    virtual std::string Location() const = 0;
};

} // namespace doorlock
