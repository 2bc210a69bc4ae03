// The door lock handler over the simulated encoder and a real Client.mdb; the program over loopback.
#include "modes/doorlock/DoorlockMessageHandlerUnit.h"

#include "core/DateTimeUnit.h"
#include "core/LogFileUnit.h"
#include "core/SysOptionUnit.h"
#include "core/TextCodecUnit.h"
#include "modes/doorlock/DoorlockRecordManagerUnit.h"
#include "modes/doorlock/DoorlockSimulatorUnit.h"
#include "support/DoorlockTestSupport.h"
#include "support/ProcessSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <set>

using namespace doorlock;
using testsupport::TRawDatabase;

namespace {

// Converts UTF-16 literal text into the code page 936 bytes that the handler, its replies and its
// log use, so expectations compare byte for byte.
std::string A(std::u16string_view text) {
    return core::Ansi(text);
}
// Gives UTF-8 text, the form requests arrive in and the form the database rows hold guest names
// in.
std::string Utf8(std::u16string_view text) {
    return core::Utf16UnitsToUtf8(text);
}
// Compares the raw bytes of two doubles rather than their values, so a stored time must match the
// computed one exactly; a NaN from RecordTime never matches a real time.
bool SameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

/// The operands of a card-issue request, in their positions 1-10.
struct TIssue {
    // The defaults form a valid request for building 00, floor 01, room 01; the store joins the
    // three codes into the room number "000101" used throughout.
    std::string RegisterId = "R1";
    std::string BuildingCode = "00";
    std::string FloorCode = "01";
    std::string RoomCode = "01";
    std::string GuestName = Utf8(u"张三");
    std::string CheckInDate = "2024-03-05";
    std::string CheckInTime = "14:00:00";
    std::string CheckOutDate = "2024-03-07";
    std::string CheckOutTime = "12:00:00";
    std::string IsCopy = "False";
};

/// A UTF-8 card-issue request with eleven elements, as the hotel system sends it.
std::string IssueRequest(const TIssue& issue, const std::string& type = "IssueCard") {
    // Values go in unescaped, so callers can place comments, CDATA sections or character
    // references in an operand verbatim.
    auto element = [](const char* name, const std::string& value) {
        return std::string("<") + name + ">" + value + "</" + name + ">";
    };
    // RequestID is always empty and takes position 0, so the ten operands follow it in positions
    // 1-10; the type goes into the attribute as given, blanks and all.
    return "<DoorRequest type=\"" + type + "\">" + element("RequestID", "") +
           element("RegisterId", issue.RegisterId) + element("BuildingCode", issue.BuildingCode) +
           element("FloorCode", issue.FloorCode) + element("RoomCode", issue.RoomCode) +
           element("GuestName", issue.GuestName) + element("CheckInDate", issue.CheckInDate) +
           element("CheckInTime", issue.CheckInTime) + element("CheckOutDate", issue.CheckOutDate) +
           element("CheckOutTime", issue.CheckOutTime) + element("IsCopy", issue.IsCopy) + "</DoorRequest>";
}

/// The reply text (code page 936) for a result.
std::string Reply(const char* code, std::u16string_view message, long long cardNo) {
    // The RequestID is left empty to match the empty one IssueRequest sends; only the message
    // needs converting, because code and number are ASCII.
    return "<DoorResponse><RequestID></RequestID><ResultCode>" + std::string(code) +
           "</ResultCode><ResultMessage>" + A(message) + "</ResultMessage><CardNo>" + std::to_string(cardNo) +
           "</CardNo></DoorResponse>";
}

// Seconds and milliseconds are zero; TDateTime counts days, so one minute is 1/1440 of a unit.
core::TDateTime At(int year, int month, int day, int hour, int minute) {
    return core::EncodeDateTime({year, month, day, hour, minute, 0, 0});
}

/// Sends a UTF-8 request with its terminator to the program; the reply in code page 936 without its
/// 0x00, or nothing when the server closed without a reply.
std::optional<std::string> SendRequest(std::uint16_t port, const std::string& request) {
    // Appending '\0' adds the terminator byte the listener waits for before it handles a request.
    testsupport::TReply reply = testsupport::Exchange(port, request + '\0');
    EXPECT_TRUE(reply.Connected);
    // No bytes means the server closed without answering, which the case tables express as
    // std::nullopt.
    if (reply.Bytes.empty())
        return std::nullopt;
    // A reply must end with the 0x00 terminator, which is stripped before decoding.
    EXPECT_EQ(reply.Bytes.back(), '\0');
    // The wire carries UTF-8; converting it makes the reply comparable with Reply(), which builds
    // code page 936 text.
    return core::Utf8ToAnsi(reply.Bytes.substr(0, reply.Bytes.size() - 1));
}

// Same form as the simulator's trace times, for example "2024-03-05 13:30:00.000", so comparing
// strings compares times to the millisecond.
std::string TraceTime(core::TDateTime value) {
    return core::FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", value);
}

class DoorlockMessageHandlerUnit : public ::testing::Test {
protected:
    // Process formats are set before anything parses or formats dates. Each test gets a freshly
    // created database in its own folder; the ASSERT stops the test before Store opens a file that
    // was not created.
    void SetUp() override {
        core::SetProcessFormats();
        Options.Load();
        ASSERT_EQ(CreateDatabase(DatabasePath), TCreateDatabaseResult::Created);
        Store.Open(DatabasePath);
    }

    /// Settings of one case; clears the log, the trace and both tables.
    void Prepare(const std::string& simulator, bool native = false, bool save = false, int delay = 0,
                 int delay2 = 0) {
        // The simulator reads its behaviour from the [Doorlock] section, e.g. "CardNo=1234" or
        // "Result=0"; with an empty section the cases show success with card number 1.
        testsupport::WriteFileBytes(Dir.File("DeviceSimulator.ini"), "[Doorlock]\r\n" + simulator);
        // Removing the previous trace makes Trace() show only this case's device calls.
        std::remove(Dir.File("DeviceSimulator.log").c_str());
        // Removing the log makes the first entry belong to this case's request.
        std::remove(Log.FileName.c_str());
        TRawDatabase(DatabasePath).Execute("delete from T_Room; delete from T_IssueCardRecord;");
        // Options are set in memory, after Load in SetUp, so each case controls them directly:
        // native is UseNativeDoorlockDb, save is SaveDoorlockRecord, and both delays are in
        // minutes.
        Options.UseNativeDoorlockDb = native;
        Options.SaveDoorlockRecord = save;
        Options.DelayMinutes = delay;
        Options.DelayMinutes2 = delay2;
    }

    /// A UTF-8 request as the listener hands it over (decoded to code page 936); the reply.
    core::TReply Send(const std::string& request) { return Send(Handler, request); }
    // Static so a test can send through its own handler, e.g. one with no device or no store; the
    // UTF-8 request is converted to code page 936 first, as the listener does.
    static core::TReply Send(TDoorlockMessageHandler& handler, const std::string& request) {
        return handler.HandleMessage(core::Utf8ToAnsi(request));
    }

    std::vector<std::string> Entries() const { return testsupport::LogEntries(Log.FileName); }
    /// The entries after the request's own "收到消息: " entry.
    std::vector<std::string> EntriesAfterRequest() const {
        std::vector<std::string> entries = Entries();
        // Guards begin() + 1, which would pass the end of an empty vector.
        if (entries.empty())
            return entries;
        return {entries.begin() + 1, entries.end()};
    }
    std::vector<std::vector<std::string>> Trace() const { return testsupport::SimulatorTrace(Dir.Dir()); }
    /// The WriteCard line of the only card written.
    std::vector<std::string> WrittenCard() const {
        auto trace = Trace();
        EXPECT_EQ(trace.size(), 1u);
        // On any other trace a vector of eleven empty strings comes back, so callers can index up
        // to [10] safely while the EXPECT above records the failure.
        if (trace.size() != 1 || trace[0].size() != 11 || trace[0][0] != "WriteCard")
            return std::vector<std::string>(11);
        return trace[0];
    }
    std::vector<std::vector<std::string>> Records() {
        return TRawDatabase(DatabasePath)
            .Rows("select RegisterId, CardNo, RoomNo, CardType, IsCopy, GuestName from T_IssueCardRecord");
    }
    double RecordTime(const char* column) {
        std::vector<double> values =
            TRawDatabase(DatabasePath).Doubles(std::string("select ") + column + " from T_IssueCardRecord");
        EXPECT_EQ(values.size(), 1u);
        // NaN stands in for a missing row, so a following SameBits check fails instead of the test
        // reading past an empty vector.
        return values.empty() ? std::nan("") : values[0];
    }
    std::vector<double> RoomTimes(const std::string& room) {
        return TRawDatabase(DatabasePath)
            .Doubles("select LastCheckInTime from T_Room where RoomNo='" + room + "'"); // test's own text
    }

    /// A way to send a UTF-8 request and get the reply in code page 936.
    struct TPass {
        const char* Name;
        // Returns what the handler returns; the cases compare it with std::optional<std::string>,
        // nullopt meaning no reply.
        std::function<core::TReply(const std::string&)> Send;
    };
    /// The handler over the built-in simulator, then (when the build made it) a handler over the
    /// simulator loaded as a driver library, served over loopback.
    std::vector<TPass> Passes() {
        std::vector<TPass> passes = {
            {"built-in simulator", [this](const std::string& r) { return Send(r); }}};
        // A build-time path; an empty one means no driver library was built, and only the first
        // pass runs.
        const std::string library = TOLVANE_DOORLOCK_SIMULATOR_DRIVER;
        if (library.empty())
            return passes;
        std::string reason;
        // reason receives the failure text, which the EXPECT prints. The loaded device, handler
        // and server live in members because the pass lambdas use them after this method returns.
        LoadedDevice = LoadDoorlockDriver(library, Dir.Dir(), Log, 0, reason);
        EXPECT_TRUE(LoadedDevice) << reason;
        // The handler shares Options and Store with the built-in pass, so both passes see the same
        // settings and tables that Prepare resets.
        LoadedHandler =
            std::make_unique<TDoorlockMessageHandler>(Log, TCardIssuer(Options, &Store, LoadedDevice.get()));
        LoadedServer = std::make_unique<testsupport::TTestServer>(
            [handler = LoadedHandler.get()](const std::string& request) {
                return handler->HandleMessage(request);
            });
        passes.push_back({"simulator library over loopback",
                          [this](const std::string& r) { return SendRequest(LoadedServer->Port(), r); }});
        return passes;
    }

    // Members are built in declaration order: Dir first, because Log, Options, DatabasePath and
    // Device use its paths. Store and Handler then take Log, and Handler's issuer holds Options,
    // Store and Device.
    testsupport::TTempDir Dir;
    core::TLogFile Log{Dir.File("test.LOG")};
    core::TSysOption Options{Dir.File("Option.ini")};
    std::string DatabasePath = DatabaseFileName(Dir.Dir());
    TDoorlockRecordManager Store{Log};
    TDoorlockSimulator Device{Dir.Dir()};
    TDoorlockMessageHandler Handler{Log, TCardIssuer(Options, &Store, &Device)};
    // Declared before LoadedHandler and LoadedServer, so it is destroyed after them. The server
    // stops first, then the handler that holds this device goes.
    std::unique_ptr<TDriverDoorlock> LoadedDevice;
    std::unique_ptr<TDoorlockMessageHandler> LoadedHandler;
    std::unique_ptr<testsupport::TTestServer> LoadedServer;
};

// The entry logged before an operation starts; Done, below, is logged after it ends. The cases
// expect the two around each recognised request.
const std::string Executing = A(u"执行操作->");
const std::string Done = A(u"完成一次操作");

} // namespace

TEST(DoorlockMessageHandlerUnitReply, ResponseToXmlJoinsTheFieldsWithoutBlanks) {
    // Cases: a default response has empty texts and CardNo 0; the int64 minimum is written in
    // full; markup characters in any field are escaped as entities.
    struct Case {
        TResponse Response;
        std::string Xml;
    } cases[] = {
        {{},
         "<DoorResponse><RequestID></RequestID><ResultCode></ResultCode><ResultMessage></ResultMessage>"
         "<CardNo>0</CardNo></DoorResponse>"},
        {{"", "200", A(u"发卡成功"), 1234},
         "<DoorResponse><RequestID></RequestID><ResultCode>200</ResultCode><ResultMessage>" + A(u"发卡成功") +
             "</ResultMessage><CardNo>1234</CardNo></DoorResponse>"},
        {{"", "500", A(u"注销卡失败 "), std::numeric_limits<std::int64_t>::min()},
         "<DoorResponse><RequestID></RequestID><ResultCode>500</ResultCode><ResultMessage>" +
             A(u"注销卡失败 ") + "</ResultMessage><CardNo>-9223372036854775808</CardNo></DoorResponse>"},
        // Markup in a value can never break the reply apart.
        {{"a<b>&c", "200", "x</ResultMessage>", -1},
         "<DoorResponse><RequestID>a&lt;b&gt;&amp;c</RequestID><ResultCode>200</ResultCode><ResultMessage>"
         "x&lt;/ResultMessage&gt;</ResultMessage><CardNo>-1</CardNo></DoorResponse>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ResponseToXml(c.Response), c.Xml);
}

TEST(DoorlockMessageHandlerUnitReply, AddMinutesShiftsByWholeMinutesRoundingOnce) {
    // TDateTime counts days: 1440 minutes is 1.0, and -720 minutes takes 45000.0 to 44999.5.
    struct Case {
        core::TDateTime Time;
        std::int64_t Minutes;
        core::TDateTime Expected;
    } cases[] = {
        {45000.0, 1440, 45001.0},
        {45000.0, -720, 44999.5},
        {0.5, 720, 1.0},
        {At(2024, 3, 5, 14, 0), -30, At(2024, 3, 5, 13, 30)},
        {At(2024, 3, 7, 12, 0), 60, At(2024, 3, 7, 13, 0)},
        {At(2024, 1, 1, 0, 10), -20, At(2023, 12, 31, 23, 50)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TraceTime(AddMinutes(c.Time, c.Minutes)), TraceTime(c.Expected))
            << c.Time << " " << c.Minutes;
    // This runs only where long double has at least a 64-bit mantissa; elsewhere the bit-exact
    // check is skipped.
    if constexpr (std::numeric_limits<long double>::digits >= 64) {
        // With the extended intermediate a shift by 0 gives back every time bit for bit, which plain
        // double arithmetic does not.
        core::TDateTime t = 45000.0;
        // Walks 100000 consecutive representable doubles upward from 45000.0.
        for (int i = 0; i < 100000; ++i, t = std::nextafter(t, 50000.0))
            ASSERT_TRUE(SameBits(AddMinutes(t, 0), t)) << i;
    }
}

TEST_F(DoorlockMessageHandlerUnit, RepliesAndLogEntriesPerType) {
    const std::string issue = IssueRequest({});
    struct Case {
        const char* Name;
        std::string Request;
        std::string Simulator;
        std::optional<std::string> Reply;
        std::vector<std::string> Entries; // after the request's entry
    } cases[] = {
        {"issued",
         issue,
         "CardNo=1234",
         Reply("200", u"发卡成功", 1234),
         {Executing, A(u"房间(01)发卡成功"), Done}},
        {"issue failed: the number the device left",
         issue,
         "Result=0\r\nCardNo=55",
         Reply("500", u"发卡失败", 55),
         {Executing, A(u"房间(01)发卡失败"), Done}},
        {"blanks around the type",
         IssueRequest({}, " \t IssueCard\r\n "),
         "CardNo=7",
         Reply("200", u"发卡成功", 7),
         {Executing, A(u"房间(01)发卡成功"), Done}},
        {"type in lower case", IssueRequest({}, "issuecard"), "", std::nullopt, {Executing, Done}},
        {"read",
         "<DoorRequest type=\"ReadCard\"/>",
         "CardNo=-9",
         Reply("200", u"读卡成功", -9),
         {Executing, A(u"读卡成功，卡号为：-9"), Done}},
        {"read failed: 0 whatever the device left",
         "<DoorRequest type=\"ReadCard\"></DoorRequest>",
         "Result=0\r\nCardNo=77",
         Reply("500", u"读卡失败", 0),
         {Executing, A(u"读卡失败"), Done}},
        {"erased",
         "<DoorRequest type=\"EraseCard\"/>",
         "CardNo=5",
         Reply("200", u"注销卡成功 ", 0),
         {Executing, A(u"注销卡成功"), Done}},
        {"erase failed",
         "<DoorRequest type=\"EraseCard\"/>",
         "Result=0",
         Reply("500", u"注销卡失败 ", 0),
         {Executing, A(u"注销卡失败"), Done}},
        {"two top-level elements: the first counts",
         "<a type=\"ReadCard\"/><b type=\"EraseCard\"/>",
         "CardNo=3",
         Reply("200", u"读卡成功", 3),
         {Executing, A(u"读卡成功，卡号为：3"), Done}},
        {"attribute name in another case",
         "<a TYPE=\"EraseCard\"/>",
         "",
         Reply("200", u"注销卡成功 ", 0),
         {Executing, A(u"注销卡成功"), Done}},
        {"missing type", "<DoorRequest/>", "", std::nullopt, {Executing, Done}},
        {"unknown type", "<DoorRequest type=\"WriteMemberCard\"/>", "", std::nullopt, {Executing, Done}},
    };
    // Every pass gives the same replies, log entries and trace lines.
    std::vector<std::vector<std::vector<std::string>>> traces;
    // Each case runs on every pass. Passes() is called once, so a driver library is loaded at most
    // once per test.
    for (const TPass& pass : Passes())
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            const Case& c = cases[i];
            SCOPED_TRACE(std::string(pass.Name) + ": " + c.Name);
            Prepare(c.Simulator);
            EXPECT_EQ(pass.Send(c.Request), c.Reply);
            std::vector<std::string> entries = Entries();
            ASSERT_FALSE(entries.empty());
            // The first entry is the received-message label, CRLF, then the request as the handler
            // got it in code page 936.
            EXPECT_EQ(entries[0], A(u"收到消息: ") + "\r\n" + core::Utf8ToAnsi(c.Request));
            EXPECT_EQ(EntriesAfterRequest(), c.Entries);
            // The first pass records one trace per case; later passes must match it index for
            // index.
            if (traces.size() < std::size(cases))
                traces.push_back(Trace());
            else
                EXPECT_EQ(Trace(), traces[i]);
        }
}

TEST_F(DoorlockMessageHandlerUnit, BadRequestsGetNoReplyAndTouchNeitherDeviceNorStore) {
    auto issue = [](auto change) {
        TIssue operands;
        change(operands);
        return IssueRequest(operands);
    };
    std::string tenChildren = IssueRequest({});
    // Drops IsCopy, leaving RequestID and nine operands: one child short of the eleven an issue
    // needs.
    tenChildren.erase(tenChildren.find("<IsCopy>"), std::string("<IsCopy>False</IsCopy>").size());
    struct Case {
        const char* Name;
        std::string Request;
        std::vector<std::string> Entries; // after the request's entry
    } cases[] = {
        {"empty", "", {}},
        {"not XML", "hello", {}},
        {"not UTF-8", "<a type=\"ReadCard\"/>\xC3", {}},
        {"no element", "<?xml version=\"1.0\"?><!-- nothing -->", {}},
        {"unclosed", "<DoorRequest type=\"ReadCard\">", {}},
        {"no children", "<DoorRequest type=\"IssueCard\"/>", {Executing}},
        {"ten children", tenChildren, {Executing}},
        {"month 13", issue([](TIssue& i) { i.CheckInDate = "2024-13-05"; }), {Executing}},
        {"hour 25", issue([](TIssue& i) { i.CheckOutTime = "25:00:00"; }), {Executing}},
        {"slashes", issue([](TIssue& i) { i.CheckInDate = "2024/03/05"; }), {Executing}},
        {"empty date", issue([](TIssue& i) { i.CheckOutDate = ""; }), {Executing}},
        {"two-digit year", issue([](TIssue& i) { i.CheckInDate = "24-03-05"; }), {Executing}},
        {"text after the time", issue([](TIssue& i) { i.CheckInTime = "14:00:00 PM"; }), {Executing}},
        {"29 February of a common year", issue([](TIssue& i) { i.CheckInDate = "2023-02-29"; }), {Executing}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Settings under which any touch of the device or the store would show.
        Prepare("", true, true);
        // The handler throws rather than replying.
        EXPECT_ANY_THROW(Send(c.Request)); // the listener closes without a reply
        EXPECT_EQ(EntriesAfterRequest(), c.Entries);
        // Exactly one entry more than expected: the received-message entry, which is logged even
        // for an empty request.
        EXPECT_EQ(Entries().size(), c.Entries.size() + 1);
        EXPECT_TRUE(Trace().empty());
        EXPECT_TRUE(Records().empty());
        EXPECT_TRUE(TRawDatabase(DatabasePath).Rows("select * from T_Room").empty());
    }
}

TEST_F(DoorlockMessageHandlerUnit, OperandsAreTakenByPositionNeverByName) {
    // Positions 6-9: check-in date and time, check-out date and time.
    const std::string tail = "<f>2024-03-05</f><g>14:00:00</g><h>2024-03-07</h><i>12:00:00</i>";
    struct Case {
        const char* Name;
        std::string Request;
        // card[1]-card[5] of the WriteCard trace line are positions 1-5; card[10] is the copy
        // flag, written as "1" or "0".
        std::vector<std::string> Written; // register id, building, floor, room, guest, copy
        std::string RoomEntry;
    } cases[] = {
        {"names play no part",
         "<x type=\"IssueCard\"><GuestName>g</GuestName><a>REG</a><b>B</b><c>F</c><d>R</d><e>Guest</e>" +
             tail + "<j>1</j></x>",
         {"REG", "B", "F", "R", "Guest", "1"},
         "R"},
        {"white space between elements takes no position",
         "<x type=\"IssueCard\">\r\n  <a/>\r\n  <b>REG</b>\n\t<c>B</c> <d>F</d> <e>R</e> <f2>Guest</f2>" +
             tail + "\n<j>0</j>\n</x>",
         {"REG", "B", "F", "R", "Guest", "0"},
         "R"},
        {"a comment takes position 1",
         "<x type=\"IssueCard\"><a/><!--REG--><c>B</c><d>F</d><e>R</e><f2>Guest</f2>" + tail + "<j>1</j></x>",
         {"REG", "B", "F", "R", "Guest", "1"},
         "R"},
        {"a comment before the register id shifts every operand",
         "<x type=\"IssueCard\"><a/><!--c--><b>REG</b><c>B</c><d>F</d><e>R</e>"
         "<f>2024-03-05</f><g>14:00:00</g><h>2024-03-07</h><i>12:00:00</i><j>True</j></x>",
         {"c", "REG", "B", "F", "R", "1"},
         "F"},
        {"text between elements takes a position",
         "<x type=\"IssueCard\"><a/>REG<c>B</c><d>F</d><e>R</e><f2>Guest</f2>" + tail + "<j>0</j></x>",
         {"REG", "B", "F", "R", "Guest", "0"},
         "R"},
        {"a CDATA section takes a position, the root's own text none, children after 10 are ignored",
         "<x type=\"IssueCard\">lead<a/><b>REG</b><c>B</c><d>F</d><e>R</e><![CDATA[<Guest>]]>" + tail +
             "<j>1</j><k>junk</k><!--more--></x>",
         {"REG", "B", "F", "R", "<Guest>", "1"},
         "R"},
        {"references decoded, blanks kept",
         "<x type=\"IssueCard\"><a/><b> R&amp;1 </b><c>B</c><d>F</d><e>R&#65;</e><f2>" + Utf8(u"李四") +
             "</f2>" + tail + "<j>0</j></x>",
         {" R&1 ", "B", "F", "RA", A(u"李四"), "0"},
         "RA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Prepare("");
        // The empty simulator section gives card number 1 and success.
        EXPECT_EQ(Send(c.Request), Reply("200", u"发卡成功", 1));
        std::vector<std::string> card = WrittenCard();
        EXPECT_EQ((std::vector<std::string>{card[1], card[2], card[3], card[4], card[5], card[10]}),
                  c.Written);
        // Entry 1 after the request names the room by its room code, position 4, alone.
        EXPECT_EQ(EntriesAfterRequest().at(1), A(u"房间(") + c.RoomEntry + A(u")发卡成功"));
    }
}

TEST_F(DoorlockMessageHandlerUnit, CopyFlagText) {
    // True: "True" in any case exactly, or text read as a finite nonzero number (hex, decimal,
    // exponent, a leading blank, beyond 32 bits). False: everything else, including " True", nan
    // and inf.
    struct Case {
        std::string Text;
        bool Copy;
    } cases[] = {
        {"True", true},        {"true", true},   {"TRUE", true},   {"1", true},   {"-1", true},
        {"2", true},           {"0x10", true},   {"2.5", true},    {"1e3", true}, {" 1", true},
        {"99999999999", true}, {"False", false}, {"false", false}, {"0", false},  {"0.0", false},
        {"", false},           {"yes", false},   {" True", false}, {"T", false},  {"nan", false},
        {"inf", false},        {"1x", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        Prepare("");
        TIssue issue;
        issue.IsCopy = c.Text;
        Send(IssueRequest(issue));
        EXPECT_EQ(WrittenCard()[10], c.Copy ? "1" : "0");
    }
}

TEST_F(DoorlockMessageHandlerUnit, DelaysShiftTheCardAndTheRecord) {
    // DelayMinutes 30 and DelayMinutes2 60: a 14:00 check-in starts the card at 13:30, a 12:00
    // check-out ends it at 13:00; the record holds the same shifted times.
    Prepare("", false, true, 30, 60);
    EXPECT_EQ(Send(IssueRequest({})), Reply("200", u"发卡成功", 1));
    std::vector<std::string> card = WrittenCard();
    // card[6] and card[7] both carry the start, card[8] and card[9] the end.
    EXPECT_EQ(card[6], "2024-03-05 13:30:00.000");
    EXPECT_EQ(card[7], "2024-03-05 13:30:00.000");
    EXPECT_EQ(card[8], "2024-03-07 13:00:00.000");
    EXPECT_EQ(card[9], "2024-03-07 13:00:00.000");
    // The record must hold the very double AddMinutes gives, not merely the same minute.
    const core::TDateTime start = AddMinutes(At(2024, 3, 5, 14, 0), -30);
    EXPECT_TRUE(SameBits(RecordTime("LastCheckInTime"), start));
    EXPECT_TRUE(SameBits(RecordTime("CheckInTime"), start));
    EXPECT_TRUE(SameBits(RecordTime("CheckOutTime"), AddMinutes(At(2024, 3, 7, 12, 0), 60)));

    // Lenient forms: no seconds, one-digit parts, no time at all (midnight), milliseconds.
    struct Case {
        std::string Date, Time, Start;
    } forms[] = {
        {"2024-03-05", "14:00", "2024-03-05 13:30:00.000"},
        {"2024-3-5", "9:5:7", "2024-03-05 08:35:07.000"},
        {"2024-03-05", "", "2024-03-04 23:30:00.000"},
        {"2024-03-05", "14:00:00.250", "2024-03-05 13:30:00.250"},
        {" 2024-03-05", "14:00 ", "2024-03-05 13:30:00.000"},
    };
    for (const Case& form : forms) {
        SCOPED_TRACE(form.Date + "|" + form.Time);
        Prepare("", false, false, 30, 60);
        TIssue issue;
        issue.CheckInDate = form.Date;
        issue.CheckInTime = form.Time;
        EXPECT_EQ(Send(IssueRequest(issue)), Reply("200", u"发卡成功", 1));
        EXPECT_EQ(WrittenCard()[6], form.Start);
    }
}

TEST_F(DoorlockMessageHandlerUnit, StartTimeFollowsTheLocalDatabaseAndTheCopyFlag) {
    // A day count whose fraction is not a whole minute, so SameBits tells it apart from any
    // computed time.
    const core::TDateTime stored = 45300.123456789; // a room's earlier start time
    const core::TDateTime shiftedCheckIn = AddMinutes(At(2024, 3, 5, 14, 0), -30);
    enum TStart { CheckIn, Stored, NowLessDelay };
    struct Case {
        const char* Name;
        bool Native, Copy, RoomStored, Issued;
        TStart Start;
        bool RoomHoldsStart; // afterwards T_Room's time is the card's start (else: as before)
        // Only with the local database on does the start leave the shifted check-in. A new card
        // starts at now less DelayMinutes and updates the room only when issued. A copy takes the
        // room's stored time, and a first copy adds the room with its start even when writing
        // fails.
        bool NewRoomEntry;
    } cases[] = {
        {"off, new card", false, false, true, true, CheckIn, false, false},
        {"off, copy", false, true, true, true, CheckIn, false, false},
        {"on, new card", true, false, true, true, NowLessDelay, true, false},
        {"on, new card for a new room", true, false, false, true, NowLessDelay, true, true},
        {"on, failed new card leaves the room alone", true, false, true, false, NowLessDelay, false, false},
        {"on, copy gets the stored time", true, true, true, true, Stored, true, false},
        {"on, first copy adds the room", true, true, false, true, NowLessDelay, true, true},
        {"on, failed first copy still adds the room", true, true, false, false, NowLessDelay, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Result=1 makes the simulator succeed and Result=0 makes it fail; DelayMinutes is 30 and
        // DelayMinutes2 is 0.
        Prepare(c.Issued ? "Result=1" : "Result=0", c.Native, true, 30, 0);
        if (c.RoomStored)
            Store.AddRoom("000101", stored);
        // Removes any entries AddRoom logged, so only the request's own new-room entry is counted
        // below.
        std::remove(Log.FileName.c_str());
        TIssue issue;
        issue.IsCopy = c.Copy ? "1" : "0";
        // Now is read on both sides of the request, so a start of now less 30 minutes must fall
        // between the two shifted readings.
        const core::TDateTime before = core::Now();
        Send(IssueRequest(issue));
        const core::TDateTime after = core::Now();

        const core::TDateTime start = RecordTime("LastCheckInTime");
        switch (c.Start) {
        case CheckIn:
            EXPECT_TRUE(SameBits(start, shiftedCheckIn)) << TraceTime(start);
            break;
        case Stored:
            EXPECT_TRUE(SameBits(start, stored)) << TraceTime(start);
            break;
        case NowLessDelay:
            EXPECT_GE(start, AddMinutes(before, -30));
            EXPECT_LE(start, AddMinutes(after, -30));
            break;
        }
        // The card was written with exactly the start the record holds.
        EXPECT_EQ(WrittenCard()[6], TraceTime(start));
        // CheckInTime always holds the shifted check-in, whatever the start was.
        EXPECT_TRUE(SameBits(RecordTime("CheckInTime"), shiftedCheckIn));

        std::vector<double> room = RoomTimes("000101");
        if (c.RoomHoldsStart) {
            ASSERT_EQ(room.size(), 1u);
            EXPECT_TRUE(SameBits(room[0], start));
        } else if (c.RoomStored) {
            ASSERT_EQ(room.size(), 1u);
            EXPECT_TRUE(SameBits(room[0], stored));
        } else {
            EXPECT_TRUE(room.empty());
        }
        std::vector<std::string> entries = Entries();
        EXPECT_EQ(std::count(entries.begin(), entries.end(), A(u"新建房间") + "000101"),
                  c.NewRoomEntry ? 1 : 0);
    }
}

TEST_F(DoorlockMessageHandlerUnit, FirstCopyStoresTheRoomWithTheCardsStartAfterTheCardIsWritten) {
    // Delays are zero, so the start is plain now.
    Prepare("", true, true, 0, 0);
    TIssue issue;
    issue.IsCopy = "True";
    EXPECT_EQ(Send(IssueRequest(issue)), Reply("200", u"发卡成功", 1));
    // One transaction: the room the copy created holds the start its card got, and the room's entry
    // follows the commit, after the card was written.
    const std::vector<double> room = RoomTimes("000101");
    ASSERT_EQ(room.size(), 1u);
    EXPECT_EQ(WrittenCard()[6], TraceTime(room[0]));
    EXPECT_TRUE(SameBits(RecordTime("LastCheckInTime"), room[0]));
    // The new-room entry comes before the room's success entry.
    EXPECT_EQ(EntriesAfterRequest(),
              (std::vector<std::string>{Executing, A(u"新建房间000101"), A(u"房间(01)发卡成功"), Done}));
}

TEST_F(DoorlockMessageHandlerUnit, IssueRecordFollowsSaveDoorlockRecordWhateverTheResult) {
    struct Case {
        const char* Name;
        std::string Simulator;
        bool Save;
        std::optional<std::string> Reply;
        std::vector<std::vector<std::string>> Records;
    } cases[] = {
        {"issued, saved",
         "CardNo=-4711",
         true,
         Reply("200", u"发卡成功", -4711),
         {{"R1", "-4711", "000101", "1", "0", Utf8(u"张三")}}},
        {"failed, saved with the full room number",
         "Result=0\r\nCardNo=55",
         true,
         Reply("500", u"发卡失败", 55),
         {{"R1", "55", "000101", "1", "0", Utf8(u"张三")}}},
        {"issued, not saved", "CardNo=8", false, Reply("200", u"发卡成功", 8), {}},
        {"failed, not saved", "Result=0", false, Reply("500", u"发卡失败", 1), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Prepare(c.Simulator, false, c.Save);
        EXPECT_EQ(Send(IssueRequest({})), c.Reply);
        EXPECT_EQ(Records(), c.Records);
    }
}

TEST_F(DoorlockMessageHandlerUnit, EmptyDeviceSlotFailsEveryTypeButKeepsTheRecords) {
    Prepare("", true, true);
    // No device: every type fails with card number 0, and nothing reaches the trace.
    TDoorlockMessageHandler handler(Log, TCardIssuer(Options, &Store, nullptr));
    TIssue copy;
    copy.IsCopy = "1";
    EXPECT_EQ(Send(handler, IssueRequest(copy)), Reply("500", u"发卡失败", 0));
    // The record is still saved, with card number 0 and the copy flag set.
    EXPECT_EQ(Records(),
              (std::vector<std::vector<std::string>>{{"R1", "0", "000101", "1", "1", Utf8(u"张三")}}));
    EXPECT_EQ(RoomTimes("000101").size(), 1u); // the first copy still added the room
    EXPECT_EQ(Send(handler, "<r type=\"ReadCard\"/>"), Reply("500", u"读卡失败", 0));
    EXPECT_EQ(Send(handler, "<r type=\"EraseCard\"/>"), Reply("500", u"注销卡失败 ", 0));
    EXPECT_TRUE(Trace().empty());
}

TEST_F(DoorlockMessageHandlerUnit, WithoutAStoreCardsAreStillIssuedAndNothingIsKept) {
    Prepare("CardNo=21", true, true, 30, 0);
    // Calls the issuer directly with no store; no handler is involved, so nothing is logged.
    const TCardIssuer issuer(Options, nullptr, &Device);
    // Fields follow the request's order; the last one, true, marks a copy.
    TCardOrder order{"R1", "00", "01", "01", A(u"张三"), At(2024, 3, 5, 14, 0), At(2024, 3, 7, 12, 0), true};
    std::int64_t cardNo = 0;
    const core::TDateTime before = core::Now();
    EXPECT_TRUE(issuer.IssueGuestCard(order, cardNo));
    const core::TDateTime after = core::Now();
    EXPECT_EQ(cardNo, 21);
    // A copy without a stored time starts now, less the delay, like a new card.
    const std::vector<std::string> card = WrittenCard();
    EXPECT_GE(card[6], TraceTime(AddMinutes(before, -30)));
    EXPECT_LE(card[6], TraceTime(AddMinutes(after, -30)));
    // DelayMinutes2 is 0, so the end stays at the check-out.
    EXPECT_EQ(card[8], "2024-03-07 12:00:00.000");
    EXPECT_TRUE(Records().empty());
    EXPECT_TRUE(TRawDatabase(DatabasePath).Rows("select * from T_Room").empty());
    EXPECT_TRUE(Entries().empty());
}

TEST_F(DoorlockMessageHandlerUnit, AStoreThatCannotBeginFailsTheIssueWithoutCallingTheEncoder) {
    // A card the store cannot keep would lock the guest out at the next copy: no card, a failure.
    Prepare("CardNo=12", true, true);
    TDoorlockRecordManager missing(Log);
    // Opening a file that does not exist leaves a store whose transactions cannot begin.
    missing.Open(Dir.File("Missing.mdb"));
    // Clears the entries the failed open logged, so only the request's entries remain.
    std::remove(Log.FileName.c_str());
    TDoorlockMessageHandler handler(Log, TCardIssuer(Options, &missing, &Device));
    EXPECT_EQ(Send(handler, IssueRequest({})), Reply("500", u"发卡失败", 0));
    EXPECT_TRUE(Trace().empty());
    // The store's error text is logged between Executing and the failure entry, and the device is
    // never called.
    EXPECT_EQ(EntriesAfterRequest(), (std::vector<std::string>{Executing, "unable to open database file",
                                                               A(u"房间(01)发卡失败"), Done}));
    // With neither option the store plays no part.
    Prepare("CardNo=12", false, false);
    EXPECT_EQ(Send(handler, IssueRequest({})), Reply("200", u"发卡成功", 12));
}

TEST_F(DoorlockMessageHandlerUnit, RoomNumbersWithSqlPunctuationAreStoredLiterally) {
    Prepare("", true, true);
    TIssue issue;
    issue.BuildingCode = "0'";
    issue.FloorCode = ";--";
    // &apos; decodes to a quote.
    issue.RoomCode = "01&apos;); drop table T_Room; --";
    EXPECT_EQ(Send(IssueRequest(issue)), Reply("200", u"发卡成功", 1));
    // The room number joins building, floor and decoded room code verbatim.
    const std::string room = "0';--01'); drop table T_Room; --";
    EXPECT_EQ(TRawDatabase(DatabasePath).Rows("select RoomNo from T_Room"),
              (std::vector<std::vector<std::string>>{{room}}));
    EXPECT_EQ(Records().at(0).at(2), room);
    // The store finds the room again by that exact text, and the time it returns is positive.
    EXPECT_GT(Store.GetLastCheckInTime(room), 0.0);
}

using testsupport::TDoorlockInstallation;

TEST(DoorlockModeProgram, InitDatabaseCreatesOnceLeavesAnExistingFileAndNamesAFolderItCannotWrite) {
    testsupport::TTempDir dir;
    const std::string server = testsupport::InstallServer(dir.Dir());
    const std::string path = dir.File("Client.mdb");
    {
        // Runs the installed server with --init-database and checks its exit code, its output and
        // the two empty tables.
        testsupport::TChildProcess child(server, {"--init-database"});
        EXPECT_EQ(child.Wait(), 0);
        EXPECT_EQ(child.Output(), "Created " + path + " with tables T_Room and T_IssueCardRecord.\n");
        EXPECT_EQ(TRawDatabase(path).Rows("select count(*) from T_Room, T_IssueCardRecord")[0][0], "0");
    }
    // A row is added so that leaving the file unchanged can be checked byte for byte.
    TRawDatabase(path).Execute("insert into T_Room values('000101', 45000.5)");
    const std::string before = testsupport::ReadFileBytes(path);
    {
        testsupport::TChildProcess child(server, {"--init-database"});
        EXPECT_EQ(child.Wait(), 0);
        EXPECT_EQ(child.Output(), path + " already exists; left unchanged.\n");
        EXPECT_EQ(testsupport::ReadFileBytes(path), before);
    }
    std::remove(path.c_str());
    // Skipped where a folder cannot be made read-only here.
    if (!testsupport::MakeReadOnly(dir.Dir()))
        GTEST_SKIP() << "no read-only folders here";
    {
        testsupport::TChildProcess child(server, {"--init-database"});
        // Exit code 1, nothing on standard output, an error naming the path, and no file left
        // behind.
        EXPECT_EQ(child.Wait(), 1);
        EXPECT_EQ(child.Output(), "");
        EXPECT_NE(child.Errors().find("cannot create " + path + ": "), std::string::npos) << child.Errors();
        EXPECT_FALSE(testsupport::FileExists(path));
    }
    // Gives the folder back the write access taken above.
    testsupport::MakeWritable(dir.Dir());
}

TEST(DoorlockModeProgram, EmptyFolderIssuesACardACopyWithTheSameStartReadsAndErases) {
    // Options: saving on, local database on, DelayMinutes 30; the simulator answers every card
    // with number 1001.
    TDoorlockInstallation installation("SaveDoorlockRecord=1\r\nUseNativeDoorlockDb=1\r\nDelayMinutes=30\r\n",
                                       "CardNo=1001\r\n");
    auto child = installation.Start();
    TIssue issue;
    EXPECT_EQ(SendRequest(installation.Port, IssueRequest(issue)), Reply("200", u"发卡成功", 1001));
    issue.IsCopy = "True";
    issue.RegisterId = "R2";
    EXPECT_EQ(SendRequest(installation.Port, IssueRequest(issue)), Reply("200", u"发卡成功", 1001));
    EXPECT_EQ(SendRequest(installation.Port, "<DoorRequest type=\"ReadCard\"/>"),
              Reply("200", u"读卡成功", 1001));
    EXPECT_EQ(SendRequest(installation.Port, "<DoorRequest type=\"EraseCard\"/>"),
              Reply("200", u"注销卡成功 ", 0));
    // SIGTERM must stop the program with exit code 0.
    child->Signal(SIGTERM);
    EXPECT_EQ(child->Wait(), 0);

    auto trace = testsupport::SimulatorTrace(installation.Dir.Dir());
    ASSERT_EQ(trace.size(), 4u);
    EXPECT_EQ(trace[0][0], "WriteCard");
    EXPECT_EQ(trace[1][0], "WriteCard");
    // Index 6 is the start, so the copy starts when the first card did.
    EXPECT_EQ(trace[1][6], trace[0][6]); // the copy starts when the first card did
    EXPECT_EQ(trace[1][10], "1");
    EXPECT_EQ(trace[2], std::vector<std::string>{"ReadCard"});
    EXPECT_EQ(trace[3], std::vector<std::string>{"EraseCard"});

    TRawDatabase database(installation.Dir.File("Client.mdb"));
    // Ordered by rowid, records come back in the order the requests were sent.
    EXPECT_EQ(
        database.Rows("select RegisterId, CardNo, RoomNo, IsCopy from T_IssueCardRecord order by rowid"),
        (std::vector<std::vector<std::string>>{{"R1", "1001", "000101", "0"},
                                               {"R2", "1001", "000101", "1"}}));
    std::vector<double> room = database.Doubles("select LastCheckInTime from T_Room");
    std::vector<double> starts = database.Doubles("select LastCheckInTime from T_IssueCardRecord");
    ASSERT_EQ(room.size(), 1u);
    ASSERT_EQ(starts.size(), 2u);
    // Both records hold bit for bit the start stored for the room.
    EXPECT_TRUE(SameBits(starts[0], room[0]));
    EXPECT_TRUE(SameBits(starts[1], room[0]));

    std::vector<std::string> entries = testsupport::LogEntries(installation.LogPath());
    const std::string received = A(u"收到消息: ") + "\r\n";
    // Only the first issue creates the room; the copy finds it already stored.
    const std::vector<std::string> expected = {
        received + core::Utf8ToAnsi(IssueRequest({})),
        Executing,
        A(u"新建房间") + "000101",
        A(u"房间(01)发卡成功"),
        Done,
        received + core::Utf8ToAnsi(IssueRequest(issue)),
        Executing,
        A(u"房间(01)发卡成功"),
        Done,
        received + "<DoorRequest type=\"ReadCard\"/>",
        Executing,
        A(u"读卡成功，卡号为：1001"),
        Done,
        received + "<DoorRequest type=\"EraseCard\"/>",
        Executing,
        A(u"注销卡成功"),
        Done,
    };
    EXPECT_EQ(entries, expected); // and no error entry at start-up
}
