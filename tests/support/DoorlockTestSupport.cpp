/*
 * Implements the door lock test fixtures: a raw SQLite connection for looking at or locking a
 * store, an installation that puts the server in a temporary folder with its options, simulator
 * settings and initialised database, and readers that turn a store's issue records into
 * TKeptIssues for CheckKeptIssues to replay. Construct the installation before calling Start, so
 * the server finds its files and database ready. SimulatorTrace splits the simulator's CRLF log
 * into TAB fields.
 */
#include "support/DoorlockTestSupport.h"

#include "core/DateTimeUnit.h"
#include "support/PostgresSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <stdexcept>

namespace testsupport {

TRawDatabase::TRawDatabase(const std::string& path, int flags) {
    // sqlite3_open_v2 can hand back a handle even when it fails, so the message is read from it
    // and the handle closed here; the destructor does not run after the constructor throws.
    if (sqlite3_open_v2(path.c_str(), &Db, flags, nullptr) != SQLITE_OK) {
        std::string message = sqlite3_errmsg(Db);
        sqlite3_close(Db);
        throw std::runtime_error(message);
    }
}

TRawDatabase::~TRawDatabase() {
    sqlite3_close(Db);
}

void TRawDatabase::Execute(const std::string& sql) {
    char* message = nullptr;
    // The text sqlite3_exec allocates belongs to the caller and must go back through sqlite3_free;
    // without it, SQLite's current error message is used.
    if (sqlite3_exec(Db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        std::string text = message ? message : sqlite3_errmsg(Db);
        sqlite3_free(message);
        throw std::runtime_error(text);
    }
}

std::vector<std::vector<std::string>> TRawDatabase::Rows(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(Db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(Db));
    std::vector<std::vector<std::string>> rows;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        std::vector<std::string> row;
        // Every row gets one entry per column, with NULL as "<null>", so callers can index a row
        // by column position.
        for (int c = 0; c < sqlite3_column_count(statement); ++c) {
            const unsigned char* text = sqlite3_column_text(statement, c);
            row.push_back(text ? reinterpret_cast<const char*>(text) : "<null>");
        }
        rows.push_back(row);
    }
    sqlite3_finalize(statement);
    return rows;
}

// Column values are read as doubles rather than text so a stored time keeps every bit.
std::vector<double> TRawDatabase::Doubles(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(Db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(Db));
    std::vector<double> values;
    while (sqlite3_step(statement) == SQLITE_ROW)
        values.push_back(sqlite3_column_double(statement, 0));
    sqlite3_finalize(statement);
    return values;
}

TDoorlockInstallation::TDoorlockInstallation(const std::string& options, const std::string& simulator,
                                             const std::string& database) {
    // Port is already chosen by FreePort before this body runs. With port 5000 and no database,
    // Option.ini holds "[SysOption]\r\nDoorlockPortNo=5000\r\n[DoorlockOption]\r\n" followed by
    // options; a Database line is written only when a connection string is given.
    Server = InstallServer(Dir.Dir());
    WriteFileBytes(Dir.File("Option.ini"),
                   "[SysOption]\r\nDoorlockPortNo=" + std::to_string(Port) + "\r\n[DoorlockOption]\r\n" +
                       (database.empty() ? "" : "Database=" + database + "\r\n") + options);
    WriteFileBytes(Dir.File("DeviceSimulator.ini"), "[Doorlock]\r\n" + simulator);
    // Runs --init-database to completion before the constructor returns; a failure is recorded by
    // EXPECT rather than thrown.
    TChildProcess init(Server, {"--init-database"});
    EXPECT_EQ(init.Wait(30000), 0) << init.Errors();
}

std::unique_ptr<TChildProcess> TDoorlockInstallation::Start() {
    auto child = std::make_unique<TChildProcess>(
        Server, std::vector<std::string>{"--headless", "--mode", "doorlock", "--device", "simulator"});
    // The child is returned even when the port never opens, and only the test failure is recorded.
    EXPECT_TRUE(WaitForPort(Port)) << child->Errors();
    return child;
}

std::string TDoorlockInstallation::LogPath() const {
    // The extension comparison is case-sensitive, so only an upper-case ".LOG" file matches and
    // DeviceSimulator.log is passed over.
    for (const auto& entry : std::filesystem::directory_iterator(Dir.Dir()))
        if (entry.path().extension() == ".LOG")
            return entry.path().string();
    return {};
}

TKeptIssues ReadKeptIssues(const std::string& sqliteFile) {
    TRawDatabase database(sqliteFile);
    // "%a" writes the double in hexadecimal without rounding, so two times give the same text only
    // when they are bit-identical.
    auto exact = [](double value) {
        char text[64];
        std::snprintf(text, sizeof text, "%a", value);
        return std::string(text);
    };
    TKeptIssues kept;
    // rowid order is commit order: each insert takes the next rowid under the database's write lock.
    const auto records =
        database.Rows("select RegisterId, RoomNo, IsCopy from T_IssueCardRecord order by rowid");
    const auto starts = database.Doubles("select LastCheckInTime from T_IssueCardRecord order by rowid");
    // Both queries walk rowid in the same order, so records[k] and starts[k] describe the same
    // row; the loop stops at the shorter list.
    for (std::size_t k = 0; k < records.size() && k < starts.size(); ++k)
        kept.Records.push_back({records[k][0], records[k][1], records[k][2] == "1",
                                core::FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", starts[k]),
                                exact(starts[k])});
    const auto rooms = database.Rows("select RoomNo from T_Room order by RoomNo");
    // Ordered by RoomNo like the query before, so rooms[k] pairs with times[k].
    const auto times = database.Doubles("select LastCheckInTime from T_Room order by RoomNo");
    for (std::size_t k = 0; k < rooms.size() && k < times.size(); ++k)
        kept.RoomStarts[rooms[k][0]] = exact(times[k]);
    return kept;
}

TKeptIssues ReadKeptIssuesFromPostgres(const std::string& connection) {
    // Each issue is one transaction that takes its room's lock before it writes anything, so within
    // a room the order of the writing transactions' ids is the commit order.
    const char* start = "to_char(LastCheckInTime, 'YYYY-MM-DD HH24:MI:SS.MS')";
    TKeptIssues kept;
    for (const auto& row :
         TPostgresCluster::Rows(connection, std::string("SELECT RegisterId, RoomNo, IsCopy, ") + start +
                                                " FROM T_IssueCardRecord ORDER BY xmin::text::bigint"))
        kept.Records.push_back({row[0], row[1], row[2] == "1", row[3], row[3]});
    for (const auto& row :
         TPostgresCluster::Rows(connection, std::string("SELECT RoomNo, ") + start + " FROM T_Room"))
        kept.RoomStarts[row[0]] = row[1];
    return kept;
}

std::vector<std::string> CheckKeptIssues(const TKeptIssues& kept) {
    std::vector<std::string> faults;
    // Only the first five faults are kept, so one broken room cannot flood the report.
    auto fault = [&](const std::string& text) {
        if (faults.size() < 5)
            faults.push_back(text);
    };
    std::map<std::string, std::string> roomTime, roomStartText;
    std::set<std::string> recorded;
    for (std::size_t k = 0; k < kept.Records.size(); ++k) {
        const TKeptIssue& record = kept.Records[k];
        if (!recorded.insert(record.RegisterId).second)
            fault(record.RegisterId + " recorded twice");
        auto known = roomTime.find(record.RoomNo);
        // A new card, or the first card seen for a room, sets that room's time. For example, a new
        // card for room 101 at t1 followed by a copy at t1 passes, while a later copy at t2 is
        // reported.
        if (!record.IsCopy || known == roomTime.end()) {
            roomTime[record.RoomNo] = record.Exact;
            roomStartText[record.RoomNo] = record.Start;
        } else if (record.Exact != known->second) {
            fault(record.RegisterId + " (record " + std::to_string(k) + ") opens with " + record.Start +
                  ", room " + record.RoomNo + " holds " + roomStartText[record.RoomNo]);
        }
    }
    // The maps are equal only when they hold the same rooms with identical time texts.
    if (roomTime != kept.RoomStarts)
        fault("T_Room does not hold each room's last time: " + std::to_string(kept.RoomStarts.size()) +
              " rows for " + std::to_string(roomTime.size()) + " rooms replayed");
    return faults;
}

std::vector<std::vector<std::string>> SimulatorTrace(const std::string& dir) {
    const std::string text = ReadFileBytes(dir + "DeviceSimulator.log");
    std::vector<std::vector<std::string>> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find("\r\n", at);
        if (end == std::string::npos)
            end = text.size();
        std::vector<std::string> fields;
        std::size_t start = at;
        for (;;) {
            std::size_t tab = text.find('\t', start);
            // The check tab > end keeps a line's fields from running into the next line. For
            // example, "a\tb\r\nc" gives {a, b} and {c}.
            if (tab == std::string::npos || tab > end) {
                fields.push_back(text.substr(start, end - start));
                break;
            }
            fields.push_back(text.substr(start, tab - start));
            start = tab + 1;
        }
        lines.push_back(fields);
        // Skips the CRLF; a last line without one ends at the text's end, which stops the loop.
        at = end + 2;
    }
    return lines;
}

} // namespace testsupport
