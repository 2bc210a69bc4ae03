// Police mode over loopback: the real listener, the police handler, the reader driver and the
// simulated reader library loaded from its file.
#include "core/TextCodecUnit.h"
#include "modes/police/OptionUnit.h"
#include "modes/police/RoutonPoliceUnit.h"
#include "program/ModeTableUnit.h"
#include "program/ServicesUnit.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#ifdef TOLVANE_READER_SIMULATOR

using testsupport::LogEntries;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

namespace {

// Builds police mode exactly as start-up does: the mode's reader device, stored in the services,
// and the mode's handler behind a loopback test server. The simulated reader library reads
// DeviceSimulator.ini from the test folder and records each call it receives in
// DeviceSimulator.log there. Each test writes the ini, sends requests, then compares the reply,
// the program log and that trace.
class PoliceEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        // The simulator library finds its ini and trace files through this variable, so it is set
        // before any device is built. The third argument 1 overwrites a value left over from
        // elsewhere.
        setenv("TOLVANE_SIMULATOR_DIR", Dir.Dir().c_str(), 1);
        // The mode's own reader and handler, as start-up builds them.
        program::TDeviceChoice choice;
        choice.ReaderLibrary = TOLVANE_READER_SIMULATOR;
        const program::TModeDescriptor& mode = *program::FindMode("police");
        // The device goes into the services, which is where the handler built next reaches it.
        Services->Device = mode.CreateDevice(choice, *Services);
        // From this choice the police mode must have built a TRoutonPolice; the rest of the
        // fixture relies on it.
        ASSERT_NE(Services->DeviceAs<police::TRoutonPolice>(), nullptr);
        Server = std::make_unique<testsupport::TTestServer>(mode.CreateHandler(Services));
    }
    void TearDown() override {
        // The server is destroyed first, so no exchange is still running when the simulator's
        // variable is removed.
        Server.reset();
        unsetenv("TOLVANE_SIMULATOR_DIR");
    }

    // The simulator ini is written in the ANSI code page, so the Chinese values are converted from
    // UTF-16 first.
    void WriteSimulatorIni(const std::u16string& text) {
        WriteFileBytes(Dir.File("DeviceSimulator.ini"), core::Ansi(text));
    }
    // The default request is "<Req/>" followed by a NUL terminator. The NUL is appended separately
    // because a NUL inside the literal would end the string's construction there.
    std::string Ask(const std::string& request = std::string("<Req/>") + '\0') {
        testsupport::TReply reply = Server->Exchange(request);
        EXPECT_TRUE(reply.Connected);
        return reply.Bytes;
    }
    std::vector<std::string> Log() const { return LogEntries(Services->Log->FileName); }
    std::vector<std::string> Trace() const {
        std::vector<std::string> lines;
        std::string text = ReadFileBytes(Dir.File("DeviceSimulator.log"));
        // Splits the trace on "\r\n"; any text after the last "\r\n" is dropped. For example
        // "A\r\nB\r\n" gives {"A", "B"}.
        for (std::size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
            lines.push_back(text.substr(at, end - at));
        return lines;
    }

    // Dir is declared first because Services' initializer uses Dir.Dir(). Members are destroyed in
    // reverse order: Server, then Services, then Dir.
    testsupport::TTempDir Dir;
    std::shared_ptr<program::TServices> Services = testsupport::TestServices(Dir.Dir());
    std::unique_ptr<testsupport::TTestServer> Server;
};

// Log entries begin with these headers in the ANSI code page, followed by the message text.
const std::string RequestEntry = core::Ansi(u"收到消息: \r\n");
const std::string ReplyEntry = core::Ansi(u"返回结果: \r\n");
const std::string EmptyReply = "<PoliceResponse></PoliceResponse>";
// The four reader calls of one successful exchange, in order. InitComm's second field is 0 here.
const std::vector<std::string> Exchange0 = {"InitComm\t0", "Authenticate", "ReadBaseInfos", "CloseComm"};

} // namespace

TEST_F(PoliceEndToEnd, CardOnTheReaderIsAnsweredInUtf8) {
    // The name carries surrounding spaces, which the reply trims. 女 becomes GenderID 1 and
    // SalutationID 2, Birth 19850612 becomes 1985-06-12, and <A&B> in the address comes back
    // escaped.
    WriteSimulatorIni(
        u"[IdCardReader]\r\nReadResult=1\r\nName= 王晓梅 \r\nSex=女\r\nNation=汉\r\nBirth=19850612\r\n"
        u"IdNo=990101198506120021\r\nAddress=示例路8号<A&B>\r\n");
    const std::string expected =
        "<PoliceResponse><Guest><RoomNo></RoomNo><EnterTime></EnterTime>"
        "<IdCardTypeID>11</IdCardTypeID><IdCardNo>990101198506120021</IdCardNo>"
        "<Name>王晓梅</Name><Nationality>汉</Nationality><GenderID>1</GenderID>"
        "<SalutationID>2</SalutationID><CountryCode></CountryCode><ProvinceCode></ProvinceCode>"
        "<Address>示例路8号&lt;A&amp;B&gt;</Address><Birthday>1985-06-12</Birthday></Guest>"
        "</PoliceResponse>";
    // The reply on the wire is UTF-8 with a NUL terminator.
    EXPECT_EQ(Ask(), expected + '\0');
    // The log holds the same reply converted to the ANSI code page.
    EXPECT_EQ(Log(),
              (std::vector<std::string>{RequestEntry + "<Req/>", ReplyEntry + core::Utf8ToAnsi(expected)}));
    EXPECT_EQ(Trace(), Exchange0);
}

TEST_F(PoliceEndToEnd, NoCardGivesTheEmptyElementWithTheReadersEntryBetween) {
    WriteSimulatorIni(u"[IdCardReader]\r\nName=leftover\r\n"); // ReadResult defaults to 0
    // Eleven explicit bytes, starting with an invalid UTF-8 byte. The request entry is logged with
    // an empty body, and the reader's failure entry falls between the request and reply entries.
    EXPECT_EQ(Ask(std::string("\xFF not UTF-8", 11) + '\0'), EmptyReply + '\0');
    EXPECT_EQ(Log(), (std::vector<std::string>{RequestEntry, core::Ansi(u"读卡内信息失败: "),
                                               ReplyEntry + EmptyReply}));
    EXPECT_EQ(Trace(), Exchange0);
}

// The simulator is set to fail opening the port. The log names the configured port "USB2", and the
// trace shows Authenticate, ReadBaseInfos and CloseComm still called after InitComm returns 1002.
TEST_F(PoliceEndToEnd, PortThatDoesNotOpenIsLoggedByNameAndStillClosed) {
    Services->ReaderPort->SetPortName("USB2");
    WriteSimulatorIni(u"[IdCardReader]\r\nOpenResult=0\r\n");
    EXPECT_EQ(Ask(), EmptyReply + '\0');
    EXPECT_EQ(Log(), (std::vector<std::string>{RequestEntry + "<Req/>", core::Ansi(u"端口打开失败: USB2"),
                                               core::Ansi(u"读卡内信息失败: "), ReplyEntry + EmptyReply}));
    EXPECT_EQ(Trace(),
              (std::vector<std::string>{"InitComm\t1002", "Authenticate", "ReadBaseInfos", "CloseComm"}));
}

TEST_F(PoliceEndToEnd, ShippedExampleIniHoldsAGuest) {
    // The example ini shipped beside the program's binary, used as is.
    std::filesystem::copy_file(std::string(TOLVANE_BIN_DIR) + "/DeviceSimulator.ini",
                               Dir.File("DeviceSimulator.ini"));
    const std::string reply = Ask();
    // rfind with position 0 returns 0 only when the reply starts with the given text.
    EXPECT_EQ(reply.rfind("<PoliceResponse><Guest><RoomNo></RoomNo>", 0), 0u) << reply;
    EXPECT_NE(reply.find("<Name>王晓梅</Name>"), std::string::npos) << reply;
    EXPECT_NE(reply.find("<Birthday>1985-06-12</Birthday></Guest></PoliceResponse>"), std::string::npos)
        << reply;
}

// Sixteen clients send at once. All replies must be whole, and the trace must show the reader's
// calls in unbroken groups of four.
TEST_F(PoliceEndToEnd, SimultaneousRequestsNeverOverlapTwoReaderExchanges) {
    WriteSimulatorIni(u"[IdCardReader]\r\nReadResult=1\r\nName=N\r\nSex=男\r\nBirth=20000101\r\n");
    const std::string expected =
        "<PoliceResponse><Guest><RoomNo></RoomNo><EnterTime></EnterTime>"
        "<IdCardTypeID>11</IdCardTypeID><IdCardNo></IdCardNo><Name>N</Name>"
        "<Nationality></Nationality><GenderID>0</GenderID><SalutationID>1</SalutationID>"
        "<CountryCode></CountryCode><ProvinceCode></ProvinceCode><Address></Address>"
        "<Birthday>2000-01-01</Birthday></Guest></PoliceResponse>";
    constexpr int Clients = 16;
    std::vector<std::string> replies(Clients);
    std::vector<std::thread> clients;
    for (int i = 0; i < Clients; ++i)
        clients.emplace_back([&, i] { replies[i] = Server->Exchange(std::string("<Req/>") + '\0').Bytes; });
    for (std::thread& client : clients)
        client.join();
    for (const std::string& reply : replies)
        EXPECT_EQ(reply, expected + '\0');

    const std::vector<std::string> trace = Trace();
    // One complete group of four trace lines per client, and no more.
    ASSERT_EQ(trace.size(), 4u * Clients);
    // Each consecutive group of four must be exactly Exchange0. An interleaving of two exchanges
    // would break a group.
    for (std::size_t i = 0; i < trace.size(); i += 4)
        EXPECT_EQ(std::vector<std::string>(trace.begin() + i, trace.begin() + i + 4), Exchange0)
            << "exchange " << i / 4;
    // Every exchange's two entries are whole: one request and one reply entry per client.
    std::vector<std::string> entries = Log();
    EXPECT_EQ(std::count(entries.begin(), entries.end(), RequestEntry + "<Req/>"), Clients);
    EXPECT_EQ(std::count(entries.begin(), entries.end(), ReplyEntry + core::Utf8ToAnsi(expected)), Clients);
}

#endif
