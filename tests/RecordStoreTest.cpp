// The record store interface, the same cases against Client.mdb and PostgreSQL; then what only the
// PostgreSQL store has: a server that goes away, other desks on the same database, masked passwords,
// --copy-database.
#include "modes/doorlock/DoorlockRecordManagerUnit.h"
#include "modes/doorlock/PostgresRecordStoreUnit.h"

#include "core/DateTimeUnit.h"
#include "core/LogFileUnit.h"
#include "core/SysOptionUnit.h"
#include "core/TextCodecUnit.h"
#include "program/ServicesUnit.h"
#include "support/DoorlockTestSupport.h"
#include "support/PostgresSupport.h"
#include "support/ProcessSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <thread>

using namespace doorlock;
using testsupport::TPostgresCluster;
using Rows = std::vector<std::vector<std::string>>;

namespace {

const std::string NewRoom = core::Ansi(u"新建房间");

std::string Ms(core::TDateTime t) {
    return core::FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", t);
}

bool SameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TIssueCardRecord Record(const std::string& room, core::TDateTime start) {
    return {"R1", "1001", room, 1, start, start, start + 2, false, core::Ansi(u"张三"), start};
}

/// Client.mdb in a fresh folder.
struct TSqliteBackend {
    static constexpr const char* Name = "SQLite";
    static constexpr bool BitForBit = true;
    static void SetUpSuite() {}
    static void TearDownSuite() {}

    explicit TSqliteBackend(const testsupport::TTempDir& dir) : Path(DatabaseFileName(dir.Dir())) {}
    std::unique_ptr<TRecordStore> Store(core::TLogFile& log) const {
        return std::make_unique<TDoorlockRecordManager>(log, Path);
    }
    void Drop(const std::string& table) const {
        testsupport::TRawDatabase(Path).Execute("drop table " + table);
    }
    std::string Count(const std::string& table) const {
        return testsupport::TRawDatabase(Path).Rows("select count(*) from " + table)[0][0];
    }
    std::string Path;
};

/// A fresh database on one cluster the suite shares.
struct TPostgresBackend {
    static constexpr const char* Name = "PostgreSQL";
    static constexpr bool BitForBit = false;
    static inline std::unique_ptr<TPostgresCluster> Cluster;
    static inline int Databases = 0;
    static void SetUpSuite() { Cluster = std::make_unique<TPostgresCluster>(); }
    static void TearDownSuite() { Cluster.reset(); }

    explicit TPostgresBackend(const testsupport::TTempDir&)
        : Connection(Cluster->CreateDatabase("store" + std::to_string(++Databases))) {}
    std::unique_ptr<TRecordStore> Store(core::TLogFile& log) const {
        return std::make_unique<TPostgresRecordStore>(log, Connection);
    }
    void Drop(const std::string& table) const {
        TPostgresCluster::Execute(Connection, "DROP TABLE " + table);
    }
    std::string Count(const std::string& table) const {
        return TPostgresCluster::Rows(Connection, "SELECT count(*) FROM " + table)[0][0];
    }
    std::string Connection;
};

struct TBackendNames {
    template <class T> static std::string GetName(int) { return T::Name; }
};

template <class Backend> class RecordStore : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Backend::SetUpSuite(); }
    static void TearDownTestSuite() { Backend::TearDownSuite(); }
    void SetUp() override {
        ASSERT_EQ(Store->CreateTables(), TCreateDatabaseResult::Created);
        Store->Open();
    }
    std::vector<std::string> Entries() const { return testsupport::LogEntries(Log.FileName); }

    testsupport::TTempDir Dir;
    core::TLogFile Log{Dir.File("test.LOG")};
    Backend Place{Dir};
    std::unique_ptr<TRecordStore> Store = Place.Store(Log);
};

using Backends = ::testing::Types<TSqliteBackend, TPostgresBackend>;
TYPED_TEST_SUITE(RecordStore, Backends, TBackendNames);

} // namespace

TYPED_TEST(RecordStore, NoRowGivesZeroAndLogsNothing) {
    EXPECT_EQ(this->Store->GetLastCheckInTime("000101"), 0.0);
    EXPECT_TRUE(this->Entries().empty());
}

TYPED_TEST(RecordStore, UpdateOfAMissingRoomAddsItOnceThenUpdatesIt) {
    auto& store = *this->Store;
    store.UpdateLastCheckInTime("000101", 45000.25);
    EXPECT_EQ(this->Entries(), std::vector<std::string>{NewRoom + "000101"});
    EXPECT_EQ(store.GetLastCheckInTime("000101"), 45000.25);
    store.UpdateLastCheckInTime("000101", 45001.5);
    EXPECT_EQ(store.GetLastCheckInTime("000101"), 45001.5);
    EXPECT_EQ(this->Entries().size(), 1u);
    store.AddRoom("000102", 45002.0);
    EXPECT_EQ(this->Entries().back(), NewRoom + "000102");
    EXPECT_EQ(store.GetLastCheckInTime("000102"), 45002.0);
    store.AddIssueCardRecord(Record("000102", 45002.0));
    EXPECT_EQ(this->Place.Count("T_Room"), "2");
    EXPECT_EQ(this->Place.Count("T_IssueCardRecord"), "1");
}

TYPED_TEST(RecordStore, RoomNumbersAreStoredLiterally) {
    const std::string rooms[] = {
        "01'02", "'; drop table T_Room; --", "x' or '1'='1", "$1", ":RoomNo", core::Ansi(u"一楼'01"),
    };
    auto& store = *this->Store;
    double time = 45000.0;
    std::vector<std::string> expected;
    for (const std::string& room : rooms) {
        store.UpdateLastCheckInTime(room, time += 1);
        expected.push_back(NewRoom + room);
    }
    store.BeginIssue(rooms[1])->AddIssueCardRecord(Record(rooms[1], 45100.0)); // rolled back
    auto issue = store.BeginIssue(rooms[1]);
    issue->AddIssueCardRecord(Record(rooms[1], 45100.0));
    issue->Commit();
    issue.reset(); // the store is free again
    time = 45000.0;
    for (const std::string& room : rooms)
        EXPECT_EQ(store.GetLastCheckInTime(room), time += 1) << room;
    EXPECT_EQ(store.GetLastCheckInTime("01"), 0.0);
    EXPECT_EQ(this->Place.Count("T_Room"), std::to_string(std::size(rooms)));
    EXPECT_EQ(this->Place.Count("T_IssueCardRecord"), "1");
    EXPECT_EQ(this->Entries(), expected);
}

TYPED_TEST(RecordStore, StartTimesComeBackToTheMillisecond) {
    const core::TDateTime values[] = {
        core::Now(),
        45000.0 + 1.0 / 3.0,
        core::EncodeDateTime({2024, 2, 29, 23, 59, 59, 999}),
        std::nextafter(45123.5625, 0.0),
        static_cast<double>((45100.7L * 1440 - 30) / 1440),
        45000.0 + 0.4999 / 86400000, // rounds down to midnight
        -1.75,                       // before 1899-12-30
        -693593.0,                   // 0001-01-01
        2958465.5,                   // 9999-12-31 12:00
    };
    auto& store = *this->Store;
    int room = 0;
    for (core::TDateTime value : values) {
        const std::string roomNo = "R" + std::to_string(room++);
        store.UpdateLastCheckInTime(roomNo, value);
        const core::TDateTime read = store.GetLastCheckInTime(roomNo);
        EXPECT_EQ(Ms(read), Ms(value)) << roomNo;
        if (TypeParam::BitForBit)
            EXPECT_TRUE(SameBits(read, value)) << roomNo;
        else
            EXPECT_TRUE(SameBits(read, core::EncodeDateTime(core::DecodeDateTime(value)))) << roomNo;
        // A copy card stores the value it read: that comes back bit for bit on both.
        {
            auto issue = store.BeginIssue(roomNo);
            EXPECT_TRUE(SameBits(issue->GetLastCheckInTime(), read)) << roomNo;
            issue->SetLastCheckInTime(read);
            issue->Commit();
        }
        EXPECT_TRUE(SameBits(store.GetLastCheckInTime(roomNo), read)) << roomNo;
    }
}

TYPED_TEST(RecordStore, MissingTableEachOperationLogsItsErrorAndReturns) {
    auto& store = *this->Store;
    this->Place.Drop("T_Room");
    this->Place.Drop("T_IssueCardRecord");
    EXPECT_EQ(store.GetLastCheckInTime("000101"), 0.0);
    store.UpdateLastCheckInTime("000101", 45000.5);
    store.AddRoom("000101", 45000.5);
    store.AddIssueCardRecord(Record("000101", 45000.5));
    {
        auto issue = store.BeginIssue("000101");
        EXPECT_THROW(issue->GetLastCheckInTime(), EStoreError);
    }
    std::vector<std::string> entries = this->Entries();
    ASSERT_EQ(entries.size(), 5u);
    for (const std::string& entry : entries)
        EXPECT_EQ(entry.find(NewRoom), std::string::npos) << entry;

    EXPECT_NE(store.CreateTables(), TCreateDatabaseResult::AlreadyExists);
    store.UpdateLastCheckInTime("000101", 45000.5);
    EXPECT_EQ(store.GetLastCheckInTime("000101"), 45000.5);
}

TYPED_TEST(RecordStore, TransactionRolledBackLeavesNothingCommittedKeepsAll) {
    auto& store = *this->Store;
    {
        auto issue = store.BeginIssue("000101");
        issue->SetLastCheckInTime(45000.5);
        issue->AddIssueCardRecord(Record("000101", 45000.5));
        EXPECT_EQ(issue->GetLastCheckInTime(), 45000.5);
    }
    EXPECT_EQ(store.GetLastCheckInTime("000101"), 0.0);
    EXPECT_EQ(this->Place.Count("T_Room"), "0");
    EXPECT_EQ(this->Place.Count("T_IssueCardRecord"), "0");
    EXPECT_TRUE(this->Entries().empty());

    auto issue = store.BeginIssue("000101");
    issue->AddRoom(45000.5);
    issue->AddIssueCardRecord(Record("000101", 45000.5));
    EXPECT_TRUE(this->Entries().empty()); // the new room is logged once it is kept
    issue->Commit();
    issue.reset();
    EXPECT_EQ(this->Entries(), std::vector<std::string>{NewRoom + "000101"});
    EXPECT_EQ(store.GetLastCheckInTime("000101"), 45000.5);
    EXPECT_EQ(this->Place.Count("T_IssueCardRecord"), "1");
}

TYPED_TEST(RecordStore, CreateTablesTwiceLeavesTheSecondTimeAlone) {
    auto& store = *this->Store;
    store.UpdateLastCheckInTime("000101", 45000.5);
    EXPECT_EQ(store.CreateTables(), TCreateDatabaseResult::AlreadyExists);
    this->Place.Drop("T_IssueCardRecord");
    EXPECT_EQ(store.CreateTables(), TCreateDatabaseResult::TablesAdded);
    EXPECT_EQ(store.GetLastCheckInTime("000101"), 45000.5);
    EXPECT_EQ(this->Place.Count("T_IssueCardRecord"), "0");
}

TYPED_TEST(RecordStore, TwoStoresOnOnePlaceIssueForOneRoomOneAfterTheOther) {
    // As two servers on one database: the second issue for the room starts when the first has ended.
    auto other = this->Place.Store(this->Log);
    auto first = this->Store->BeginIssue("000101");
    const auto start = std::chrono::steady_clock::now();
    auto second = std::async(std::launch::async, [&] {
        auto issue = other->BeginIssue("000101");
        const double waited = SecondsSince(start);
        const core::TDateTime seen = issue->GetLastCheckInTime();
        issue->Commit();
        return std::make_pair(waited, seen);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    first->SetLastCheckInTime(45000.5);
    first->Commit();
    auto [waited, seen] = second.get();
    EXPECT_GE(waited, 0.35);
    EXPECT_EQ(seen, 45000.5);
    EXPECT_EQ(this->Entries(), std::vector<std::string>{NewRoom + "000101"});
}

// ---- PostgreSQL only ----

TEST(PostgresRecordStoreMask, PasswordsAreMaskedInEveryForm) {
    const std::pair<std::string, std::string> cases[] = {
        {"postgresql://desk:secret@db-host/hotel?connect_timeout=3",
         "postgresql://desk:***@db-host/hotel?connect_timeout=3"},
        {"postgres://desk:s%40c:ret@[::1]:5432/hotel", "postgres://desk:***@[::1]:5432/hotel"},
        {"postgresql://desk@db-host/hotel", "postgresql://desk@db-host/hotel"},
        {"postgresql://db-host:5433/hotel", "postgresql://db-host:5433/hotel"},
        {"postgresql:///hotel?user=desk&password=secret&sslmode=require",
         "postgresql:///hotel?user=desk&password=***&sslmode=require"},
        {"postgresql://h/db?pass%77ord=secret", "postgresql://h/db?pass%77ord=***"},
        {"host=db-host password=secret dbname=hotel", "host=db-host password=*** dbname=hotel"},
        {"host=db-host password = 'se cret' dbname=hotel", "host=db-host password = *** dbname=hotel"},
        {"password='it\\'s' host=x", "password=*** host=x"},
        {"host=x PASSWORD=se\\ cret", "host=x PASSWORD=***"},
        {"host=x password=", "host=x password=***"},
        {"host=x password secret", "host=x password ***"},
        {"host=x user=password dbname=password", "host=x user=password dbname=password"},
        {"dbname=postgresql://u:secret@h/db", "dbname=postgresql://u:***@h/db"},
        {"service=hotel", "service=hotel"},
        {"", ""},
    };
    for (const auto& [text, masked] : cases)
        EXPECT_EQ(MaskConnectionString(text), masked) << text;
}

TEST(PostgresRecordStoreOption, DatabaseKeyChoosesTheBackendAndIsNeverWritten) {
    testsupport::TTempDir dir;
    core::TLogFile log(dir.File("test.LOG"));
    const std::pair<std::string, std::string> cases[] = {
        {"", dir.File("Client.mdb")},
        {"Database=   \r\n", dir.File("Client.mdb")},
        {"Database=host=db-host password=secret dbname=hotel\r\n", "host=db-host password=*** dbname=hotel"},
        {"Database=postgresql://desk:secret@db-host/hotel\r\n", "postgresql://desk:***@db-host/hotel"},
    };
    for (const auto& [line, location] : cases) {
        testsupport::WriteFileBytes(dir.File("Option.ini"), "[DoorlockOption]\r\n" + line);
        core::TSysOption options(dir.File("Option.ini"));
        options.Load();
        auto store = program::CreateRecordStore(dir.Dir(), options, log);
        EXPECT_EQ(store->Location(), location) << line;
        EXPECT_EQ(dynamic_cast<TPostgresRecordStore*>(store.get()) != nullptr,
                  location != dir.File("Client.mdb"));
    }
    core::TSysOption options(dir.File("Saved.ini"));
    options.DoorlockDatabase = "host=db-host";
    options.Save();
    EXPECT_EQ(testsupport::ReadFileBytes(dir.File("Saved.ini")).find("Database"), std::string::npos);
}

TEST(PostgresRecordStoreUnreachable, OpenLogsOneMaskedEntryAndOperationsReturn) {
    const std::string port = std::to_string(testsupport::FreePort());
    const std::string strings[] = {
        "host=127.0.0.1 port=" + port + " user=desk password=s3cr3t-pw dbname=hotel connect_timeout=0",
        "postgresql://desk:s3cr3t-pw@127.0.0.1:" + port + "/hotel",
    };
    for (const std::string& text : strings) {
        testsupport::TTempDir dir;
        core::TLogFile log(dir.File("test.LOG"));
        TPostgresRecordStore store(log, text);
        const auto start = std::chrono::steady_clock::now();
        store.Open();
        EXPECT_FALSE(store.IsOpen());
        std::vector<std::string> entries = testsupport::LogEntries(log.FileName);
        ASSERT_EQ(entries.size(), 1u) << text;
        EXPECT_EQ(entries[0].rfind("cannot connect to " + MaskConnectionString(text) + ": ", 0), 0u)
            << entries[0];
        EXPECT_EQ(store.GetLastCheckInTime("000101"), 0.0);
        EXPECT_THROW(store.BeginIssue("000101"), EStoreError);
        EXPECT_THROW(store.CreateTables(), std::runtime_error);
        EXPECT_LT(SecondsSince(start), 5.0);
        EXPECT_EQ(testsupport::LogEntries(log.FileName).size(), 3u);
        EXPECT_EQ(testsupport::ReadFileBytes(log.FileName).find("s3cr3t"), std::string::npos);
        EXPECT_EQ(store.Location().find("s3cr3t"), std::string::npos);
    }
}

namespace {

/// The PostgreSQL-only cases share one cluster; each takes a database of its own.
class PostgresRecordStore : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Cluster = std::make_unique<TPostgresCluster>(); }
    static void TearDownTestSuite() { Cluster.reset(); }
    void SetUp() override {
        Connection = Cluster->CreateDatabase("db" + std::to_string(++Databases));
        TPostgresRecordStore store(Log, Connection);
        ASSERT_EQ(store.CreateTables(), TCreateDatabaseResult::Created);
    }
    std::vector<std::string> Entries() const { return testsupport::LogEntries(Log.FileName); }

    static inline std::unique_ptr<TPostgresCluster> Cluster;
    static inline int Databases = 0;
    testsupport::TTempDir Dir;
    core::TLogFile Log{Dir.File("test.LOG")};
    std::string Connection;
};

} // namespace

TEST_F(PostgresRecordStore, TablesAndValuesAsSqlToolsSeeThem) {
    TPostgresRecordStore store(Log, Connection);
    store.AddIssueCardRecord({"REG-7", "-42", "000101", 1, core::EncodeDateTime({2024, 3, 5, 14, 0, 0, 123}),
                              45000.25, 45002.5, true, core::Ansi(u"张三"), 45000.75});
    EXPECT_EQ(TPostgresCluster::Rows(
                  Connection, "SELECT RegisterId, CardNo, RoomNo, CardType, LastCheckInTime, CheckInTime,"
                              " IsCopy, GuestName FROM T_IssueCardRecord"),
              (Rows{{"REG-7", "-42", "000101", "1", "2024-03-05 14:00:00.123", "2023-03-15 06:00:00", "1",
                     "张三"}}));
    EXPECT_EQ(TPostgresCluster::Rows(Connection,
                                     "SELECT attname, format_type(atttypid, atttypmod) FROM pg_attribute"
                                     " WHERE attrelid = 't_room'::regclass AND attnum > 0 ORDER BY attnum"),
              (Rows{{"roomno", "text"}, {"lastcheckintime", "timestamp(3) without time zone"}}));
    EXPECT_EQ(TPostgresCluster::Rows(Connection,
                                     "SELECT count(*) FROM pg_index WHERE indrelid = 't_room'::regclass"
                                     " AND indisunique"),
              (Rows{{"1"}}));
    EXPECT_TRUE(Entries().empty());
}

TEST_F(PostgresRecordStore, ServerStoppedMidRunOperationsFailQuicklyThenWorkAgainOnTheSameStore) {
    TPostgresRecordStore store(Log, Connection);
    store.Open();
    store.UpdateLastCheckInTime("000101", 45000.5);
    auto issue = store.BeginIssue("000102");
    Cluster->Stop();

    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(issue->SetLastCheckInTime(45001.0), EStoreError);
    issue.reset();
    EXPECT_EQ(store.GetLastCheckInTime("000101"), 0.0);
    store.UpdateLastCheckInTime("000101", 45001.5);
    store.AddIssueCardRecord(Record("000101", 45001.5));
    EXPECT_THROW(store.BeginIssue("000101"), EStoreError);
    EXPECT_LT(SecondsSince(start), 5.0);
    std::vector<std::string> down = Entries();
    ASSERT_EQ(down.size(), 6u); // the new room, then one per failed operation
    EXPECT_EQ(down[1].rfind("lost the connection to ", 0), 0u) << down[1];
    for (std::size_t i = 2; i < down.size(); ++i)
        EXPECT_EQ(down[i].rfind("cannot connect to ", 0), 0u) << down[i];

    Cluster->Start();
    EXPECT_EQ(store.GetLastCheckInTime("000101"), 45000.5);
    issue = store.BeginIssue("000101");
    issue->SetLastCheckInTime(45002.5);
    issue->Commit();
    issue.reset();
    EXPECT_EQ(store.GetLastCheckInTime("000101"), 45002.5);
    EXPECT_EQ(Entries().size(), down.size());

    // A restart while the store is idle: the next operation already runs on a new connection.
    Cluster->Stop();
    Cluster->Start();
    EXPECT_EQ(store.GetLastCheckInTime("000101"), 45002.5);
    std::vector<std::string> after = Entries();
    ASSERT_EQ(after.size(), down.size() + 1);
    EXPECT_EQ(
        after.back().rfind("connected to " + store.Location() + " again after losing the connection: ", 0),
        0u)
        << after.back();
}

TEST_F(PostgresRecordStore, AnotherDeskHoldingTheRoomMakesTheIssueFailWithinTheLockTimeout) {
    TPostgresRecordStore desk(Log, Connection);
    // The bounds hold whatever the connection string asks for.
    TPostgresRecordStore other(Log, Connection + " options='-c lock_timeout=0 -c statement_timeout=0'");
    auto held = desk.BeginIssue("000101");
    auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(other.BeginIssue("000101"), EStoreError);
    EXPECT_GE(SecondsSince(start), TPostgresRecordStore::LockTimeoutMs / 1000.0 - 0.5);
    EXPECT_LT(SecondsSince(start), TPostgresRecordStore::LockTimeoutMs / 1000.0 + 2.0);
    EXPECT_EQ(Entries().size(), 1u);

    start = std::chrono::steady_clock::now();
    auto elsewhere = other.BeginIssue("000102"); // another room does not wait
    EXPECT_LT(SecondsSince(start), 1.0);
    elsewhere->SetLastCheckInTime(45000.5);
    elsewhere->Commit();
    elsewhere.reset();
    held->Commit();
    EXPECT_EQ(other.GetLastCheckInTime("000102"), 45000.5);
}

TEST_F(PostgresRecordStore, CopyDatabaseThroughTheProgramCopiesOnceThenRefuses) {
    testsupport::TTempDir dir;
    const std::string server = testsupport::InstallServer(dir.Dir());
    {
        testsupport::TChildProcess child(server, {"--copy-database"});
        EXPECT_EQ(child.Wait(), 1);
        EXPECT_NE(child.Errors().find("Database="), std::string::npos) << child.Errors();
    }
    {
        testsupport::TChildProcess child(server, {"--init-database"}); // Client.mdb
        ASSERT_EQ(child.Wait(), 0) << child.Errors();
    }
    testsupport::TRawDatabase(dir.File("Client.mdb"))
        .Execute("insert into T_Room values('000101', 45000.5), ('0''; drop table T_Room; --', NULL);"
                 "insert into T_IssueCardRecord values"
                 "('R1', '1001', '000101', 1, 45000.5, '2023-03-15 14:00:00', 45002.5, 0, '张三', 45000.5),"
                 "('R2', '1001', '000101', 1, 45000.5, NULL, NULL, 1, NULL, 45000.75)");

    const std::string target = Cluster->CreateDatabase("copy") + " password=s3cr3t-pw";
    testsupport::WriteFileBytes(dir.File("Option.ini"), "[DoorlockOption]\r\nDatabase=" + target + "\r\n");
    auto run = [&](const char* option, int exitCode, const std::string& output, const std::string& error) {
        testsupport::TChildProcess child(server, {option});
        EXPECT_EQ(child.Wait(30000), exitCode) << option << child.Errors();
        EXPECT_EQ(child.Output(), output) << option;
        EXPECT_NE(child.Errors().find(error), std::string::npos) << child.Errors();
        EXPECT_EQ((child.Output() + child.Errors()).find("s3cr3t"), std::string::npos);
    };
    const std::string masked = MaskConnectionString(target);
    run("--init-database", 0, "Created " + masked + " with tables T_Room and T_IssueCardRecord.\n", "");
    run("--copy-database", 0,
        "Copied " + dir.File("Client.mdb") + " to " + masked +
            ":\n  T_Room: 2 rows\n  T_IssueCardRecord: 2 rows\n",
        "");
    const std::string copied = Cluster->ConnectionString("copy");
    const Rows rooms{{"0'; drop table T_Room; --", ""}, {"000101", "2023-03-15 12:00:00.000"}};
    const Rows records{{"R1", "1001", "000101", "1", "2023-03-15 14:00:00.000", "2023-03-17 12:00:00.000",
                        "0", "张三", "2023-03-15 12:00:00.000"},
                       {"R2", "1001", "000101", "1", "", "", "1", "", "2023-03-15 18:00:00.000"}};
    const char* format = "'YYYY-MM-DD HH24:MI:SS.MS'";
    auto roomRows = [&] {
        return TPostgresCluster::Rows(copied, std::string("SELECT RoomNo, to_char(LastCheckInTime, ") +
                                                  format + ") FROM T_Room ORDER BY RoomNo");
    };
    auto recordRows = [&] {
        return TPostgresCluster::Rows(copied, std::string("SELECT RegisterId, CardNo, RoomNo, CardType, "
                                                          "to_char(CheckInTime, ") +
                                                  format + "), to_char(CheckOutTime, " + format +
                                                  "), IsCopy, GuestName, to_char(OpratingTime, " + format +
                                                  ") FROM T_IssueCardRecord ORDER BY RegisterId");
    };
    EXPECT_EQ(roomRows(), rooms);
    EXPECT_EQ(recordRows(), records);

    run("--copy-database", 1, "", "T_Room in " + masked + " already holds rows");
    run("--init-database", 0, masked + " already exists; left unchanged.\n", "");
    EXPECT_EQ(roomRows(), rooms);
    EXPECT_EQ(recordRows(), records);
}
