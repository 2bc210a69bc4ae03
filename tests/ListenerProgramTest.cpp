// The listener's options and its stop, in the program as a hotel runs it.
#include "core/TextCodecUnit.h"
#include "program/InterfaceHostUnit.h"
#include "support/DoorlockTestSupport.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <thread>

using namespace testsupport;

namespace {

// The line the headless program prints to standard output when its listener stops; the stop test
// looks for it in the child's output.
const std::string StopLine = "接口监听服务器已经停止。";

/// The daily log's entries in `dir` (one log: the test's run), none before the first.
std::vector<std::string> DailyLog(const TTempDir& dir) {
    // Only the upper-case ".LOG" extension matches, so other files in the folder are passed over;
    // an empty result means no daily log was written at all.
    for (const auto& entry : std::filesystem::directory_iterator(dir.Dir()))
        if (entry.path().extension() == ".LOG")
            return LogEntries(entry.path().string());
    return {};
}

/// True when the server closes `fd` within `timeoutMs` (a hang-detect bound); bytes before it are
/// skipped.
bool Closed(int fd, int timeoutMs = 10000) {
    // Each wait is bounded by timeoutMs and starts again after every read, so data that keeps
    // arriving can stretch the total; a timeout or a poll error gives false, and recv returning 0
    // (an orderly close) or a negative value (such as a reset) counts as closed.
    char buffer[256];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0)
            return false;
        if (::recv(fd, buffer, sizeof buffer, 0) <= 0)
            return true;
    }
}

// The request asks for one card for room 01 on floor 01 of building 00; the trailing '\0' ends the
// message, as it does for the other requests in these tests.
std::string IssueRequest(const std::string& registerId) {
    return "<DoorRequest type=\"IssueCard\"><RequestID/><RegisterId>" + registerId +
           "</RegisterId><BuildingCode>00</BuildingCode><FloorCode>01</FloorCode><RoomCode>01</RoomCode>"
           "<GuestName>G</GuestName><CheckInDate>2024-03-05</CheckInDate><CheckInTime>14:00:00</CheckInTime>"
           "<CheckOutDate>2024-03-07</CheckOutDate><CheckOutTime>12:00:00</CheckOutTime>"
           "<IsCopy>False</IsCopy></DoorRequest>" +
           '\0';
}

} // namespace

TEST(ProgramListener, OptionsFileGivesTheListenerItsSettings) {
    TTempDir dir;
    // The keys are read from the [SysOption] section; AllowedClients comes back as the raw text,
    // spaces and all.
    WriteFileBytes(dir.File("Option.ini"), "[SysOption]\r\nListenAddress=127.0.0.1\r\n"
                                           "AllowedClients=192.168.1.0/24, 127.0.0.1\r\nMaxConnections=40\r\n"
                                           "IdleSeconds=30\r\nListenBacklog=64\r\n");
    auto services = TestServices(dir.Dir());
    core::TListenSettings settings = program::ListenSettings(services);
    EXPECT_EQ(settings.Address, "127.0.0.1");
    EXPECT_EQ(settings.AllowedClients, "192.168.1.0/24, 127.0.0.1");
    EXPECT_EQ(settings.MaxConnections, 40);
    EXPECT_EQ(settings.IdleSeconds, 30);
    EXPECT_EQ(settings.Backlog, 64);
    ASSERT_TRUE(settings.Log);
    // The listener's Log callback writes into the program's own log file, so listener entries
    // share one file with the rest of the program's log.
    settings.Log("entry");
    EXPECT_EQ(LogEntries(services->Log->FileName), std::vector<std::string>{"entry"});

    // Without the keys: today's listener, open to everyone on every interface, no limits.
    TTempDir empty;
    core::TListenSettings defaults = program::ListenSettings(TestServices(empty.Dir()));
    EXPECT_EQ(defaults.Address, "");
    EXPECT_EQ(defaults.AllowedClients, "");
    EXPECT_EQ(defaults.MaxConnections, 0);
    EXPECT_EQ(defaults.IdleSeconds, 0);
    // Backlog falls back to 15, not to 0 like the other limits.
    EXPECT_EQ(defaults.Backlog, 15);
}

TEST(ProgramListener, AClientNotAllowedIsClosedUnreadAndLoggedOnce) {
    TTempDir dir;
    const std::uint16_t port = FreePort();
    WriteFileBytes(dir.File("Option.ini"), "[SysOption]\r\nPolicePortNo=" + std::to_string(port) +
                                               "\r\nListenAddress=127.0.0.1\r\nAllowedClients=127.0.0.2\r\n");
    TChildProcess child(InstallServer(dir.Dir()), {"--headless"});
    ASSERT_TRUE(WaitForPort(port)) << child.Errors();
    for (int i = 0; i < 3; ++i) {
        // Each exchange still connects, so the listener accepts and then closes without answering,
        // which leaves Bytes empty.
        TReply reply = Exchange(port, "<Request/>" + std::string(1, '\0'));
        EXPECT_TRUE(reply.Connected);
        EXPECT_EQ(reply.Bytes, "");
    }
    child.Signal(SIGTERM);
    EXPECT_EQ(child.Wait(), 0);
    // WaitForPort's connection was refused too: one entry for all of them, and no request was read.
    const std::vector<std::string> log = DailyLog(dir);
    // Log entries are kept in the Ansi encoding, so the expected text is converted before
    // counting.
    EXPECT_EQ(std::count(log.begin(), log.end(), core::Ansi(u"拒绝连接: ") + "127.0.0.1"), 1) << log.size();
    // rfind at position 0 is a starts-with test: no entry may begin with the received-message
    // prefix.
    EXPECT_EQ(
        std::count_if(log.begin(), log.end(),
                      [](const std::string& entry) { return entry.rfind(core::Ansi(u"收到消息"), 0) == 0; }),
        0);
}

TEST(ProgramListener, SettingsThatDoNotParseStopTheStart) {
    // Each row is one bad setting, and Named is the text that must follow the program's prefix on
    // standard error; the empty item between the two commas is reported as "".
    struct Case {
        const char* Line;
        const char* Named;
    } cases[] = {
        {"ListenAddress=localhost", "ListenAddress \"localhost\" is not an IPv4 address"},
        {"ListenAddress=10.0.0.256", "ListenAddress \"10.0.0.256\""},
        {"AllowedClients=127.0.0.1, 10.0.0.0/33", "AllowedClients: \"10.0.0.0/33\""},
        {"AllowedClients=127.0.0.1 ,, 10.0.0.1", "AllowedClients: \"\""},
    };
    for (const Case& c : cases) {
        TTempDir dir;
        const std::uint16_t port = FreePort();
        WriteFileBytes(dir.File("Option.ini"),
                       "[SysOption]\r\nPolicePortNo=" + std::to_string(port) + "\r\n" + c.Line + "\r\n");
        TChildProcess child(InstallServer(dir.Dir()), {"--headless"});
        // A setting that does not parse ends the process with exit code 1 instead of starting the
        // listener.
        EXPECT_EQ(child.Wait(), 1) << c.Line;
        EXPECT_NE(child.Errors().find(std::string("tolvane-server: ") + c.Named), std::string::npos)
            << child.Errors();
        // Nothing answers on the configured port within 1000 ms, so no listener was left behind.
        EXPECT_EQ(Exchange(port, std::string(1, '\0'), 1000).Connected, false) << c.Line;
    }
}

TEST(ProgramListener, AStopLetsACardBeingWrittenGetItsReplyAndClosesIdleConnectionsAtOnce) {
    // The window on a display of its own that needs no screen.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    struct Case {
        int Signal;
        bool Headless;
    } cases[] = {{SIGTERM, true}, {SIGINT, true}, {SIGHUP, true}, {SIGTERM, false}, {SIGINT, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(::strsignal(c.Signal)) + (c.Headless ? " headless" : " window"));
        // The encoder takes two seconds for each card.
        TDoorlockInstallation desk("UseNativeDoorlockDb=1\r\nSaveDoorlockRecord=1\r\n", "DelayMs=2000\r\n");
        std::unique_ptr<TChildProcess> child;
        if (c.Headless) {
            child = desk.Start();
        } else {
            // The window run has no --headless and names the doorlock mode and simulator device
            // itself, and it waits for the port here.
            child = std::make_unique<TChildProcess>(
                desk.Server, std::vector<std::string>{"--mode", "doorlock", "--device", "simulator"});
            ASSERT_TRUE(WaitForPort(desk.Port)) << child->Errors();
        }
        // This connection never sends anything, so at the stop it is the idle one that must be
        // closed at once.
        int idle = Connect(desk.Port);
        ASSERT_GE(idle, 0);
        std::atomic<bool> answered{false};
        TReply reply;
        std::thread issue([&] {
            reply = Exchange(desk.Port, IssueRequest("R1"), 20000);
            answered = true;
        });
        // Accepted after the idle connection, so that one has its worker by now too.
        auto writing = [&] {
            // The simulator's trace gets a line whose first field is WriteCard once the encoder
            // begins the card; polling every 10 ms for up to 10 s means the signal is sent while
            // the 2 s card write is still under way.
            const auto trace = SimulatorTrace(desk.Dir.Dir());
            return std::any_of(trace.begin(), trace.end(),
                               [](const auto& line) { return !line.empty() && line[0] == "WriteCard"; });
        };
        for (int waited = 0; !writing() && waited < 10000; waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(writing());

        child->Signal(c.Signal);
        // Closed allows up to 10 s for the idle socket to close; answered still being false shows
        // that the close came before the card's reply.
        EXPECT_TRUE(Closed(idle));
        EXPECT_FALSE(answered) << "the idle connection was closed only after the card's reply";
        ::close(idle);
        issue.join();
        // The stopping server still finishes the card and answers with result code 200.
        EXPECT_NE(reply.Bytes.find("<ResultCode>200</ResultCode>"), std::string::npos) << reply.Bytes;
        EXPECT_EQ(child->Wait(), 0);
        if (c.Headless) {
            EXPECT_NE(child->Output().find(StopLine), std::string::npos) << child->Output();
            EXPECT_EQ(child->Errors(), "");
        }
        // The kept-issue store holds exactly one record, for R1, and one room start, so the card
        // written during the stop was recorded once.
        TKeptIssues kept = ReadKeptIssues(desk.Dir.File("Client.mdb"));
        ASSERT_EQ(kept.Records.size(), 1u);
        EXPECT_EQ(kept.Records[0].RegisterId, "R1");
        EXPECT_EQ(kept.RoomStarts.size(), 1u);
    }
}
