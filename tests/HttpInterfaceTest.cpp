// The HTTP interface over loopback with a real client: each mode's JSON operations through the mode's
// handler and simulated device, the XML as it stands, refused input and origins, and the start error.
#include "core/HttpServerUnit.h"
#include "core/TextCodecUnit.h"
#include "program/InterfaceHostUnit.h"
#include "program/ModeTableUnit.h"
#include "program/ProgramUnit.h"
#include "program/ServicesUnit.h"
#include "support/ProcessSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <csignal>
#include <cstdlib>
#include <map>

using namespace testsupport;

namespace {

using THeaders = std::map<std::string, std::string>;

/// A mode's host with its simulated device, the HTTP interface on a free port beside the listener.
class THttpRun {
public:
    // Sets the mode's TCP port and the HTTP port to free ports, creates the device, then starts
    // the host. The police mode loads the reader simulator library and points it at the temporary
    // folder through an environment variable; the other modes choose the simulator.
    explicit THttpRun(const char* modeName, const std::string& allowedOrigins = "") {
        const program::TModeDescriptor& mode = *program::FindMode(modeName);
        // PortNo is a pointer to the mode's port member in the options, applied with ->*, so one
        // line sets whichever port the mode listens on.
        Services->Options.get()->*mode.PortNo = FreePort();
        Services->Options->HttpPortNo = FreePort();
        Services->Options->HttpAllowedOrigins = allowedOrigins;
        program::TDeviceChoice choice;
        if (std::string(modeName) == "police") {
            // Overwrite is 1, so any value left from an earlier run is replaced; the destructor
            // removes it again.
            setenv("TOLVANE_SIMULATOR_DIR", Dir.Dir().c_str(), 1);
            choice.ReaderLibrary = TOLVANE_READER_SIMULATOR;
        } else {
            choice.Simulator = true;
        }
        // The device goes into Services before the host is built around those same services.
        Services->Device = mode.CreateDevice(choice, *Services);
        Host = std::make_unique<program::TInterfaceHost>(
            mode, Services, [this](const std::u16string& line) { Memo.push_back(line); });
        // A start error is kept rather than asserted, so each test checks it itself, and the
        // port-in-use test can read its text.
        Error = Host->StartServer();
    }
    // The server stops before the environment variable is removed.
    ~THttpRun() {
        Host->StopServer();
        unsetenv("TOLVANE_SIMULATOR_DIR");
    }

    // A new client is made for each request. Content-Type is set only when there is a body, so
    // empty-body cases arrive without one.
    httplib::Result Send(const std::string& method, const std::string& path, const std::string& body = "",
                         const THeaders& headers = {}) {
        httplib::Client client("127.0.0.1", Host->HttpPort());
        httplib::Request request;
        request.method = method;
        request.path = path;
        request.body = body;
        for (const auto& [name, value] : headers)
            request.set_header(name, value);
        if (!body.empty())
            request.set_header("Content-Type", "application/json");
        return client.send(request);
    }
    // The address the server itself is reached at, used as an Origin that must be accepted without
    // being listed.
    std::string OwnOrigin() const { return "http://127.0.0.1:" + std::to_string(Host->HttpPort()); }
    std::vector<std::string> Trace() const { return SimulatorTraceLines(Dir.Dir()); }
    std::vector<std::string> Log() const { return LogEntries(Services->Log->FileName); }
    // Written in the code page after the host has started; the operation tests show the next
    // device call reads these values.
    void Simulator(const std::u16string& ini) {
        WriteFileBytes(Dir.File("DeviceSimulator.ini"), core::Ansi(ini));
    }

    // Declared before Services because members are initialised in declaration order, and Services
    // is built from Dir.Dir().
    TTempDir Dir;
    std::shared_ptr<program::TServices> Services = TestServices(Dir.Dir());
    std::unique_ptr<program::TInterfaceHost> Host;
    std::vector<std::u16string> Memo;
    std::optional<std::string> Error;
};

// The guest name ends with a character outside the code page, which reaches the device as "?". The
// refusal cases edit copies of this body one field at a time.
const std::string IssueBody = std::string(R"({"registerId":"R1","building":"01","floor":"02","room":"0203",)"
                                          R"("guestName":"张三😀","checkIn":"2026-12-16 14:00:00",)"
                                          R"("checkOut":"2026-12-18 12:00:00","copy":false})");

} // namespace

TEST(HttpInterface, EachOperationOfEachModeAnswersTheTcpRepliesValuesThroughTheDevice) {
    // Birth 19850612 comes back as 1985-06-12, and <A&B> stays unescaped. A failed police read is
    // {"ok":false} and ignores the body. An erase failure answers 500 with its message as it
    // stands, trailing space included. Missing member fields reach the device as empty strings,
    // and a read without a body passes flag 0.
    struct Case {
        const char* Mode;
        std::u16string Simulator;
        std::string Path;
        std::string Body;
        std::string Json;               // the reply
        std::vector<std::string> Trace; // the device calls, after the simulator's own start
    } cases[] = {
        {"police",
         u"[IdCardReader]\r\nReadResult=1\r\nName=王晓梅\r\nSex=女\r\nNation=汉\r\nBirth=19850612\r\n"
         u"IdNo=990101198506120021\r\nAddress=示例路8号<A&B>\r\n",
         "/api/police/read",
         "",
         std::string(R"({"ok":true,"guest":{"RoomNo":"","EnterTime":"","IdCardTypeID":"11",)"
                     R"("IdCardNo":"990101198506120021","Name":"王晓梅","Nationality":"汉","GenderID":"1",)"
                     R"("SalutationID":"2","CountryCode":"","ProvinceCode":"","Address":"示例路8号<A&B>",)"
                     R"("Birthday":"1985-06-12"}})"),
         {"InitComm\t0", "Authenticate", "ReadBaseInfos", "CloseComm"}},
        {"police",
         u"[IdCardReader]\r\nReadResult=0\r\n",
         "/api/police/read",
         "{\"ignored\":1}",
         R"({"ok":false})",
         {"InitComm\t0", "Authenticate", "ReadBaseInfos", "CloseComm"}},
        {"doorlock",
         u"[Doorlock]\r\nCardNo=4711\r\n",
         "/api/doorlock/issue",
         IssueBody,
         std::string(R"({"resultCode":"200","resultMessage":"发卡成功","cardNo":"4711"})"),
         {core::Ansi(u"WriteCard\tR1\t01\t02\t0203\t张三?\t2026-12-16 14:00:00.000\t2026-12-16 14:00:00.000\t"
                     u"2026-12-18 12:00:00.000\t2026-12-18 12:00:00.000\t0")}},
        {"doorlock",
         u"[Doorlock]\r\nCardNo=4711\r\n",
         "/api/doorlock/read",
         "",
         std::string(R"({"resultCode":"200","resultMessage":"读卡成功","cardNo":"4711"})"),
         {"ReadCard"}},
        {"doorlock",
         u"[Doorlock]\r\nResult=0\r\n",
         "/api/doorlock/erase",
         "",
         std::string(R"({"resultCode":"500","resultMessage":"注销卡失败 ","cardNo":"0"})"),
         {"EraseCard"}},
        {"member",
         u"",
         "/api/member/write",
         std::string(R"({"cardNo":"8001😀","extra1":"a&<b>","extra3":"丙","cardType":7})"),
         std::string(R"({"resultCode":"200","resultMessage":"写卡成功","cardNo":"8001?","expireDate":"",)"
                     R"("guestName":"","score":"","password":""})"),
         {core::Ansi(u"WriteCard\t8001?\ta&<b>\t\t丙\t7")}},
        {"member",
         u"[Member]\r\nCardNo=8001\r\nGuestName=李四\r\nScore=12\r\n",
         "/api/member/read",
         R"({"flag":true})",
         std::string(R"({"resultCode":"200","resultMessage":"读卡成功","cardNo":"8001","expireDate":"",)"
                     R"("guestName":"李四","score":"12","password":""})"),
         {"ReadCard\t1\t-1"}},
        {"member",
         u"",
         "/api/member/read",
         "",
         std::string(R"({"resultCode":"200","resultMessage":"读卡成功","cardNo":"","expireDate":"",)"
                     R"("guestName":"","score":"","password":""})"),
         {"ReadCard\t0\t-1"}},
    };
    // A fresh host per case, so the ports, the simulator file and the log start empty.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Path + " " + c.Body);
        THttpRun run(c.Mode);
        ASSERT_EQ(run.Error, std::nullopt);
        run.Simulator(c.Simulator);
        // Counted before the request, so the comparison skips the simulator's own start lines and
        // sees only the calls this request caused.
        const std::size_t traced = run.Trace().size();
        httplib::Result reply = run.Send("POST", c.Path, c.Body);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 200);
        // The body is compared whole, key order included.
        EXPECT_EQ(reply->body, c.Json);
        EXPECT_EQ(reply->get_header_value("Content-Type"), "application/json; charset=utf-8");
        EXPECT_EQ(reply->get_header_value("Cache-Control"), "no-store");
        const std::vector<std::string> trace = run.Trace();
        EXPECT_EQ(std::vector<std::string>(trace.begin() + static_cast<std::ptrdiff_t>(traced), trace.end()),
                  c.Trace);
        // Logged as a TCP request is: the request entry first.
        EXPECT_EQ(run.Log().at(0).rfind(core::Ansi(u"收到消息: ")), 0u);
    }
}

// Status answers for each mode. One request over TCP and one over HTTP give requestsServed 2; the
// status request itself is not counted.
TEST(HttpInterface, StatusTellsTheModeDeviceTcpPortAndRequestsFromEitherFrontEnd) {
    struct Case {
        const char* Mode;
        // For police, the device is the reader library's path; the other modes report their
        // simulator's name.
        std::string Device;
    } cases[] = {
        {"police", TOLVANE_READER_SIMULATOR},
        {"doorlock", "TolvaneOstrel door lock simulator"},
        {"member", "TolvaneOstrel member card simulator"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Mode);
        THttpRun run(c.Mode);
        ASSERT_EQ(run.Error, std::nullopt);
        const std::uint16_t tcpPort = run.Host->Server().Port();
        // The last memo line announces the HTTP address with the actual port and a trailing slash.
        EXPECT_EQ(run.Memo.back(), u"HTTP接口已经启动: http://127.0.0.1:" +
                                       core::AnsiToUtf16(std::to_string(run.Host->HttpPort())) + u"/");
        // A request type that no handler serves still counts toward requestsServed, on either
        // front end.
        Exchange(tcpPort, std::string("<r type=\"none\"/>") + '\0');
        run.Send("POST", "/api/xml", "<r type=\"none\"/>");
        httplib::Result status = run.Send("GET", "/api/status");
        ASSERT_TRUE(status);
        EXPECT_EQ(status->status, 200);
        EXPECT_EQ(status->body, std::string(R"({"mode":")") + c.Mode + R"(","version":")" +
                                    program::VersionText() + R"(","device":")" + c.Device +
                                    R"(","tcpPort":)" + std::to_string(tcpPort) + R"(,"requestsServed":2})");
        EXPECT_EQ(status->get_header_value("Cache-Control"), "no-store");
    }
}

// XML posted to /api/xml gets the same bytes as the same request over TCP, without the terminating
// 0x00.
TEST(HttpInterface, XmlBodyGetsTheTcpRepliesBytes) {
    struct Case {
        const char* Mode;
        std::string Request; // UTF-8, as a TCP client sends it without the 0x00
        int Status;
    } cases[] = {
        {"police", "<Req/>", 200},
        {"doorlock",
         std::string("<DoorRequest type=\"IssueCard\"><RequestID/><RegisterId>R1</RegisterId>"
                     "<BuildingCode>00</BuildingCode><FloorCode>01</FloorCode><RoomCode>01</RoomCode>"
                     "<GuestName>张三😀</GuestName><CheckInDate>2024-03-05</CheckInDate>"
                     "<CheckInTime>14:00:00</CheckInTime><CheckOutDate>2024-03-07</CheckOutDate>"
                     "<CheckOutTime>12:00:00</CheckOutTime><IsCopy>False</IsCopy></DoorRequest>"),
         200},
        {"doorlock", "<DoorRequest type=\"ReadCard\"/>", 200},
        {"member",
         std::string("<Request "
                     "type=\"WriteMemberCard\"><RequestID/><CardNo>会员8001😀</CardNo><a/><b/><c/></Request>"),
         200},
        // Everything after a 0x00 is not the request, as on TCP.
        {"member",
         std::string("<Request type=\"ReadMemberCard\"><RequestID/><Flag>1</Flag></Request>\0junk", 71), 200},
        {"member", "<Request type=\"Unknown\"/>", 204},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Request);
        THttpRun run(c.Mode);
        ASSERT_EQ(run.Error, std::nullopt);
        // One simulator file holds all three sections, so it serves whichever mode the case runs.
        run.Simulator(u"[IdCardReader]\r\nReadResult=1\r\nName=王\r\nSex=男\r\nBirth=20000101\r\n"
                      u"[Member]\r\nCardNo=A1\r\n[Doorlock]\r\nCardNo=9\r\n");
        // TCP gets the request up to its first 0x00, then one 0x00. When there is no 0x00, find
        // returns npos and substr keeps the whole text.
        const TReply tcp =
            Exchange(run.Host->Server().Port(), c.Request.substr(0, c.Request.find('\0')) + '\0');
        // HTTP gets the request whole, including the junk after the 0x00, and its reply must still
        // match the TCP one.
        httplib::Result http = run.Send("POST", "/api/xml", c.Request);
        ASSERT_TRUE(http);
        EXPECT_EQ(http->status, c.Status);
        // An unknown request type gets no bytes over TCP, and 204 with an empty body over HTTP.
        if (c.Status == 204) {
            EXPECT_EQ(tcp.Bytes, "");
            EXPECT_EQ(http->body, "");
            continue;
        }
        ASSERT_FALSE(tcp.Bytes.empty());
        // The HTTP body lacks only the trailing 0x00 of the TCP reply.
        EXPECT_EQ(http->body + '\0', tcp.Bytes);
        EXPECT_EQ(http->get_header_value("Content-Type"), "application/xml; charset=utf-8");
    }
}

// Each refused request gets a JSON error with the expected status, and the device trace stays as
// it was.
TEST(HttpInterface, RefusedInputNeverReachesTheDevice) {
    // The cases cover broken or non-object JSON, and a missing, mistyped or impossible field:
    // 2026-02-30, a T in the time, cardType 4294967296, a NUL in cardNo. The long body is 13 bytes
    // of {"flag":true} plus MaxHttpBodyBytes - 12 spaces, one byte over the limit, so it gets 413.
    // Removing 14 characters at ,"room" drops the whole ,"room":"0203". A wrong method gets 405
    // with Allow, and another mode's path gets 404.
    struct Case {
        const char* Mode;
        std::string Method, Path, Body;
        int Status;
        std::string Field; // "field", or "mode" for another mode's path
        std::string Allow;
    } cases[] = {
        {"doorlock", "POST", "/api/doorlock/issue", "{\"registerId\":", 400, "", ""},
        {"doorlock", "POST", "/api/doorlock/issue", "[1,2]", 400, "", ""},
        {"doorlock", "POST", "/api/doorlock/issue", "", 400, "registerId", ""},
        {"doorlock", "POST", "/api/doorlock/issue",
         std::string(IssueBody).replace(IssueBody.find("\"R1\""), 4, "7"), 400, "registerId", ""},
        {"doorlock", "POST", "/api/doorlock/issue",
         std::string(IssueBody).replace(IssueBody.find("false"), 5, "0"), 400, "copy", ""},
        {"doorlock", "POST", "/api/doorlock/issue",
         std::string(IssueBody).replace(IssueBody.find("2026-12-16 14:00:00"), 19, "2026-12-16T14:00:00"),
         400, "checkIn", ""},
        {"doorlock", "POST", "/api/doorlock/issue",
         std::string(IssueBody).replace(IssueBody.find("2026-12-18"), 10, "2026-02-30"), 400, "checkOut", ""},
        {"doorlock", "POST", "/api/doorlock/issue",
         std::string(IssueBody).replace(IssueBody.find(",\"room\""), 14, ""), 400, "room", ""},
        {"member", "POST", "/api/member/write", R"({"extra1":"a"})", 400, "cardNo", ""},
        {"member", "POST", "/api/member/write", R"({"cardNo":"1","cardType":"1"})", 400, "cardType", ""},
        {"member", "POST", "/api/member/write", R"({"cardNo":"1","cardType":4294967296})", 400, "cardType",
         ""},
        {"member", "POST", "/api/member/write", R"({"cardNo":"1\u0000<x>"})", 400, "cardNo", ""},
        {"member", "POST", "/api/member/read", R"({"flag":1})", 400, "flag", ""},
        {"member", "POST", "/api/member/read",
         "{\"flag\":true}" + std::string(core::MaxHttpBodyBytes - 12, ' '), 413, "", ""},
        {"member", "GET", "/api/member/read", "", 405, "", "POST"},
        {"member", "POST", "/api/status", "", 405, "", "GET"},
        {"member", "DELETE", "/", "", 405, "", "GET"},
        {"member", "POST", "/api/member/delete", "", 404, "", ""},
        {"member", "POST", "/api/doorlock/issue", IssueBody, 404, "doorlock", ""},
        {"doorlock", "POST", "/api/police/read", "", 404, "police", ""},
        {"police", "POST", "/api/member/read", "", 404, "member", ""},
        {"member", "POST", "/api/xml", "not xml", 400, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Method + " " + c.Path + " " + c.Body.substr(0, 80));
        THttpRun run(c.Mode);
        ASSERT_EQ(run.Error, std::nullopt);
        // A simulator file is in place, so any request that got through would reach a working
        // device and change the trace.
        run.Simulator(u"[IdCardReader]\r\nReadResult=1\r\n");
        const std::vector<std::string> before = run.Trace();
        httplib::Result reply = run.Send(c.Method, c.Path, c.Body);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, c.Status);
        EXPECT_EQ(reply->get_header_value("Content-Type"), "application/json; charset=utf-8");
        EXPECT_NE(reply->body.find("\"error\":\""), std::string::npos) << reply->body;
        // The field refused, or for another mode's path the mode that serves it.
        const std::string named =
            c.Field.empty() ? "" : (c.Status == 404 ? "\"mode\":\"" : "\"field\":\"") + c.Field + "\"";
        EXPECT_EQ(reply->body.find(named.empty() ? "\"field\"" : named) != std::string::npos, !named.empty())
            << reply->body;
        // Allow is expected only on the 405 replies; elsewhere the header is empty.
        EXPECT_EQ(reply->get_header_value("Allow"), c.Allow);
        EXPECT_EQ(run.Trace(), before);
        // Only the malformed XML still counts as a served request; the JSON refusals count
        // nothing.
        EXPECT_EQ(run.Services->RequestsServed.load(), c.Path == "/api/xml" ? 1u : 0u);
    }
}

// Only exactly listed origins and the server's own are served. A request without Origin is served
// without CORS headers, and each refused origin is logged.
TEST(HttpInterface, OnlyListedOriginsAndTheServersOwnAreServed) {
    const std::string listed = "http://127.0.0.1:9";
    struct Case {
        std::string Method;
        std::string Origin; // "own": the server's own; empty: none
        int Status;
        bool Cors;   // Access-Control-Allow-Origin names it
        bool Logged; // a refusal entry
    } cases[] = {
        {"POST", listed, 200, true, false},
        {"POST", "own", 200, true, false},
        {"POST", "", 200, false, false},
        {"POST", "http://evil.example", 403, false, true},
        {"POST", "http://127.0.0.1:9/", 403, false, true}, // exact match only
        {"POST", "null", 403, false, true},
        {"OPTIONS", listed, 204, true, false},
        {"OPTIONS", "http://evil.example", 403, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Method + " " + c.Origin);
        // The list has spaces around two entries separated by a comma; the cases expect them split
        // and trimmed.
        THttpRun run("member", " http://localhost:1, " + listed + " ");
        ASSERT_EQ(run.Error, std::nullopt);
        // "own" is replaced by the server's real address, which is known only once it has started.
        const std::string origin = c.Origin == "own" ? run.OwnOrigin() : c.Origin;
        THeaders headers;
        if (!origin.empty())
            headers["Origin"] = origin;
        // A preflight names the method it asks permission for.
        if (c.Method == "OPTIONS")
            headers["Access-Control-Request-Method"] = "POST";
        const std::size_t traced = run.Trace().size();
        httplib::Result reply =
            run.Send(c.Method, "/api/member/read", c.Method == "POST" ? "{}" : "", headers);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, c.Status);
        // An accepted CORS answer names the origin itself and adds Vary: Origin. Refused requests
        // and those without Origin carry neither header.
        EXPECT_EQ(reply->get_header_value("Access-Control-Allow-Origin"), c.Cors ? origin : "");
        EXPECT_EQ(reply->get_header_value("Vary"), c.Cors ? "Origin" : "");
        // The preflight headers appear only on an OPTIONS request answered with 204.
        const bool preflight = c.Method == "OPTIONS" && c.Status == 204;
        EXPECT_EQ(reply->get_header_value("Access-Control-Allow-Methods"),
                  preflight ? "GET, POST, OPTIONS" : "");
        EXPECT_EQ(reply->get_header_value("Access-Control-Allow-Headers"), preflight ? "Content-Type" : "");
        EXPECT_EQ(reply->get_header_value("Access-Control-Allow-Private-Network"), preflight ? "true" : "");
        EXPECT_EQ(reply->get_header_value("Access-Control-Max-Age"), preflight ? "600" : "");
        // The device is reached only when the request was served with 200.
        EXPECT_EQ(run.Trace().size() > traced, c.Status == 200);
        const std::vector<std::string> log = run.Log();
        const std::string entry = core::Ansi(u"拒绝HTTP来源: ") + origin;
        EXPECT_EQ(std::count(log.begin(), log.end(), entry), c.Logged ? 1 : 0);
        if (c.Logged) { // once a minute per origin
            // A second refusal of the same origin straight away must not add another entry.
            run.Send(c.Method, "/api/member/read", "", headers);
            const std::vector<std::string> again = run.Log();
            EXPECT_EQ(std::count(again.begin(), again.end(), entry), 1);
        }
    }
}

// When the HTTP port is taken, the in-process host returns the error from StartServer, and the
// headless program prints it and exits with 1.
TEST(HttpInterface, PortInUseIsTheStartErrorInProcessAndHeadless) {
    TTempDir dir;
    auto services = TestServices(dir.Dir());
    const program::TModeDescriptor& mode = *program::FindMode("member");
    services->Options->MemberPortNo = FreePort();
    // TCP and HTTP get the same port, so the HTTP bind finds it already held by the mode's own
    // listener.
    services->Options->HttpPortNo = services->Options->MemberPortNo; // taken by the listener itself
    program::TInterfaceHost host(mode, services, [](const std::u16string&) {});
    // The bind message ends with the port in parentheses.
    EXPECT_EQ(host.StartServer(), "Could not bind socket. Address and port are already in use. (port " +
                                      std::to_string(services->Options->HttpPortNo) + ")");
    // StopServer is still called after the failed start.
    host.StopServer();

    // The program as the front desk starts it: serves the page, or says why it cannot.
    TTempDir installed;
    // Two free ports: one for the TCP listener through Option.ini, the other passed with
    // --http-port.
    const std::uint16_t tcpPort = FreePort(), httpPort = FreePort();
    WriteFileBytes(installed.File("Option.ini"),
                   "[SysOption]\r\nMemberPortNo=" + std::to_string(tcpPort) + "\r\n");
    const std::string server = InstallServer(installed.Dir());
    {
        TChildProcess child(server, {"--headless", "--mode", "member", "--device", "simulator", "--http-port",
                                     std::to_string(httpPort)});
        ASSERT_TRUE(WaitForPort(httpPort)) << child.Errors();
        httplib::Client client("127.0.0.1", httpPort);
        // The root path serves an HTML page.
        httplib::Result page = client.Get("/");
        ASSERT_TRUE(page);
        EXPECT_EQ(page->status, 200);
        EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
        child.Signal(SIGTERM);
        EXPECT_EQ(child.Wait(), 0);
    }
    // --http-port is given the port Option.ini assigns to the TCP listener, so the two clash.
    TChildProcess taken(server, {"--headless", "--mode", "member", "--device", "simulator", "--http-port",
                                 std::to_string(tcpPort)});
    // The program exits with 1, and its error stream carries the bind message naming that port.
    EXPECT_EQ(taken.Wait(), 1);
    EXPECT_NE(taken.Errors().find("already in use. (port " + std::to_string(tcpPort) + ")"),
              std::string::npos)
        << taken.Errors();
}
