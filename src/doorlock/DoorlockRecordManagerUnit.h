#pragma once
// The local issue-card database Client.mdb: each room's last start time and one record per card issue.
// SQLite file with tables T_Room and T_IssueCardRecord; date-times are stored as the REAL double
// itself, so a value read back is bit for bit the value stored.
#include "core/DateTimeUnit.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

struct sqlite3;

namespace doorlock {

/// How long a statement waits for a file another process has locked before it fails.
constexpr int DefaultBusyTimeoutMs = 3000;

class TDoorlockRecordManager {
public:
    TDoorlockRecordManager() = default;
    ~TDoorlockRecordManager();
    TDoorlockRecordManager(const TDoorlockRecordManager&) = delete;
    TDoorlockRecordManager& operator=(const TDoorlockRecordManager&) = delete;

    /// Sets DatabasePath and opens the file (never creates it). A failure is logged as one entry
    /// holding SQLite's message; the store then stays closed and each operation tries to open again.
    void Open(const std::string& databasePath);
    bool IsOpen() const;

    /// The room's last start time; 0 when no row, a NULL value or an error.
    core::TDateTime GetLastCheckInTime(const std::string& RoomNo);
    /// Updates the room's row, or adds it (AddRoom) when no row changed.
    void UpdateLastCheckInTime(const std::string& RoomNo, core::TDateTime LastCheckInTime);
    /// Adds the room's row and logs "新建房间" + the room number.
    void AddRoom(const std::string& RoomNo, core::TDateTime LastCheckInTime);
    void AddIssueCardRecord(const std::string& RegisterId, const std::string& CardNo,
                            const std::string& RoomNo, std::int32_t CardType, core::TDateTime LastCheckInTime,
                            core::TDateTime CheckInTime, core::TDateTime CheckOutTime, bool IsCopy,
                            const std::string& GuestName, core::TDateTime OpratingTime);

    std::string DatabasePath;
    int BusyTimeoutMs = DefaultBusyTimeoutMs;

private:
    /// Opens the connection when it is not open; throws with SQLite's message. Caller holds Lock.
    void EnsureOpen();
    void CloseConnection();
    void InsertRoom(const std::string& RoomNo, core::TDateTime LastCheckInTime);
    /// Runs `body` with the connection open and Lock held; logs any error as one entry.
    template <class F> void Guarded(F body);

    mutable std::mutex Lock;
    sqlite3* Connection = nullptr;
};

/// The process-wide store, opened at start-up in every mode.
extern std::unique_ptr<TDoorlockRecordManager> DoorlockRecordManager;

/// `directory` (with its trailing separator) + "Client.mdb".
std::string DatabaseFileName(const std::string& directory);

enum class TCreateDatabaseResult { Created, AlreadyExists };

/// Creates the database file with both tables when it is missing; leaves an existing file alone.
/// Throws std::runtime_error with a readable message when the file cannot be created.
TCreateDatabaseResult CreateDatabase(const std::string& path);

} // namespace doorlock
