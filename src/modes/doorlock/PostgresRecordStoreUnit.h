#pragma once
// The record store in a PostgreSQL database, over libpq: the tables of Client.mdb with date-times as
// timestamp(3) (local time, to the millisecond) so that SQL tools read them, and texts in UTF-8.
// Several servers may share one database: a card issue holds an advisory lock on its room.
#include "core/TimedMutexUnit.h"
#include "modes/doorlock/RecordStoreUnit.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

typedef struct pg_conn PGconn;

namespace core {
class TLogFile;
}

namespace doorlock {

/// The connection string with any password (URI "user:secret@" or "?password=", key "password=")
/// shown as ***; every message and log entry that names the database uses it.
std::string MaskConnectionString(std::string_view connectionString);

/// How many rows --copy-database copied into each table.
struct TCopyCounts {
    std::int64_t Rooms = 0;
    std::int64_t Records = 0;
};

class TPostgresRecordStore : public TRecordStore {
public:
    /// Set on every session: how long a statement may run, and how long it waits for a lock (another
    /// desk's card issue on the same room), before the server cancels it.
    static constexpr int StatementTimeoutMs = 5000;
    static constexpr int LockTimeoutMs = 3000;
    /// How long the program waits for any answer beyond StatementTimeoutMs before it drops the
    /// connection (a server that no longer answers at all).
    static constexpr int AnswerMarginMs = 5000;
    /// connect_timeout: the connection string's own when it is 1..MaxConnectSeconds, otherwise this
    /// (also instead of 0, which would wait for ever).
    static constexpr int DefaultConnectSeconds = 3;
    static constexpr int MaxConnectSeconds = 10;

    /// `connectionString`: a libpq key/value string or URI. Failures are logged to `log`. Nothing is
    /// connected yet.
    TPostgresRecordStore(core::TLogFile& log, std::string connectionString);
    ~TPostgresRecordStore() override;
    TPostgresRecordStore(const TPostgresRecordStore&) = delete;
    TPostgresRecordStore& operator=(const TPostgresRecordStore&) = delete;

    /// Connects; a failure is logged as one entry (masked connection string and the reason), and each
    /// operation then connects again.
    void Open() override;
    bool IsOpen() const;

    core::TDateTime GetLastCheckInTime(const std::string& RoomNo) override;
    void UpdateLastCheckInTime(const std::string& RoomNo, core::TDateTime LastCheckInTime) override;
    void AddRoom(const std::string& RoomNo, core::TDateTime LastCheckInTime) override;
    void AddIssueCardRecord(const TIssueCardRecord& Record) override;
    /// BEGIN, then pg_advisory_xact_lock(hashtextextended(RoomNo in UTF-8, 0)) until the transaction
    /// ends, so issues for one room run one after the other on every server sharing the database.
    std::unique_ptr<TIssueTransaction> BeginIssue(const std::string& RoomNo) override;
    /// CREATE TABLE IF NOT EXISTS for each table; throws std::runtime_error (nothing logged).
    TCreateDatabaseResult CreateTables() override;
    /// The connection string, password masked.
    std::string Location() const override { return Masked; }

    /// Copies both tables of the SQLite database `sqlitePath` into this database in one transaction,
    /// creating the tables when missing. Throws std::runtime_error (nothing logged) when it cannot, or
    /// when a table here already holds rows (then nothing is copied).
    TCopyCounts CopyFromSqlite(const std::string& sqlitePath);

    const std::string ConnectionString;
    /// How long an operation waits for another worker of this store.
    int BusyTimeoutMs = 3000;

private:
    class TIssue;
    class TResult;

    std::unique_lock<core::TTimedMutex> Acquire() const;
    /// Connects when there is no usable connection; throws with the reason. Caller holds Lock.
    void EnsureOpen();
    void CloseConnection();
    /// Ends a transaction left open (or closes the connection when it cannot). Never throws.
    void RollbackQuietly();
    /// Runs one statement with text parameters (nullptr: NULL), waiting a bounded time; throws with
    /// the server's message and closes a connection that is lost. Caller holds Lock.
    TResult Exec(std::string_view sql, const std::vector<const std::string*>& params = {});
    /// The message without the password, in the program's code page, on one line.
    std::string Readable(std::string_view utf8Message) const;
    core::TDateTime ReadRoom(const std::string& RoomNo);
    /// Inserts or updates the room's row; true when it inserted.
    bool UpsertRoom(const std::string& RoomNo, core::TDateTime LastCheckInTime);
    void InsertRoom(const std::string& RoomNo, core::TDateTime LastCheckInTime);
    void InsertRecord(const TIssueCardRecord& Record);
    /// In an open transaction: serialises table creation, creates the missing tables; how many.
    int CreateMissingTables();
    template <class F> void Guarded(F body);

    core::TLogFile& Log;
    const std::string Masked;
    /// The password the connection string holds, to keep it out of libpq's messages.
    std::string Password;
    mutable core::TTimedMutex Lock;
    PGconn* Connection = nullptr;
};

} // namespace doorlock
