// Member card requests: the handler over the simulated device; the program over loopback.
#include "modes/member/MemberMessageHandlerUnit.h"

#include "core/LogFileUnit.h"
#include "core/TextCodecUnit.h"
#include "modes/member/MemberSimulatorUnit.h"
#include "support/ProcessSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <stdexcept>

using namespace member;
using testsupport::SimulatorTraceLines;

namespace {

// The reply written out independently of ResponseToXml, in UTF-8 as it leaves the program (without
// the terminator).
std::string Reply(const std::string& code, const std::string& message, const std::string& cardNo = "",
                  const std::string& expireDate = "", const std::string& guestName = "",
                  const std::string& score = "", const std::string& password = "") {
    // Every optional field defaults to empty, so Reply("500", msg) yields a reply whose card
    // elements are all present but empty. RequestID is always empty, and Password comes last even
    // though it comes fifth in the response object.
    return "<DoorResponse><RequestID></RequestID><ResultCode>" + code + "</ResultCode><ResultMessage>" +
           message + "</ResultMessage><CardNo>" + cardNo + "</CardNo><ExpireDate>" + expireDate +
           "</ExpireDate><GuestName>" + guestName + "</GuestName><Score>" + score + "</Score><Password>" +
           password + "</Password></DoorResponse>";
}

// The type attribute picks the operation. Tests override it to probe how the handler matches the
// type.
std::string Write(const std::string& children, const std::string& type = "WriteMemberCard") {
    return "<Request type=\"" + type + "\">" + children + "</Request>";
}

// Same shape as Write; only the default type differs.
std::string Read(const std::string& children, const std::string& type = "ReadMemberCard") {
    return "<Request type=\"" + type + "\">" + children + "</Request>";
}

// Expected trace lines are written in UTF-8 in the tables, but the simulator's trace is compared
// in the ANSI code page, so they are converted before comparing.
std::vector<std::string> ToAnsi(const std::vector<std::string>& utf8) {
    std::vector<std::string> out;
    for (const std::string& text : utf8)
        out.push_back(core::Utf8ToAnsi(text));
    return out;
}

// Fixture: a temporary folder holds the log, the simulator's ini and its trace. Handler drives the
// built-in Device. LoadedDevice and LoadedHandler are filled only by LoadedSimulatorServer.
class MemberMessageHandler : public ::testing::Test {
protected:
    struct TResult {
        // An empty string also stands for a reply that really is empty; the tables never need to
        // tell the two apart.
        std::string Reply; // UTF-8; empty: none
        std::vector<std::string> Trace;
        std::vector<std::string> Log;
    };

    // One request with fresh trace and log files, as the listener hands it over (decoded to code page
    // 936); `ini` is the simulator's settings (UTF-8). An exception means no reply.
    TResult Exchange(const std::string& request, const std::string& ini = "") {
        return Exchange(Handler, request, ini);
    }
    TResult Exchange(TMemberMessageHandler& handler, const std::string& request,
                     const std::string& ini = "") {
        return Record(ini, [&] {
            core::TReply reply;
            try {
                // The exception is swallowed so that a table row can expect "no reply" as an empty
                // Reply, while the trace and log are still collected.
                reply = handler.HandleMessage(core::Utf8ToAnsi(request));
            } catch (const std::exception&) {
            }
            return reply ? core::AnsiToUtf8(*reply) : "";
        });
    }
    // The same over loopback to `server`.
    TResult Exchange(const testsupport::TTestServer& server, const std::string& request,
                     const std::string& ini) {
        return Record(ini, [&] {
            // Over loopback the request is sent with a NUL terminator. The reply's trailing NUL is
            // removed so both paths can be checked against the same expected text.
            std::string bytes = server.Exchange(request + '\0').Bytes;
            if (!bytes.empty() && bytes.back() == '\0')
                bytes.pop_back();
            return bytes;
        });
    }
    // The old trace and log are deleted and the ini rewritten before `send` runs. Trace and log
    // are read only afterwards, so a result holds exactly what one request produced.
    template <class F> TResult Record(const std::string& ini, F send) {
        std::remove(Dir.File("DeviceSimulator.log").c_str());
        std::remove(LogFile.FileName.c_str());
        testsupport::WriteFileBytes(Dir.File("DeviceSimulator.ini"), core::Utf8ToAnsi(ini));
        std::string reply = send();
        return {reply, SimulatorTraceLines(Dir.Dir()), testsupport::LogEntries(LogFile.FileName)};
    }

    /// A server whose device is the simulator loaded as a driver library; null when the build has none.
    std::unique_ptr<testsupport::TTestServer> LoadedSimulatorServer() {
        // The macro is empty when the build has no simulator library, and callers then skip the
        // loopback pass.
        const std::string library = TOLVANE_MEMBER_SIMULATOR_DRIVER;
        if (library.empty())
            return nullptr;
        std::string reason;
        // The loaded driver is given the same folder, so it reads the ini that Record writes and
        // traces where Record looks.
        LoadedDevice = LoadMemberDriver(library, Dir.Dir(), LogFile, 0, reason);
        EXPECT_TRUE(LoadedDevice) << reason;
        // The handler and device are kept as fixture members because the server's lambda holds
        // only a raw pointer to the handler.
        LoadedHandler = std::make_unique<TMemberMessageHandler>(LogFile, LoadedDevice.get());
        return std::make_unique<testsupport::TTestServer>(
            [handler = LoadedHandler.get()](const std::string& request) {
                return handler->HandleMessage(request);
            });
    }

    // Declaration order matters: Dir is built before the members that use its paths and destroyed
    // after them. LoadedHandler is destroyed before LoadedDevice, which it points to.
    testsupport::TTempDir Dir;
    core::TLogFile LogFile{Dir.File("test.LOG")};
    TMemberSimulator Device{Dir.Dir()};
    TMemberMessageHandler Handler{LogFile, &Device};
    std::unique_ptr<TDriverMember> LoadedDevice;
    std::unique_ptr<TMemberMessageHandler> LoadedHandler;
};

} // namespace

TEST_F(MemberMessageHandler, AnswersWriteAndReadRequests) {
    // Positions, not names, carry meaning: the first child is skipped, the second is the card
    // number, and the third to fifth are passed through. An optional sixth child is the card type,
    // which becomes -1 when it is missing or "abc".
    const std::string five = "<a>x</a><b>8001</b><c>a</c><d>b</d><e>c</e>";
    // The reply filters the card number, so "12-34 ab" comes back as "1234ab". The other fields
    // come back unchanged.
    const std::string card = "[Member]\nCardNo=12-34 ab\nPassword=pw\nExpireDate=2030-12-31\nGuestName=张三\n"
                             "Score=100\n";
    struct TCase {
        const char* Name;
        std::string Request; // UTF-8
        std::string Ini;
        std::string Reply; // empty: none
        std::vector<std::string> Trace;
        // Two log entries are possible: the received request always, then a result line only when
        // a card operation ran.
        std::string Logged; // the entry after the request's; empty: none
    } cases[] = {
        {"write, five children",
         Write(five),
         "",
         Reply("200", "写卡成功", "8001"),
         {"WriteCard\t8001\ta\tb\tc\t-1"},
         "写卡成功,卡号为:8001"},
        {"write, card type 11",
         Write(five + "<f>11</f>"),
         "",
         Reply("200", "写卡成功", "8001"),
         {"WriteCard\t8001\ta\tb\tc\t11"},
         "写卡成功,卡号为:8001"},
        {"write, card type not an integer",
         Write(five + "<f>abc</f>"),
         "",
         Reply("200", "写卡成功", "8001"),
         {"WriteCard\t8001\ta\tb\tc\t-1"},
         "写卡成功,卡号为:8001"},
        {"write, seventh child not read",
         Write(five + "<f>$B</f><g>x</g>"),
         "",
         Reply("200", "写卡成功", "8001"),
         {"WriteCard\t8001\ta\tb\tc\t11"},
         "写卡成功,卡号为:8001"},
        {"write fails",
         Write(five),
         "[Member]\nResult=0\n",
         Reply("500", "写卡失败", "8001"),
         {"WriteCard\t8001\ta\tb\tc\t-1"},
         "写卡失败,卡号为:8001"},
        {"write, Chinese operands",
         Write("<a/><b>会员8001</b><c>张三</c><d> </d><e> e </e>"),
         "",
         Reply("200", "写卡成功", "会员8001"),
         {"WriteCard\t会员8001\t张三\t\t e \t-1"},
         "写卡成功,卡号为:会员8001"},
        {"write, a comment shifts the positions",
         Write("<a>x</a><!--c--><b>8001</b><c>a</c><d>b</d>"),
         "",
         Reply("200", "写卡成功", "c"),
         {"WriteCard\tc\t8001\ta\tb\t-1"},
         "写卡成功,卡号为:c"},
        {"write, four children", Write("<a>x</a><b>8001</b><c>a</c><d>b</d>"), "", "", {}, ""},
        {"read, flag 1",
         Read("<a/><f>1</f>"),
         card,
         Reply("200", "读卡成功", "1234ab", "2030-12-31", "张三", "100", "pw"),
         {"ReadCard\t1\t-1"},
         "读卡成功，卡号为：1234ab"},
        {"read, flag 0 and card type 11",
         Read("<a/><f>0</f><t>11</t><x>y</x>"),
         card,
         Reply("200", "读卡成功", "1234ab", "2030-12-31", "张三", "100", "pw"),
         {"ReadCard\t0\t11"},
         "读卡成功，卡号为：1234ab"},
        {"read, flag 2",
         Read("<a/><f>2</f><t>no</t>"),
         card,
         Reply("200", "读卡成功", "1234ab", "2030-12-31", "张三", "100", "pw"),
         {"ReadCard\t0\t-1"},
         "读卡成功，卡号为：1234ab"},
        {"read, flag 1 in hexadecimal",
         Read("<a/><f>0x01</f>"),
         "",
         Reply("200", "读卡成功"),
         {"ReadCard\t1\t-1"},
         "读卡成功，卡号为："},
        {"read, card number filtered byte by byte",
         Read("<a/><f>1</f>"),
         "[Member]\nCardNo=张三12-34 丄9\n",
         Reply("200", "读卡成功", "1234A9"),
         {"ReadCard\t1\t-1"},
         "读卡成功，卡号为：1234A9"},
        {"read, texts the device leaves null",
         Read("<a/><f>1</f>"),
         "[Member]\nResult=1\n",
         Reply("200", "读卡成功"),
         {"ReadCard\t1\t-1"},
         "读卡成功，卡号为："},
        {"read fails",
         Read("<a/><f>1</f>"),
         "[Member]\nResult=0\n" + card.substr(9),
         Reply("500", "读卡失败"),
         {"ReadCard\t1\t-1"},
         "读卡失败"},
        {"read, flag not an integer", Read("<a/><f>one</f>"), card, "", {}, ""},
        {"read, flag with a trailing blank", Read("<a/><f>1 </f>"), card, "", {}, ""},
        {"read, no second child", Read("<a>1</a>"), card, "", {}, ""},
        {"blanks around the type",
         Read("<a/><f>1</f>", " \tReadMemberCard\r\n "),
         "",
         Reply("200", "读卡成功"),
         {"ReadCard\t1\t-1"},
         "读卡成功，卡号为："},
        {"type in lower case", Read("<a/><f>1</f>", "readmembercard"), "", "", {}, ""},
        {"type attribute name in upper case",
         "<r TYPE=\"ReadMemberCard\"><a/><f>0</f></r>",
         "",
         Reply("200", "读卡成功"),
         {"ReadCard\t0\t-1"},
         "读卡成功，卡号为："},
        {"type missing", "<Request><a/><f>1</f></Request>", "", "", {}, ""},
        {"other type", Read("<a/><f>1</f>", "IssueCard"), "", "", {}, ""},
        {"two top-level elements",
         Read("<a/><f>1</f>") + Write(five),
         "",
         Reply("200", "读卡成功"),
         {"ReadCard\t1\t-1"},
         "读卡成功，卡号为："},
        {"empty request", "", "", "", {}, ""},
        {"not XML", "hello", "", "", {}, ""},
        {"ill-formed XML", Write(five).substr(0, 40), "", "", {}, ""},
        {"not UTF-8", "<r type=\"WriteMemberCard\">\xD6\xD0</r>", "", "", {}, ""},
    };
    // Once with the built-in simulator, once over loopback with the simulator loaded as a library.
    const std::unique_ptr<testsupport::TTestServer> loaded = LoadedSimulatorServer();
    // A null entry means the fixture's handler is called directly, and the optional second entry
    // runs every row again over loopback.
    std::vector<const testsupport::TTestServer*> servers = {nullptr}; // null: the handler itself
    if (loaded)
        servers.push_back(loaded.get());
    for (const testsupport::TTestServer* server : servers)
        for (const TCase& c : cases) {
            SCOPED_TRACE(std::string(server ? "simulator library: " : "built-in simulator: ") + c.Name);
            TResult result = server ? Exchange(*server, c.Request, c.Ini) : Exchange(c.Request, c.Ini);
            EXPECT_EQ(result.Reply, c.Reply);
            EXPECT_EQ(result.Trace, ToAnsi(c.Trace));
            // Every request, even a rejected one, first logs a "message received" entry holding
            // the request as the handler decodes it, converted to ANSI.
            std::vector<std::string> log = {core::Ansi(u"收到消息: ") + "\r\n" +
                                            core::Utf16ToAnsi(core::DecodeRequest(c.Request))};
            // Rows that never reach the device (malformed requests, an unknown or missing type)
            // expect only that first entry.
            if (!c.Logged.empty())
                log.push_back(core::Utf8ToAnsi(c.Logged));
            EXPECT_EQ(result.Log, log);
        }
    // The handler keeps nothing from one request to the next: it serves on.
    EXPECT_EQ(Exchange(Write(five)).Reply, Reply("200", "写卡成功", "8001"));
}

// Device texts are entity-escaped in the reply and never unescaped, so a Score of "&amp;" becomes
// "&amp;amp;". The card number loses '&' to its filter, so "8&9" becomes "89".
TEST_F(MemberMessageHandler, EscapesMarkupInReplyFields) {
    // Card contents cannot add elements to the reply or break it.
    TResult read = Exchange(Read("<a/><f>1</f>"), "[Member]\nCardNo=8&9\nGuestName=A&B</GuestName><x>\n"
                                                  "Password=<p>\nScore=&amp;\n");
    EXPECT_EQ(read.Reply, Reply("200", "读卡成功", "89", "", "A&amp;B&lt;/GuestName&gt;&lt;x&gt;",
                                "&amp;amp;", "&lt;p&gt;"));
    // The escaped card number in the request is unescaped by the parser. The device and the log
    // get "<8&1>" raw, and the reply escapes it again.
    TResult write = Exchange(Write("<a/><b>&lt;8&amp;1&gt;</b><c/><d/><e/>"));
    EXPECT_EQ(write.Reply, Reply("200", "写卡成功", "&lt;8&amp;1&gt;"));
    EXPECT_EQ(write.Trace, std::vector<std::string>{"WriteCard\t<8&1>\t\t\t\t-1"});
    EXPECT_EQ(write.Log.back(), core::Ansi(u"写卡成功,卡号为:") + "<8&1>");
}

TEST_F(MemberMessageHandler, WithoutADeviceEveryCardOperationFails) {
    // With a null device the handler still parses the request and answers, but with the failure
    // code for each operation.
    TMemberMessageHandler handler(LogFile, nullptr);
    EXPECT_EQ(Exchange(handler, Write("<a/><b>8001</b><c/><d/><e/>")).Reply,
              Reply("500", "写卡失败", "8001"));
    EXPECT_EQ(Exchange(handler, Read("<a/><f>1</f>")).Reply, Reply("500", "读卡失败"));
    // The request is still read first: a malformed one gets no reply.
    EXPECT_THROW(handler.HandleMessage(Read("<a/><f>x</f>")), std::exception);
    // No trace file appears because the simulator was never called.
    EXPECT_TRUE(SimulatorTraceLines(Dir.Dir()).empty());
}

TEST_F(MemberMessageHandler, ADeviceErrorEndsTheExchangeWithoutReply) {
    class TFailingDevice : public TBaseMember {
    public:
        void Configure() override {}
        void OpenPort() override {}
        void ClosePort() override {}
        void Beep() override {}
        bool WriteCard(const std::string&, const std::string&, const std::string&, const std::string&,
                       std::int32_t) override {
            // Both card calls throw so that the test can show a device error leaves the handler
            // without a reply.
            throw std::runtime_error("port gone");
        }
        bool ReadCard(bool, std::string&, std::string&, std::string&, std::string&, std::string&,
                      std::int32_t) override {
            throw std::runtime_error("port gone");
        }
    } failing;
    TMemberMessageHandler handler(LogFile, &failing);
    // The log is cleared so that the count below covers only this request.
    std::remove(LogFile.FileName.c_str());
    EXPECT_THROW(handler.HandleMessage(Write("<a/><b>8001</b><c/><d/><e/>")), std::runtime_error);
    // The request entry is written before the device call, and the result entry never is.
    EXPECT_EQ(testsupport::LogEntries(LogFile.FileName).size(), 1u); // the request's entry only
    EXPECT_THROW(handler.HandleMessage(Read("<a/><f>1</f>")), std::runtime_error);
    // A different handler with a working device still answers; the throws above leave no state
    // behind.
    EXPECT_EQ(Exchange(Read("<a/><f>1</f>")).Reply, Reply("200", "读卡成功"));
}

TEST(MemberResponse, FieldsInReplyOrderWithPasswordLast) {
    TResponse response;
    EXPECT_EQ(ResponseToXml(response),
              "<DoorResponse><RequestID></RequestID><ResultCode></ResultCode>"
              "<ResultMessage></ResultMessage><CardNo></CardNo><ExpireDate></ExpireDate>"
              "<GuestName></GuestName><Score></Score><Password></Password></DoorResponse>");
    // Brace order gives the member order: RequestID, ResultCode, ResultMessage, CardNo, Password,
    // ExpireDate, GuestName, Score. The XML then moves Password to the end.
    response = {"1", "2", "3", "4", "5", "6", "7", "8"};
    EXPECT_EQ(ResponseToXml(response),
              "<DoorResponse><RequestID>1</RequestID><ResultCode>2</ResultCode>"
              "<ResultMessage>3</ResultMessage><CardNo>4</CardNo><ExpireDate>6</ExpireDate>"
              "<GuestName>7</GuestName><Score>8</Score><Password>5</Password></DoorResponse>");
}

TEST(MemberProgram, HeadlessWithTheSimulatorAnswersFromAnEmptyFolder) {
    testsupport::TTempDir dir;
    const std::uint16_t port = testsupport::FreePort();
    // Runs the whole program from a fresh folder that holds only the installed server, its options
    // and the simulator's ini.
    const std::string server = testsupport::InstallServer(dir.Dir());
    testsupport::WriteFileBytes(dir.File("Option.ini"),
                                "[SysOption]\r\nMemberPortNo=" + std::to_string(port) + "\r\n");
    testsupport::WriteFileBytes(dir.File("DeviceSimulator.ini"), "[Member]\r\nCardNo=8001\r\n");
    testsupport::TChildProcess child(server, {"--headless", "--mode", "member", "--device", "simulator"});
    // ASSERT, because nothing can be exchanged if the port never opens; the child's error output
    // explains why.
    ASSERT_TRUE(testsupport::WaitForPort(port)) << child.Errors();
    // Over the wire the request and reply both end with a NUL.
    EXPECT_EQ(testsupport::Exchange(port, Write("<a/><b>8001</b><c>a</c><d>b</d><e>c</e>") + '\0').Bytes,
              Reply("200", "写卡成功", "8001") + '\0');
    EXPECT_EQ(testsupport::Exchange(port, Read("<a/><f>1</f>") + '\0').Bytes,
              Reply("200", "读卡成功", "8001") + '\0');
    child.Signal(SIGTERM);
    // SIGTERM must end the program with exit code 0.
    EXPECT_EQ(child.Wait(), 0);
    // The trace is read after the process has exited, so both calls' lines are complete.
    EXPECT_EQ(SimulatorTraceLines(dir.Dir()),
              (std::vector<std::string>{"WriteCard\t8001\ta\tb\tc\t-1", "ReadCard\t1\t-1"}));
}
