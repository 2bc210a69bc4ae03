#pragma once
// Fixtures of the door lock tests: the program installed in a folder, a second connection to
// Client.mdb, what a store kept, the simulator's trace.
#include "support/ProcessSupport.h"
#include "support/TestSupport.h"

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

/// An independent connection to a database file, to look at what the store wrote or to lock it.
class TRawDatabase {
public:
    explicit TRawDatabase(const std::string& path, int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ~TRawDatabase();
    TRawDatabase(const TRawDatabase&) = delete;
    TRawDatabase& operator=(const TRawDatabase&) = delete;

    /// Runs statements; throws std::runtime_error with SQLite's message.
    void Execute(const std::string& sql);
    /// Every row of a query, each column as SQLite's text (NULL as "<null>").
    std::vector<std::vector<std::string>> Rows(const std::string& sql);
    /// The first column of every row as a double, bit for bit as stored.
    std::vector<double> Doubles(const std::string& sql);

private:
    sqlite3* Db = nullptr;
};

/// The program copied alone into a folder with an options file for door lock mode, the simulator's
/// settings and its record store: Client.mdb, or the PostgreSQL database `database` names (a libpq
/// connection string), made by --init-database.
struct TDoorlockInstallation {
    explicit TDoorlockInstallation(const std::string& options, const std::string& simulator = "",
                                   const std::string& database = "");
    /// Starts the headless server on the simulator and waits for its port.
    std::unique_ptr<TChildProcess> Start();
    /// The daily log's path, empty before the first entry.
    std::string LogPath() const;

    TTempDir Dir;
    std::uint16_t Port = FreePort();
    std::string Server;
};

/// One kept card issue.
struct TKeptIssue {
    std::string RegisterId, RoomNo;
    bool IsCopy = false;
    std::string Start; // the card's start, "yyyy-mm-dd hh:nn:ss.zzz"
    std::string Exact; // the start as stored, for comparing bit for bit
};

/// What a store kept: the records in commit order (within each room; across rooms in any order on
/// PostgreSQL) and each T_Room row's time as stored.
struct TKeptIssues {
    std::vector<TKeptIssue> Records;
    std::map<std::string, std::string> RoomStarts;
};
TKeptIssues ReadKeptIssues(const std::string& sqliteFile);
TKeptIssues ReadKeptIssuesFromPostgres(const std::string& connection);

/// Replays the records in commit order: every copy opens with its room's newest new card (the first
/// card of a room sets its time whatever it is), no issue is recorded twice, and T_Room holds exactly
/// the rooms replayed, each with its last time. One text per fault found, the first few only.
std::vector<std::string> CheckKeptIssues(const TKeptIssues& kept);

/// The lines of DeviceSimulator.log in `dir`, each split at its TABs.
std::vector<std::vector<std::string>> SimulatorTrace(const std::string& dir);

} // namespace testsupport
