#include "modes/doorlock/DoorlockRecordManagerUnit.h"

#include "core/DateTimeUnit.h"
#include "core/LogFileUnit.h"
#include "core/OwnerOnlyFileUnit.h"
#include "core/TextCodecUnit.h"

#include <sqlite3.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <string_view>

namespace doorlock {

namespace {

// Rollback journal deleted at commit, and with EXTRA the directory is synced after that delete too:
// a statement that has returned is on the disk, also across a power loss, and the database stays one
// file (no -wal beside it that a copy of Client.mdb alone would miss).
constexpr const char* ConnectionSettings = "PRAGMA journal_mode=DELETE;PRAGMA synchronous=EXTRA;";

// Date-times are REAL: the double itself, so a stored start time comes back bit for bit.
// Texts are stored as UTF-8, the form SQLite and its tools read.
struct TTable {
    const char* Name;
    const char* Create;
};
constexpr TTable Tables[] = {
    {"T_Room", "CREATE TABLE T_Room("
               "RoomNo TEXT NOT NULL PRIMARY KEY,"
               "LastCheckInTime REAL);"},
    {"T_IssueCardRecord", "CREATE TABLE T_IssueCardRecord("
                          "RegisterId TEXT,"
                          "CardNo TEXT,"
                          "RoomNo TEXT,"
                          "CardType INTEGER,"
                          "LastCheckInTime REAL,"
                          "CheckInTime REAL,"
                          "CheckOutTime REAL,"
                          "IsCopy INTEGER,"
                          "GuestName TEXT,"
                          "OpratingTime REAL);"},
};

/// An error of the database with SQLite's message, in the program's code page.
std::runtime_error SqlError(std::string_view utf8Message) {
    std::string message = core::Utf8ToAnsi(utf8Message);
    return std::runtime_error(message.empty() ? std::string(utf8Message) : message);
}

std::runtime_error SqlError(sqlite3* db) {
    return SqlError(sqlite3_errmsg(db));
}

void Execute(sqlite3* db, const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        std::runtime_error error = SqlError(message ? message : sqlite3_errmsg(db));
        sqlite3_free(message);
        throw error;
    }
}

/// Opens an existing file for reading and writing, with the durable settings; throws SQLite's
/// message. The file's header is read here, so something that is no SQLite database fails at once.
sqlite3* OpenExisting(const std::string& path, int busyTimeoutMs) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(core::PathToUtf8(path).c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK) {
        std::runtime_error error = db ? SqlError(db) : SqlError(sqlite3_errstr(rc));
        sqlite3_close(db);
        throw error;
    }
    sqlite3_busy_timeout(db, busyTimeoutMs);
    try {
        Execute(db, ConnectionSettings);
        Execute(db, "SELECT count(*) FROM sqlite_master;");
    } catch (...) {
        sqlite3_close(db);
        throw;
    }
    return db;
}

/// One prepared statement with named parameters; finalized when it goes.
class TStatement {
public:
    TStatement(sqlite3* db, std::string_view sql) : Db(db) {
        if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &Handle, nullptr) != SQLITE_OK)
            throw SqlError(db);
    }
    ~TStatement() { sqlite3_finalize(Handle); }
    TStatement(const TStatement&) = delete;
    TStatement& operator=(const TStatement&) = delete;

    void BindText(const char* name, const std::string& ansiText) {
        std::string utf8 = core::AnsiToUtf8(ansiText);
        Check(sqlite3_bind_text(Handle, Index(name), utf8.data(), static_cast<int>(utf8.size()),
                                SQLITE_TRANSIENT));
    }
    void BindDateTime(const char* name, core::TDateTime value) {
        Check(sqlite3_bind_double(Handle, Index(name), value));
    }
    void BindInteger(const char* name, std::int32_t value) {
        Check(sqlite3_bind_int(Handle, Index(name), value));
    }
    void BindBoolean(const char* name, bool value) { BindInteger(name, value ? 1 : 0); }

    /// True when a row is there; false when the statement is done.
    bool Step() {
        int rc = sqlite3_step(Handle);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        throw SqlError(Db);
    }
    int ColumnInteger(int column) const { return sqlite3_column_int(Handle, column); }
    /// A date-time column: the stored number; NULL reads as 0; text (a database written by another
    /// tool) as the date-time it spells, else an error, never a number taken from its first digits.
    core::TDateTime ColumnDateTime(int column) const {
        switch (sqlite3_column_type(Handle, column)) {
        case SQLITE_NULL:
            return 0;
        case SQLITE_TEXT: {
            const char* text = reinterpret_cast<const char*>(sqlite3_column_text(Handle, column));
            try {
                return core::StrToDateTime(text ? text : "");
            } catch (const std::exception& error) {
                throw std::runtime_error(error.what());
            }
        }
        default:
            return sqlite3_column_double(Handle, column);
        }
    }

private:
    int Index(const char* name) const {
        int index = sqlite3_bind_parameter_index(Handle, name);
        if (index == 0)
            throw std::logic_error(std::string("no parameter ") + name);
        return index;
    }
    void Check(int rc) const {
        if (rc != SQLITE_OK)
            throw SqlError(Db);
    }

    sqlite3* Db;
    sqlite3_stmt* Handle = nullptr;
};

/// Whether the database has a table of that name.
bool HasTable(sqlite3* db, const char* name) {
    TStatement query(db, "select count(*) from sqlite_master where type='table' and name=:Name");
    query.BindText(":Name", name);
    return query.Step() && query.ColumnInteger(0) > 0;
}

} // namespace

/// One card issue: Lock held and a write transaction open from construction to commit or rollback.
class TDoorlockRecordManager::TIssue : public TIssueTransaction {
public:
    TIssue(TDoorlockRecordManager& store, std::string roomNo) : Store(store), RoomNo(std::move(roomNo)) {
        Run([&] {
            Guard = Store.Acquire();
            Store.EnsureOpen();
            Execute(Store.Connection, "BEGIN IMMEDIATE;");
            Open = true;
        });
    }
    ~TIssue() override {
        if (Open)
            sqlite3_exec(Store.Connection, "ROLLBACK;", nullptr, nullptr, nullptr);
    }

    core::TDateTime GetLastCheckInTime() override {
        core::TDateTime result = 0;
        Run([&] { result = Store.ReadRoom(RoomNo); });
        return result;
    }
    void SetLastCheckInTime(core::TDateTime LastCheckInTime) override {
        Run([&] {
            if (!Store.UpdateRoom(RoomNo, LastCheckInTime))
                AddRoom(LastCheckInTime);
        });
    }
    void AddRoom(core::TDateTime LastCheckInTime) override {
        Run([&] {
            Store.InsertRoom(RoomNo, LastCheckInTime);
            NewRoom = true;
        });
    }
    void AddIssueCardRecord(const TIssueCardRecord& Record) override {
        Run([&] { Store.InsertRecord(Record); });
    }
    void Commit() override {
        Run([&] {
            Execute(Store.Connection, "COMMIT;");
            Open = false;
        });
        if (NewRoom)
            Store.Log.Write(core::Ansi(u"新建房间") + RoomNo);
    }

private:
    /// Logs an error as one entry and ends the issue with it.
    template <class F> void Run(F body) {
        try {
            body();
        } catch (const std::exception& error) {
            Store.Log.Write(error.what());
            throw EStoreError(error.what());
        }
    }

    TDoorlockRecordManager& Store;
    const std::string RoomNo;
    std::unique_lock<core::TTimedMutex> Guard;
    bool Open = false;
    bool NewRoom = false;
};

TDoorlockRecordManager::~TDoorlockRecordManager() {
    CloseConnection();
}

void TDoorlockRecordManager::CloseConnection() {
    sqlite3_close(Connection);
    Connection = nullptr;
}

std::unique_lock<core::TTimedMutex> TDoorlockRecordManager::Acquire() const {
    std::unique_lock lock(Lock, std::defer_lock);
    if (!lock.try_lock_for(std::chrono::milliseconds(BusyTimeoutMs)))
        throw std::runtime_error("database is locked");
    return lock;
}

void TDoorlockRecordManager::Open(const std::string& databasePath) {
    std::lock_guard guard(Lock);
    CloseConnection();
    DatabasePath = databasePath;
    try {
        EnsureOpen();
    } catch (const std::exception& error) {
        Log.Write(error.what());
    }
}

bool TDoorlockRecordManager::IsOpen() const {
    std::lock_guard guard(Lock);
    return Connection != nullptr;
}

void TDoorlockRecordManager::EnsureOpen() {
    if (!Connection)
        Connection = OpenExisting(DatabasePath, BusyTimeoutMs);
}

template <class F> void TDoorlockRecordManager::Guarded(F body) {
    try {
        auto guard = Acquire();
        EnsureOpen();
        body();
    } catch (const std::exception& error) {
        Log.Write(error.what());
    }
}

core::TDateTime TDoorlockRecordManager::ReadRoom(const std::string& RoomNo) {
    TStatement query(Connection, "select LastCheckInTime from T_Room where RoomNo=:RoomNo");
    query.BindText(":RoomNo", RoomNo);
    return query.Step() ? query.ColumnDateTime(0) : 0;
}

bool TDoorlockRecordManager::UpdateRoom(const std::string& RoomNo, core::TDateTime LastCheckInTime) {
    TStatement query(Connection, "update T_Room set LastCheckInTime=:LastCheckInTime where RoomNo=:RoomNo");
    query.BindDateTime(":LastCheckInTime", LastCheckInTime);
    query.BindText(":RoomNo", RoomNo);
    query.Step();
    return sqlite3_changes(Connection) > 0;
}

void TDoorlockRecordManager::InsertRoom(const std::string& RoomNo, core::TDateTime LastCheckInTime) {
    TStatement query(Connection,
                     "insert into T_Room(RoomNo, LastCheckInTime) Values(:RoomNo, :LastCheckInTime)");
    query.BindText(":RoomNo", RoomNo);
    query.BindDateTime(":LastCheckInTime", LastCheckInTime);
    query.Step();
}

void TDoorlockRecordManager::InsertRecord(const TIssueCardRecord& Record) {
    TStatement query(Connection,
                     "insert into T_IssueCardRecord(RegisterId, CardNo, RoomNo, CardType, LastCheckInTime, "
                     "CheckInTime, CheckOutTime, IsCopy, GuestName, OpratingTime)\n"
                     " Values(:RegisterId, :CardNo, :RoomNo, :CardType, :LastCheckInTime, :CheckInTime, "
                     ":CheckOutTime, :IsCopy, :GuestName, :OpratingTime)");
    query.BindText(":RegisterId", Record.RegisterId);
    query.BindText(":CardNo", Record.CardNo);
    query.BindText(":RoomNo", Record.RoomNo);
    query.BindInteger(":CardType", Record.CardType);
    query.BindDateTime(":LastCheckInTime", Record.LastCheckInTime);
    query.BindDateTime(":CheckInTime", Record.CheckInTime);
    query.BindDateTime(":CheckOutTime", Record.CheckOutTime);
    query.BindBoolean(":IsCopy", Record.IsCopy);
    query.BindText(":GuestName", Record.GuestName);
    query.BindDateTime(":OpratingTime", Record.OpratingTime);
    query.Step();
}

core::TDateTime TDoorlockRecordManager::GetLastCheckInTime(const std::string& RoomNo) {
    core::TDateTime result = 0;
    Guarded([&] { result = ReadRoom(RoomNo); });
    return result;
}

void TDoorlockRecordManager::UpdateLastCheckInTime(const std::string& RoomNo,
                                                   core::TDateTime LastCheckInTime) {
    Guarded([&] {
        // Still under the same lock, so no other caller of this store adds the room in between.
        if (!UpdateRoom(RoomNo, LastCheckInTime)) {
            InsertRoom(RoomNo, LastCheckInTime);
            Log.Write(core::Ansi(u"新建房间") + RoomNo);
        }
    });
}

void TDoorlockRecordManager::AddRoom(const std::string& RoomNo, core::TDateTime LastCheckInTime) {
    Guarded([&] {
        InsertRoom(RoomNo, LastCheckInTime);
        Log.Write(core::Ansi(u"新建房间") + RoomNo);
    });
}

void TDoorlockRecordManager::AddIssueCardRecord(const TIssueCardRecord& Record) {
    Guarded([&] { InsertRecord(Record); });
}

std::unique_ptr<TIssueTransaction> TDoorlockRecordManager::BeginIssue(const std::string& RoomNo) {
    return std::make_unique<TIssue>(*this, RoomNo);
}

TCreateDatabaseResult TDoorlockRecordManager::CreateTables() {
    return CreateDatabase(DatabasePath);
}

std::string DatabaseFileName(const std::string& directory) {
    return directory + "Client.mdb";
}

TCreateDatabaseResult CreateDatabase(const std::string& path) {
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored))
        throw std::runtime_error(path + " is a folder, not a database");
    bool created = false;
    if (!std::filesystem::exists(path, ignored)) {
        // Claim the name exclusively: a file that appears meanwhile is never replaced. An empty file
        // is an empty SQLite database.
        // Owner-only: SQLite gives its journal the database's mode.
        int fd = core::OpenOwnerOnly(path, O_WRONLY | O_EXCL);
        if (fd < 0 && errno != EEXIST)
            throw std::runtime_error("cannot create " + path + ": " + std::strerror(errno));
        if (fd >= 0) {
            created = true;
            core::CloseFile(fd);
        }
    }
    sqlite3* db = nullptr;
    bool added = false;
    try {
        db = OpenExisting(path, DefaultBusyTimeoutMs);
        Execute(db, "BEGIN IMMEDIATE;");
        for (const TTable& table : Tables)
            if (!HasTable(db, table.Name)) {
                Execute(db, table.Create);
                added = true;
            }
        Execute(db, "COMMIT;");
    } catch (const std::exception& error) {
        sqlite3_close(db);
        if (created)
            std::remove(path.c_str());
        throw std::runtime_error((created ? "cannot create " : "cannot use ") + path + ": " + error.what());
    }
    sqlite3_close(db);
    if (created)
        return TCreateDatabaseResult::Created;
    return added ? TCreateDatabaseResult::TablesAdded : TCreateDatabaseResult::AlreadyExists;
}

} // namespace doorlock
