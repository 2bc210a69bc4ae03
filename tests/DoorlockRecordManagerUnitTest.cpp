/*
 * Tests for TDoorlockRecordManager, a SQLite-backed store of room start times in T_Room and
 * issued-card records in T_IssueCardRecord. The fixture creates a fresh database with
 * CreateDatabase and opens the store on it. Results are checked both through the store's getters
 * and by reading the file directly with TRawDatabase. The fault tests prepare a broken, missing,
 * locked or read-only file before opening, then compare the log entries each operation writes. The
 * create tests cover CreateDatabase on new, existing, partial and unusable paths, and the last
 * test covers text in the time column, read directly and inside BeginIssue.
 */
#include "modes/doorlock/DoorlockRecordManagerUnit.h"

#include "core/DateTimeUnit.h"
#include "core/LogFileUnit.h"
#include "core/TextCodecUnit.h"
#include "support/DoorlockTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

using namespace doorlock;
using testsupport::LogEntries;
using testsupport::TRawDatabase;

namespace {

// Compares raw bytes, so a round trip must keep the exact double. This tells apart values that ==
// treats as equal, such as 0.0 and -0.0.
bool SameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

class DoorlockRecordManagerUnit : public ::testing::Test {
protected:
    // Each fixture test starts with a newly created, empty database and an open store. A failed
    // assertion here ends the test before its body runs.
    void SetUp() override {
        ASSERT_EQ(CreateDatabase(Path), TCreateDatabaseResult::Created);
        Store.Open(Path);
        ASSERT_TRUE(Store.IsOpen());
    }
    // The log lines written so far. Tests read an empty list as "nothing was logged".
    std::vector<std::string> Entries() const { return LogEntries(Log.FileName); }

    testsupport::TTempDir Dir;
    core::TLogFile Log{Dir.File("test.LOG")};
    std::string Path = DatabaseFileName(Dir.Dir());
    // Declared after Log because members are built in declaration order and the store is given
    // Log.
    TDoorlockRecordManager Store{Log};
};

// The text of the entry logged when a room is added, converted by core::Ansi so it compares with
// the log's contents.
const std::string NewRoom = core::Ansi(u"新建房间");

} // namespace

// A room with no row reads as 0.0, and a plain miss is not logged.
TEST_F(DoorlockRecordManagerUnit, RoomWithoutRowGivesZeroAndLogsNothing) {
    EXPECT_EQ(Store.GetLastCheckInTime("000101"), 0.0);
    EXPECT_TRUE(Entries().empty());
}

// The first update of an unknown room inserts it and logs NewRoom followed by the room number. The
// second update changes that same row, so the row count and the entry count both stay at 1.
// AddRoom logs the same kind of entry.
TEST_F(DoorlockRecordManagerUnit, UpdateAddsAMissingRoomOnceThenUpdatesIt) {
    Store.UpdateLastCheckInTime("000101", 45000.25);
    EXPECT_EQ(Entries(), std::vector<std::string>{NewRoom + "000101"});
    EXPECT_EQ(Store.GetLastCheckInTime("000101"), 45000.25);

    Store.UpdateLastCheckInTime("000101", 45001.5);
    EXPECT_EQ(Store.GetLastCheckInTime("000101"), 45001.5);
    EXPECT_EQ(Entries().size(), 1u);
    EXPECT_EQ(TRawDatabase(Path).Rows("select count(*) from T_Room")[0][0], "1");

    Store.AddRoom("000102", 45002.0);
    EXPECT_EQ(Entries().back(), NewRoom + "000102");
    EXPECT_EQ(Store.GetLastCheckInTime("000102"), 45002.0);
}

// Each value serves both as the room time and as every time field of one record. Any text or float
// conversion on the way in or out would show up as changed bits.
TEST_F(DoorlockRecordManagerUnit, StartTimesComeBackBitForBit) {
    const double values[] = {
        core::Now(),
        45000.0 + 1.0 / 3.0,
        std::nextafter(45123.5625, 0.0),
        static_cast<double>((45100.7L * 1440 - 30) / 1440),
        -1.75, // before 1899-12-30
        1e-300,
    };
    int room = 0;
    for (double value : values) {
        const std::string roomNo = "R" + std::to_string(room++);
        Store.UpdateLastCheckInTime(roomNo, value);
        EXPECT_TRUE(SameBits(Store.GetLastCheckInTime(roomNo), value)) << roomNo;
        // Fields in column order: register id, card number, room, card type, last check-in time,
        // check-in, check-out, copy flag, guest name, operating time.
        Store.AddIssueCardRecord({"", "1", roomNo, 1, value, value, value, false, "", value});
    }
    TRawDatabase raw(Path);
    for (const char* column : {"LastCheckInTime", "CheckInTime", "CheckOutTime", "OpratingTime"}) {
        std::vector<double> stored =
            raw.Doubles(std::string("select ") + column + " from T_IssueCardRecord order by rowid");
        // One record per value, and rowid order matches insertion order.
        ASSERT_EQ(stored.size(), std::size(values));
        for (std::size_t i = 0; i < stored.size(); ++i)
            EXPECT_TRUE(SameBits(stored[i], values[i])) << column << " " << i;
    }
}

TEST_F(DoorlockRecordManagerUnit, RoomNumbersAreStoredAndFoundLiterally) {
    const std::string rooms[] = {
        "01'02",   "0101;drop table T_Room", "01--", "x' or '1'='1", "'; delete from T_Room; --",
        ":RoomNo", core::Ansi(u"一楼'01"),
    };
    double time = 45000.0;
    // Times are incremented before use, so the rooms get 45001, 45002 and so on.
    for (const std::string& room : rooms)
        Store.UpdateLastCheckInTime(room, time += 1);
    // Reset so the read loop expects the same sequence.
    time = 45000.0;
    for (const std::string& room : rooms)
        EXPECT_EQ(Store.GetLastCheckInTime(room), time += 1) << room;
    // Near misses find nothing: comparison is exact text.
    EXPECT_EQ(Store.GetLastCheckInTime("01"), 0.0);
    EXPECT_EQ(Store.GetLastCheckInTime("x"), 0.0);
    EXPECT_EQ(Store.GetLastCheckInTime("01'02 "), 0.0);

    TRawDatabase raw(Path);
    auto rows = raw.Rows("select RoomNo from T_Room order by rowid");
    ASSERT_EQ(rows.size(), std::size(rooms));
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i][0], core::AnsiToUtf8(rooms[i]));
    for (const std::string& entry : Entries())
        EXPECT_EQ(entry.rfind(NewRoom, 0), 0u) << entry; // no error entries
}

TEST_F(DoorlockRecordManagerUnit, IssueRecordHoldsEveryValueInItsColumn) {
    Store.AddIssueCardRecord(
        {"REG-7", "-42", "000101", 1, 45000.5, 45000.25, 45002.5, true, core::Ansi(u"张三"), 45000.75});
    Store.AddIssueCardRecord({"", "0", "000102", 1, 45001.0, 45001.0, 45003.0, false, "Test", 45001.5});
    // typeof shows the storage class: CardNo must be kept as text even though "-42" looks numeric,
    // and times must be kept as real.
    auto rows = TRawDatabase(Path).Rows("select RegisterId, CardNo, RoomNo, CardType, LastCheckInTime, "
                                        "CheckInTime, CheckOutTime, IsCopy, GuestName, OpratingTime, "
                                        "typeof(CardNo), typeof(LastCheckInTime) "
                                        "from T_IssueCardRecord order by rowid");
    ASSERT_EQ(rows.size(), 2u);
    // The copy flag true is stored as 1. The guest name is expected in the file as these UTF-8
    // bytes.
    EXPECT_EQ(rows[0],
              (std::vector<std::string>{"REG-7", "-42", "000101", "1", "45000.5", "45000.25", "45002.5", "1",
                                        "\xE5\xBC\xA0\xE4\xB8\x89", "45000.75", "text", "real"}));
    // REAL values print with a fraction, so 45001.0 keeps its ".0".
    EXPECT_EQ(rows[1], (std::vector<std::string>{"", "0", "000102", "1", "45001.0", "45001.0", "45003.0", "0",
                                                 "Test", "45001.5", "text", "real"}));
    EXPECT_TRUE(Entries().empty());
}

TEST_F(DoorlockRecordManagerUnit, CallsFromSeveralThreadsAllLand) {
    // 4 threads × 5 calls give 20 distinct rooms named "t-i". Each update therefore adds a room,
    // yielding 20 rows per table and 20 log entries.
    constexpr int Threads = 4, PerThread = 5;
    std::vector<std::thread> workers;
    for (int t = 0; t < Threads; ++t)
        workers.emplace_back([this, t] {
            for (int i = 0; i < PerThread; ++i) {
                const std::string room = std::to_string(t) + "-" + std::to_string(i);
                Store.UpdateLastCheckInTime(room, 45000.0 + i);
                Store.AddIssueCardRecord({"", std::to_string(i), room, 1, 1, 1, 1, false, "", 1});
                // Each thread reads back its own room right after writing it.
                EXPECT_EQ(Store.GetLastCheckInTime(room), 45000.0 + i);
            }
        });
    for (std::thread& worker : workers)
        worker.join();
    TRawDatabase raw(Path);
    EXPECT_EQ(raw.Rows("select count(*) from T_IssueCardRecord")[0][0], std::to_string(Threads * PerThread));
    EXPECT_EQ(raw.Rows("select count(*) from T_Room")[0][0], std::to_string(Threads * PerThread));
    EXPECT_EQ(Entries().size(), static_cast<std::size_t>(Threads * PerThread)); // "新建房间" only
}

namespace {

/// Runs every operation once and returns the log entries that came from them.
std::vector<std::string> EveryOperation(TDoorlockRecordManager& store, const std::string& logPath) {
    // Remembers how many entries existed before, so only entries from these four calls are
    // returned. Update followed by AddRoom on the same room covers both write paths even when
    // nothing else exists.
    std::size_t before = LogEntries(logPath).size();
    EXPECT_EQ(store.GetLastCheckInTime("000101"), 0.0);
    store.UpdateLastCheckInTime("000101", 45000.0);
    store.AddRoom("000101", 45000.0);
    store.AddIssueCardRecord({"", "1", "000101", 1, 45000.0, 45000.0, 45001.0, false, "", 45000.0});
    std::vector<std::string> entries = LogEntries(logPath);
    // Returns only the entries after the first `before` ones.
    return {entries.begin() + static_cast<std::ptrdiff_t>(before), entries.end()};
}

} // namespace

TEST(DoorlockRecordManagerUnitFaults, EachOperationLogsItsOwnErrorOneEntryEach) {
    struct Case {
        const char* Name;
        std::function<void(const std::string& path)> Prepare;
        std::string OpenError; // empty: the open succeeds
        std::vector<std::string> OperationErrors;
    } cases[] = {
        {"missing file", [](const std::string&) {}, "unable to open database file",
         std::vector<std::string>(4, "unable to open database file")},
        {"old-format Access file",
         [](const std::string& path) {
             // Writes a 4096-byte file whose first 19 bytes are the given header and whose rest is
             // zero.
             std::string header(4096, '\0');
             std::memcpy(header.data(), "\x00\x01\x00\x00Standard Jet DB", 19);
             testsupport::WriteFileBytes(path, header);
         },
         "file is not a database", std::vector<std::string>(4, "file is not a database")},
        {"truncated database",
         [](const std::string& path) {
             CreateDatabase(path);
             // Cut to 100 bytes, so the file starts like a database but its content is incomplete.
             std::filesystem::resize_file(path, 100);
         },
         "database disk image is malformed", std::vector<std::string>(4, "database disk image is malformed")},
        {"no tables",
         [](const std::string& path) { TRawDatabase(path).Execute("create table Other(x)"); },
         "",
         {"no such table: T_Room", "no such table: T_Room", "no such table: T_Room",
          "no such table: T_IssueCardRecord"}},
        {"T_Room without its time column",
         [](const std::string& path) {
             // The tables exist but lack the columns the store uses. The two reads of the time
             // column and the update fail on the column; the inserts name the table and its
             // missing column.
             TRawDatabase(path).Execute("create table T_Room(RoomNo TEXT);"
                                        "create table T_IssueCardRecord(RegisterId TEXT)");
         },
         "",
         {"no such column: LastCheckInTime", "no such column: LastCheckInTime",
          "table T_Room has no column named LastCheckInTime",
          "table T_IssueCardRecord has no column named CardNo"}},
    };
    // Each case gets its own folder, log and store, so entries never carry over between cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        testsupport::TTempDir dir;
        core::TLogFile log(dir.File("test.LOG"));
        const std::string path = DatabaseFileName(dir.Dir());
        c.Prepare(path);
        // Constructed after Prepare, so Open sees the prepared file.
        TDoorlockRecordManager store(log);
        store.Open(path);
        std::vector<std::string> startEntries = LogEntries(log.FileName);
        // Where the open succeeds nothing is logged; the errors come only from the operations.
        if (c.OpenError.empty()) {
            EXPECT_TRUE(startEntries.empty());
        } else {
            // The start-up entry is SQLite's message and nothing else.
            EXPECT_EQ(startEntries, std::vector<std::string>{c.OpenError});
        }
        EXPECT_EQ(EveryOperation(store, log.FileName), c.OperationErrors);
    }
}

TEST(DoorlockRecordManagerUnitFaults, OpeningNeverCreatesTheFile) {
    testsupport::TTempDir dir;
    core::TLogFile log(dir.File("test.LOG"));
    TDoorlockRecordManager store(log);
    // Opening a missing path, then running every operation, must still leave no file behind.
    store.Open(DatabaseFileName(dir.Dir()));
    EveryOperation(store, log.FileName);
    EXPECT_FALSE(std::filesystem::exists(DatabaseFileName(dir.Dir())));
}

TEST(DoorlockRecordManagerUnitFaults, StoreCreatedLaterIsUsedWithoutRestart) {
    testsupport::TTempDir dir;
    core::TLogFile log(dir.File("test.LOG"));
    TDoorlockRecordManager store(log);
    // The open fails here because the file does not yet exist.
    store.Open(DatabaseFileName(dir.Dir()));
    ASSERT_FALSE(store.IsOpen());
    CreateDatabase(DatabaseFileName(dir.Dir()));
    // The same store object serves this update and read once the file exists, with no further Open
    // call.
    store.UpdateLastCheckInTime("000101", 45000.5);
    EXPECT_EQ(store.GetLastCheckInTime("000101"), 45000.5);
}

TEST(DoorlockRecordManagerUnitFaults, FileLockedByAnotherConnectionFailsInsteadOfWaiting) {
    testsupport::TTempDir dir;
    core::TLogFile log(dir.File("test.LOG"));
    const std::string path = DatabaseFileName(dir.Dir());
    CreateDatabase(path);
    TDoorlockRecordManager store(log);
    // Lowered so each locked operation gives up after about 20 ms and logs "database is locked"
    // instead of waiting long.
    store.BusyTimeoutMs = 20;
    store.Open(path);
    {
        TRawDatabase other(path);
        other.Execute("begin exclusive");
        // Leaving this block destroys `other`, after which the test expects the lock to be gone.
        EXPECT_EQ(EveryOperation(store, log.FileName), std::vector<std::string>(4, "database is locked"));
    }
    // Once the other side lets go, the same connection works again.
    store.UpdateLastCheckInTime("000101", 45000.5);
    EXPECT_EQ(store.GetLastCheckInTime("000101"), 45000.5);
}

TEST(DoorlockRecordManagerUnitFaults, ReadOnlyFileServesReadsAndLogsWrites) {
    testsupport::TTempDir dir;
    core::TLogFile log(dir.File("test.LOG"));
    const std::string path = DatabaseFileName(dir.Dir());
    CreateDatabase(path);
    TRawDatabase(path).Execute("insert into T_Room values('000101', 45000.5)");
    // MakeReadOnly returns false where the file could not be made read-only, and the test is then
    // skipped.
    if (!testsupport::MakeReadOnly(path))
        GTEST_SKIP() << "no read-only files here";
    TDoorlockRecordManager store(log);
    store.Open(path);
    EXPECT_TRUE(LogEntries(log.FileName).empty());
    EXPECT_EQ(store.GetLastCheckInTime("000101"), 45000.5);
    store.UpdateLastCheckInTime("000101", 45001.0);
    // The failed update leaves the old value and logs one entry mentioning a read-only database.
    EXPECT_EQ(store.GetLastCheckInTime("000101"), 45000.5);
    std::vector<std::string> entries = LogEntries(log.FileName);
    EXPECT_EQ(entries.size(), 1u);
    EXPECT_NE(entries.at(0).find("readonly database"), std::string::npos) << entries.at(0);
    testsupport::MakeWritable(path);
}

TEST(DoorlockRecordManagerUnitCreate, CreatesBothTablesOnceAndLeavesAnExistingDatabaseAlone) {
    testsupport::TTempDir dir;
    const std::string path = DatabaseFileName(dir.Dir());
    EXPECT_EQ(CreateDatabase(path), TCreateDatabaseResult::Created);
    {
        // Opened read-only so inspecting the schema cannot change the file.
        TRawDatabase raw(path, SQLITE_OPEN_READONLY);
        auto columns = [&](const char* table) {
            std::vector<std::string> names;
            for (auto& row :
                 raw.Rows(std::string("select name, type from pragma_table_info('") + table + "')"))
                names.push_back(row[0] + " " + row[1]);
            return names;
        };
        EXPECT_EQ(columns("T_Room"), (std::vector<std::string>{"RoomNo TEXT", "LastCheckInTime REAL"}));
        EXPECT_EQ(
            columns("T_IssueCardRecord"),
            (std::vector<std::string>{"RegisterId TEXT", "CardNo TEXT", "RoomNo TEXT", "CardType INTEGER",
                                      "LastCheckInTime REAL", "CheckInTime REAL", "CheckOutTime REAL",
                                      "IsCopy INTEGER", "GuestName TEXT", "OpratingTime REAL"}));
        // The file must use the delete journal mode.
        EXPECT_EQ(raw.Rows("pragma journal_mode")[0][0], "delete");
    }
    const std::string before = testsupport::ReadFileBytes(path);
    // A second call reports AlreadyExists and leaves every byte of the file unchanged.
    EXPECT_EQ(CreateDatabase(path), TCreateDatabaseResult::AlreadyExists);
    EXPECT_EQ(testsupport::ReadFileBytes(path), before);

    // Something that is not a database is refused and left as it is.
    const std::string other = dir.File("Other.mdb");
    testsupport::WriteFileBytes(other, "not a database");
    // A non-database file makes CreateDatabase throw, and its content is left untouched. A folder
    // path throws too.
    EXPECT_THROW(CreateDatabase(other), std::runtime_error);
    EXPECT_EQ(testsupport::ReadFileBytes(other), "not a database");
    EXPECT_THROW(CreateDatabase(dir.Dir()), std::runtime_error);
}

TEST(DoorlockRecordManagerUnitCreate, AddsTheTablesAnExistingDatabaseLacksAndKeepsItsRows) {
    testsupport::TTempDir dir;
    const std::string empty = dir.File("Empty.mdb");
    testsupport::WriteFileBytes(empty, "");
    // An empty file counts as a database with no tables, so both tables are added.
    EXPECT_EQ(CreateDatabase(empty), TCreateDatabaseResult::TablesAdded);
    EXPECT_EQ(TRawDatabase(empty).Rows("select count(*) from T_Room, T_IssueCardRecord")[0][0], "0");

    const std::string partial = dir.File("Partial.mdb");
    // A file holding only a narrower T_IssueCardRecord with one row: T_Room is added, and the
    // existing row survives.
    TRawDatabase(partial).Execute("create table T_IssueCardRecord(RegisterId TEXT, CardNo TEXT); "
                                  "insert into T_IssueCardRecord values('R1', '7');");
    EXPECT_EQ(CreateDatabase(partial), TCreateDatabaseResult::TablesAdded);
    EXPECT_EQ(TRawDatabase(partial).Rows("select RegisterId, CardNo from T_IssueCardRecord"),
              (std::vector<std::vector<std::string>>{{"R1", "7"}}));
    EXPECT_TRUE(TRawDatabase(partial).Rows("select * from T_Room").empty());
    // Once both tables exist, a further call reports AlreadyExists.
    EXPECT_EQ(CreateDatabase(partial), TCreateDatabaseResult::AlreadyExists);
}

TEST(DoorlockRecordManagerUnitCreate, StoreInterfaceCreatesTheFileOfItsPathOnceAndOpensIt) {
    testsupport::TTempDir dir;
    core::TLogFile log(dir.File("test.LOG"));
    const std::string path = DatabaseFileName(dir.Dir());
    TDoorlockRecordManager manager(log, path);
    // Used through the TRecordStore interface, which takes its location from the constructor
    // instead of from Open.
    TRecordStore& store = manager;
    EXPECT_EQ(store.Location(), path);
    EXPECT_FALSE(manager.IsOpen()); // the constructor opens nothing
    // CreateTables creates the file on the first call and reports AlreadyExists on the second.
    EXPECT_EQ(store.CreateTables(), TCreateDatabaseResult::Created);
    EXPECT_EQ(store.CreateTables(), TCreateDatabaseResult::AlreadyExists);
    // Open without an argument opens the constructor's path.
    store.Open();
    EXPECT_TRUE(manager.IsOpen());
    store.UpdateLastCheckInTime("000101", 45000.5);
    EXPECT_EQ(TRawDatabase(path).Doubles("select LastCheckInTime from T_Room"), std::vector<double>{45000.5});
}

TEST(DoorlockRecordManagerUnitCreate, FolderThatCannotBeWrittenGivesAnErrorAndNoFile) {
    testsupport::TTempDir dir;
    // A path under a regular file fails for every user, root included.
    testsupport::WriteFileBytes(dir.File("plain"), "");
    const std::string path = dir.File("plain/Client.mdb");
    try {
        CreateDatabase(path);
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        // The message names the full path and the system error text.
        EXPECT_EQ(std::string(error.what()), "cannot create " + path + ": Not a directory");
    }
    // Only checked where the folder could be made read-only. A failed create must not leave a file
    // behind.
    if (testsupport::MakeReadOnly(dir.Dir())) {
        EXPECT_THROW(CreateDatabase(DatabaseFileName(dir.Dir())), std::runtime_error);
        EXPECT_FALSE(std::filesystem::exists(DatabaseFileName(dir.Dir())));
        testsupport::MakeWritable(dir.Dir());
    }
}

TEST(DoorlockRecordManagerUnitText, AStoredTimeInTextIsTheDateTimeItSpellsOrAReadError) {
    // Set once before any text time is read.
    core::SetProcessFormats();
    testsupport::TTempDir dir;
    const std::string path = DatabaseFileName(dir.Dir());
    ASSERT_EQ(CreateDatabase(path), TCreateDatabaseResult::Created);
    // As another tool may have written them.
    TRawDatabase(path).Execute("insert into T_Room values('A', '2026-12-15 14:00:00'), ('B', 'soon'), "
                               "('C', NULL), ('D', 45000.5)");
    core::TLogFile log(dir.File("test.LOG"));
    TDoorlockRecordManager store(log, path);
    const struct {
        const char* Room;
        core::TDateTime Expected;
        bool Error;
    } cases[] = {
        {"A", core::EncodeDateTime({2026, 12, 15, 14}), false},
        {"B", 0, true},
        {"C", 0, false},
        {"D", 45000.5, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Room);
        // The log is deleted before each case, so the entry count covers only that case.
        std::remove(log.FileName.c_str());
        EXPECT_EQ(store.GetLastCheckInTime(c.Room), c.Expected);
        EXPECT_EQ(testsupport::LogEntries(log.FileName).size(), c.Error ? 1u : 0u);
        // Inside a card issue a read error ends the issue.
        auto issue = store.BeginIssue(c.Room);
        if (c.Error)
            EXPECT_THROW(issue->GetLastCheckInTime(), EStoreError);
        else
            EXPECT_EQ(issue->GetLastCheckInTime(), c.Expected);
    }
}
