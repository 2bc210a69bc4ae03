#pragma once
// The record store in the local database Client.mdb: a SQLite file with tables T_Room and
// T_IssueCardRecord; date-times are stored as the REAL double itself, so a value read back is bit for
// bit the value stored.
#include "core/TimedMutexUnit.h"
#include "modes/doorlock/RecordStoreUnit.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

struct sqlite3;

namespace core {
class TLogFile;
}

namespace doorlock {

/// How long a statement waits for a file another process has locked before it fails.
constexpr int DefaultBusyTimeoutMs = 3000;

class TDoorlockRecordManager : public TRecordStore {
public:
    /// Failures are logged to `log`. Nothing is opened yet.
    explicit TDoorlockRecordManager(core::TLogFile& log, std::string databasePath = {})
        : DatabasePath(std::move(databasePath)), Log(log) {}
    ~TDoorlockRecordManager() override;
    TDoorlockRecordManager(const TDoorlockRecordManager&) = delete;
    TDoorlockRecordManager& operator=(const TDoorlockRecordManager&) = delete;

    /// Sets DatabasePath and opens the file (never creates it). A failure is logged as one entry
    /// holding SQLite's message; the store then stays closed and each operation tries to open again.
    void Open(const std::string& databasePath);
    /// Opens DatabasePath.
    void Open() override { Open(DatabasePath); }
    bool IsOpen() const;

    core::TDateTime GetLastCheckInTime(const std::string& RoomNo) override;
    void UpdateLastCheckInTime(const std::string& RoomNo, core::TDateTime LastCheckInTime) override;
    void AddRoom(const std::string& RoomNo, core::TDateTime LastCheckInTime) override;
    void AddIssueCardRecord(const TIssueCardRecord& Record) override;
    /// BEGIN IMMEDIATE: the database's write lock is held from the start, so no other writer (another
    /// worker or another program) comes between the read of a room's time and the commit.
    std::unique_ptr<TIssueTransaction> BeginIssue(const std::string& RoomNo) override;
    /// CreateDatabase(DatabasePath).
    TCreateDatabaseResult CreateTables() override;
    std::string Location() const override { return DatabasePath; }

    std::string DatabasePath;
    int BusyTimeoutMs = DefaultBusyTimeoutMs;

private:
    class TIssue;

    /// Takes Lock within BusyTimeoutMs; throws when another caller holds it longer.
    std::unique_lock<core::TTimedMutex> Acquire() const;
    /// Opens the connection when it is not open; throws with SQLite's message. Caller holds Lock.
    void EnsureOpen();
    void CloseConnection();
    /// Adds the room's row; true. Caller holds Lock.
    void InsertRoom(const std::string& RoomNo, core::TDateTime LastCheckInTime);
    /// Updates the room's row; false when there is none. Caller holds Lock.
    bool UpdateRoom(const std::string& RoomNo, core::TDateTime LastCheckInTime);
    core::TDateTime ReadRoom(const std::string& RoomNo);
    void InsertRecord(const TIssueCardRecord& Record);
    /// Runs `body` with the connection open and Lock held; logs any error as one entry.
    template <class F> void Guarded(F body);

    core::TLogFile& Log;
    mutable core::TTimedMutex Lock;
    sqlite3* Connection = nullptr;
};

/// `directory` (with its trailing separator) + "Client.mdb".
std::string DatabaseFileName(const std::string& directory);

/// Creates the database file with both tables when it is missing, or the tables an existing database
/// lacks; leaves existing tables and rows alone. Throws std::runtime_error with a readable message when
/// the file cannot be created or is not a database (a folder, another kind of file).
TCreateDatabaseResult CreateDatabase(const std::string& path);

} // namespace doorlock
