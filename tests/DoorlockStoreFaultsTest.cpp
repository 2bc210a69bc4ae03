// Card issues on a record store that fails, with both store options on: the reply, whether the encoder
// was asked, the store's log entry, and that nothing half-done is kept; then the same issue once the
// fault is gone.
#include "modes/doorlock/DoorlockMessageHandlerUnit.h"

#include "core/DateTimeUnit.h"
#include "core/LogFileUnit.h"
#include "core/SysOptionUnit.h"
#include "core/TextCodecUnit.h"
#include "modes/doorlock/DoorlockRecordManagerUnit.h"
#include "modes/doorlock/DoorlockSimulatorUnit.h"
#include "support/DoorlockTestSupport.h"
#include "support/SmallDiskSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace doorlock;
using testsupport::TRawDatabase;
using testsupport::TSmallDisk;

namespace {

std::string A(std::u16string_view text) {
    return core::Ansi(text);
}

bool SameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

/// A card-issue request for room 00 01 01 (code page 936, as the listener hands it over).
std::string IssueRequest(const std::string& registerId, bool copy) {
    return "<DoorRequest type=\"IssueCard\"><RequestID/><RegisterId>" + registerId +
           "</RegisterId><BuildingCode>00</BuildingCode><FloorCode>01</FloorCode><RoomCode>01</RoomCode>"
           "<GuestName>G</GuestName><CheckInDate>2024-03-05</CheckInDate><CheckInTime>14:00:00</CheckInTime>"
           "<CheckOutDate>2024-03-07</CheckOutDate><CheckOutTime>12:00:00</CheckOutTime><IsCopy>" +
           (copy ? "True" : "False") + "</IsCopy></DoorRequest>";
}

std::string Reply(const char* code, std::u16string_view message, long long cardNo) {
    return "<DoorResponse><RequestID></RequestID><ResultCode>" + std::string(code) +
           "</ResultCode><ResultMessage>" + A(message) + "</ResultMessage><CardNo>" + std::to_string(cardNo) +
           "</CardNo></DoorResponse>";
}

constexpr long long CardNo = 4242;
constexpr double StoredStart = 45300.25; // the room's start time before the fault
const std::string Room = "000101";

/// The handler over the simulated encoder and a store with a short busy timeout, both options on.
class TStoreFixture : public ::testing::Test {
public:
    void SetUp() override {
        core::SetProcessFormats();
        Options.Load();
        Options.UseNativeDoorlockDb = true;
        Options.SaveDoorlockRecord = true;
        testsupport::WriteFileBytes(Dir.File("DeviceSimulator.ini"),
                                    "[Doorlock]\r\nCardNo=" + std::to_string(CardNo) + "\r\n");
        // Short, so that a case with a lock held ends quickly; the store's own default is 3 s.
        Store.BusyTimeoutMs = 200;
    }

    /// A database with both tables and the room's start time.
    void Healthy() {
        ASSERT_EQ(CreateDatabase(DatabasePath), TCreateDatabaseResult::Created);
        TRawDatabase(DatabasePath)
            .Execute("insert into T_Room values('" + Room + "', " + std::to_string(StoredStart) + ")");
    }

    std::vector<std::string> EntriesAfterRequest() const {
        std::vector<std::string> entries = testsupport::LogEntries(Log.FileName);
        if (!entries.empty())
            entries.erase(entries.begin());
        return entries;
    }
    std::size_t CardsWritten() const { return testsupport::SimulatorTrace(Dir.Dir()).size(); }

    testsupport::TTempDir Dir;
    std::unique_ptr<TSmallDisk> Disk;
    std::unique_ptr<TRawDatabase> Other; // another program's connection
    std::string DatabasePath = DatabaseFileName(Dir.Dir());
    core::TLogFile Log{Dir.File("test.LOG")};
    core::TSysOption Options{Dir.File("Option.ini")};
    TDoorlockRecordManager Store{Log};
    TDoorlockSimulator Device{Dir.Dir()};
    TDoorlockMessageHandler Handler{Log, TCardIssuer(Options, &Store, &Device)};
};

/// One fault: how to make it on the database at DatabasePath (which it may move), and how to end it.
struct TFault {
    const char* Name;
    void (*Make)(TStoreFixture&);
    void (*End)(TStoreFixture&);
    const char* Error; // the store's log entry
    // Whether the encoder was asked before the store failed. A copy reads the room's time before
    // the encoder, a new card does not; both write the room's time and the record after it.
    bool NewCardWritten;
    bool CopyWritten;
};

struct TCase {
    const TFault* Fault;
    bool Copy;
};

class DoorlockStoreFaults : public TStoreFixture, public ::testing::WithParamInterface<TCase> {};

class DoorlockStoreFaultsRoomRow : public TStoreFixture {};

const TFault Faults[] = {
    {"NoFile", [](TStoreFixture&) {}, [](TStoreFixture& t) { CreateDatabase(t.DatabasePath); },
     "unable to open database file", false, false},
    {"ZeroByteFile", [](TStoreFixture& t) { testsupport::WriteFileBytes(t.DatabasePath, ""); },
     [](TStoreFixture& t) { CreateDatabase(t.DatabasePath); }, "no such table: T_Room", true, false},
    {"Folder", [](TStoreFixture& t) { std::filesystem::create_directory(t.DatabasePath); },
     [](TStoreFixture& t) {
         std::filesystem::remove(t.DatabasePath);
         CreateDatabase(t.DatabasePath);
     },
     "unable to open database file", false, false},
    {"RoomWithoutTimeColumn",
     [](TStoreFixture& t) {
         CreateDatabase(t.DatabasePath);
         TRawDatabase(t.DatabasePath).Execute("alter table T_Room drop column LastCheckInTime");
     },
     [](TStoreFixture& t) {
         TRawDatabase(t.DatabasePath).Execute("alter table T_Room add column LastCheckInTime REAL");
     },
     "no such column: LastCheckInTime", true, false},
    {"FullDisk",
     [](TStoreFixture& t) {
         t.Disk = std::make_unique<TSmallDisk>(t.Dir.File("disk"), "64k");
         if (!t.Disk->Mounted)
             return;
         t.DatabasePath = DatabaseFileName(t.Disk->Dir + "/");
         t.Healthy();
         // The database fits; not one more block does, not even the rollback journal's first.
         ASSERT_TRUE(TSmallDisk::Fill(t.Disk->Dir + "/filler"));
     },
     [](TStoreFixture& t) { std::filesystem::remove(t.Disk->Dir + "/filler"); }, "database or disk is full",
     true, true},
    {"ExclusiveLock",
     [](TStoreFixture& t) {
         t.Healthy();
         t.Other = std::make_unique<TRawDatabase>(t.DatabasePath);
         t.Other->Execute("begin exclusive");
     },
     [](TStoreFixture& t) { t.Other.reset(); }, "database is locked", false, false},
    // A reader's shared lock does not stop the issue from starting, but in rollback-journal mode it
    // stops the commit: the card is written, then the busy timeout ends the issue.
    {"OpenReadTransaction",
     [](TStoreFixture& t) {
         t.Healthy();
         t.Other = std::make_unique<TRawDatabase>(t.DatabasePath);
         t.Other->Execute("begin; select count(*) from T_Room;");
     },
     [](TStoreFixture& t) { t.Other.reset(); }, "database is locked", true, true},
};

/// Every fault once with a new card and once with a copy.
std::vector<TCase> Table() {
    std::vector<TCase> table;
    for (const TFault& fault : Faults)
        for (bool copy : {false, true})
            table.push_back({&fault, copy});
    return table;
}

} // namespace

TEST_P(DoorlockStoreFaults, FailedIssueKeepsNothingAndTheNextOneKeepsEverything) {
    const TFault& fault = *GetParam().Fault;
    const bool copy = GetParam().Copy;
    const bool written = copy ? fault.CopyWritten : fault.NewCardWritten;
    fault.Make(*this);
    if (Disk && !Disk->Mounted)
        GTEST_SKIP() << Disk->Reason;
    ASSERT_FALSE(HasFatalFailure());
    Store.DatabasePath = DatabasePath; // opened by the first issue

    EXPECT_EQ(Handler.HandleMessage(IssueRequest("R1", copy)),
              Reply("500", u"发卡失败", written ? CardNo : 0));
    EXPECT_EQ(CardsWritten(), written ? 1u : 0u);
    if (written && copy) { // the card itself was right; keeping it failed
        EXPECT_EQ(testsupport::SimulatorTrace(Dir.Dir()).at(0).at(6),
                  core::FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", StoredStart));
    }
    EXPECT_EQ(EntriesAfterRequest(), (std::vector<std::string>{A(u"执行操作->"), fault.Error,
                                                               A(u"房间(01)发卡失败"), A(u"完成一次操作")}));

    fault.End(*this);
    TRawDatabase database(DatabasePath);
    // Nothing of the failed issue was kept; a room stored before keeps its time.
    EXPECT_TRUE(database.Rows("select * from T_IssueCardRecord").empty());
    const std::vector<double> before = database.Doubles("select LastCheckInTime from T_Room");
    EXPECT_TRUE(before.empty() || (before.size() == 1 && SameBits(before[0], StoredStart)));

    std::remove(Log.FileName.c_str());
    EXPECT_EQ(Handler.HandleMessage(IssueRequest("R2", copy)), Reply("200", u"发卡成功", CardNo));
    std::vector<std::string> expected = {A(u"执行操作->")};
    if (before.empty())
        expected.push_back(A(u"新建房间") + Room);
    expected.push_back(A(u"房间(01)发卡成功"));
    expected.push_back(A(u"完成一次操作"));
    EXPECT_EQ(EntriesAfterRequest(), expected) << "no store error once the fault has gone";

    // The success has its room time and its record, and they agree with the card written.
    const auto trace = testsupport::SimulatorTrace(Dir.Dir());
    ASSERT_EQ(trace.size(), written ? 2u : 1u);
    EXPECT_EQ(
        database.Rows("select RegisterId, CardNo, RoomNo, IsCopy from T_IssueCardRecord"),
        (std::vector<std::vector<std::string>>{{"R2", std::to_string(CardNo), Room, copy ? "1" : "0"}}));
    const std::vector<double> room = database.Doubles("select LastCheckInTime from T_Room");
    const std::vector<double> record = database.Doubles("select LastCheckInTime from T_IssueCardRecord");
    ASSERT_EQ(room.size(), 1u);
    ASSERT_EQ(record.size(), 1u);
    EXPECT_TRUE(SameBits(room[0], record[0]));
    if (copy && !before.empty()) {
        EXPECT_TRUE(SameBits(record[0], StoredStart)) << "a copy opens with the room's stored start";
    }
    EXPECT_EQ(trace.back().at(6), core::FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", record[0]));
}

INSTANTIATE_TEST_SUITE_P(, DoorlockStoreFaults, ::testing::ValuesIn(Table()),
                         [](const ::testing::TestParamInfo<TCase>& info) {
                             return std::string(info.param.Fault->Name) +
                                    (info.param.Copy ? "Copy" : "NewCard");
                         });

// A copy reads the room's time first: a row without a usable time (another tool's, or a column added
// later) is a room without a time, and a time that cannot be read ends the issue before the encoder.
TEST_F(DoorlockStoreFaultsRoomRow, CopyForARoomRowWithoutAUsableTime) {
    Healthy();
    Store.Open(DatabasePath);
    std::string unreadable;
    try {
        core::StrToDateTime("soon");
    } catch (const std::exception& error) {
        unreadable = error.what();
    }
    ASSERT_FALSE(unreadable.empty());
    const struct {
        const char* Name;
        const char* Stored; // SQL literal
        bool Issued;
        bool StartsAtStored; // else now
    } cases[] = {
        {"NULL", "NULL", true, false},
        {"zero", "0.0", true, false},
        {"a date-time in text", "'2024-03-05 13:30:00'", true, true},
        {"text that is no date-time", "'soon'", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TRawDatabase database(DatabasePath);
        database.Execute(std::string("delete from T_IssueCardRecord; update T_Room set LastCheckInTime=") +
                         c.Stored);
        const auto stored = database.Rows("select LastCheckInTime from T_Room");
        std::remove(Log.FileName.c_str());
        std::remove(Dir.File("DeviceSimulator.log").c_str());

        const core::TDateTime before = core::Now();
        EXPECT_EQ(Handler.HandleMessage(IssueRequest("R1", true)),
                  c.Issued ? Reply("200", u"发卡成功", CardNo) : Reply("500", u"发卡失败", 0));
        std::vector<std::string> expected = {A(u"执行操作->")};
        if (!c.Issued)
            expected.push_back(unreadable);
        expected.push_back(A(c.Issued ? u"房间(01)发卡成功" : u"房间(01)发卡失败"));
        expected.push_back(A(u"完成一次操作"));
        EXPECT_EQ(EntriesAfterRequest(), expected); // the room's row is there: never "新建房间"
        EXPECT_EQ(CardsWritten(), c.Issued ? 1u : 0u);

        const std::vector<double> record = database.Doubles("select LastCheckInTime from T_IssueCardRecord");
        const std::vector<double> room = database.Doubles("select LastCheckInTime from T_Room");
        ASSERT_EQ(room.size(), 1u);
        if (!c.Issued) {
            EXPECT_TRUE(record.empty());
            EXPECT_EQ(database.Rows("select LastCheckInTime from T_Room"), stored);
            continue;
        }
        ASSERT_EQ(record.size(), 1u);
        if (c.StartsAtStored) {
            EXPECT_EQ(core::FormatDateTime("yyyy-mm-dd hh:nn:ss", record[0]), "2024-03-05 13:30:00");
            EXPECT_EQ(database.Rows("select LastCheckInTime from T_Room"), stored)
                << "a copy leaves the time";
        } else {
            EXPECT_GE(record[0], before);
            EXPECT_TRUE(SameBits(room[0], record[0])) << "later copies open with the same start";
        }
    }
}
