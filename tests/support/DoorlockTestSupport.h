#pragma once
// Fixtures of the door lock tests: a second connection to Client.mdb, the simulator's trace.
#include <sqlite3.h>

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

/// The lines of DeviceSimulator.log in `dir`, each split at its TABs.
std::vector<std::vector<std::string>> SimulatorTrace(const std::string& dir);

} // namespace testsupport
