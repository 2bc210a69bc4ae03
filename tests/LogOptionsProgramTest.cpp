// The log options as the program runs them (copied alone into a folder, started headless, the simulated
// devices): old daily logs deleted at start, personal data masked in the log and whole on the wire.
#include "core/DateTimeUnit.h"
#include "core/LogFileUnit.h"
#include "core/TextCodecUnit.h"
#include "support/ProcessSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>

using namespace testsupport;

namespace {

/// Runs the installed program headless in `dir` with these options until it goes; the simulators'
/// files are in `dir` too.
class TRunningServer {
public:
    // The option key named by section gets a fresh port, and two kept log days and masking are
    // always on; the simulator folder is set in this process's environment before the child is
    // created.
    TRunningServer(const TTempDir& dir, const std::string& section, std::vector<std::string> arguments)
        : Port(FreePort()) {
        WriteFileBytes(dir.File("Option.ini"), "[SysOption]\r\n" + section + "=" + std::to_string(Port) +
                                                   "\r\nLogKeepDays=2\r\nMaskPersonalData=1\r\n");
        setenv("TOLVANE_SIMULATOR_DIR", dir.Dir().c_str(), 1);
        arguments.insert(arguments.begin(), "--headless");
        Child = std::make_unique<TChildProcess>(InstallServer(dir.Dir()), arguments);
    }
    // The exit code is not checked here; the variable is removed so that later tests in this
    // process do not carry it.
    ~TRunningServer() {
        Child->Signal(SIGTERM);
        Child->Wait();
        unsetenv("TOLVANE_SIMULATOR_DIR");
    }
    TRunningServer(const TRunningServer&) = delete;
    TRunningServer& operator=(const TRunningServer&) = delete;

    /// The reply's bytes (UTF-8, without the closing 0x00).
    std::string Ask(const std::string& request) {
        // Every call waits for the port first, since the child may still be starting.
        EXPECT_TRUE(WaitForPort(Port)) << Child->Errors();
        TReply reply = Exchange(Port, request + '\0');
        EXPECT_TRUE(reply.Connected);
        if (!reply.Bytes.empty() && reply.Bytes.back() == '\0')
            reply.Bytes.pop_back();
        return reply.Bytes;
    }

    const std::uint16_t Port;
    std::unique_ptr<TChildProcess> Child;
};

/// The day's log entries, as UTF-8 for readable failures.
std::vector<std::string> Entries(const TTempDir& dir) {
    // The file is today's daily log; its entries are stored in the Ansi encoding and are converted
    // so that the UTF-8 literals below compare directly.
    std::vector<std::string> entries = LogEntries(core::DailyLogFileName(dir.Dir()));
    for (std::string& entry : entries)
        entry = core::AnsiToUtf8(entry);
    return entries;
}

bool Contains(const std::vector<std::string>& entries, const std::string& text) {
    return std::any_of(entries.begin(), entries.end(),
                       [&](const std::string& entry) { return entry.find(text) != std::string::npos; });
}

} // namespace

#ifdef TOLVANE_READER_SIMULATOR
TEST(LogOptionsProgram, PoliceReplyIsWholeOnTheWireAndMaskedInTheLog) {
    TTempDir dir;
    // Yesterday's log is one day old and within the two days kept, the 2000 log is far older, and
    // notes.txt is not a daily log at all.
    const std::string yesterday = core::FormatDateTime("yyyymmdd", core::Now() - 1) + ".LOG";
    WriteFileBytes(dir.File("20000101.LOG"), "old\r\n");
    WriteFileBytes(dir.File(yesterday), "recent\r\n");
    WriteFileBytes(dir.File("notes.txt"), "mine\r\n");
    WriteFileBytes(
        dir.File("DeviceSimulator.ini"),
        core::Ansi(u"[IdCardReader]\r\nReadResult=1\r\nName=王晓梅\r\nSex=女\r\nNation=汉\r\n"
                   u"Birth=19850612\r\nIdNo=990101198506120021\r\nAddress=北京市海淀区示例路8号\r\n"));
    TRunningServer server(dir, "PolicePortNo", {"--reader-library", TOLVANE_READER_SIMULATOR});

    const std::string reply = server.Ask("<Req/>");
    for (const char* whole : {"<IdCardNo>990101198506120021</IdCardNo>", "<Name>王晓梅</Name>",
                              "<Address>北京市海淀区示例路8号</Address>", "<Birthday>1985-06-12</Birthday>"})
        EXPECT_NE(reply.find(whole), std::string::npos) << whole << " in " << reply;

    const std::vector<std::string> entries = Entries(dir);
    // The masks as checked: the ID number keeps its first six and last four digits with eight
    // stars between them, the name keeps its first character, the address its first six characters
    // and the birthday its first seven characters, and nationality is left whole.
    for (const char* masked :
         {"<IdCardNo>990101********0021</IdCardNo>", "<Name>王*</Name>", "<Address>北京市海淀区*</Address>",
          "<Birthday>1985-0*</Birthday>", "<Nationality>汉</Nationality>"})
        EXPECT_TRUE(Contains(entries, masked)) << masked;
    // None of the masked parts may appear in any entry, not even as a fragment.
    for (const char* hidden : {"198506120021", "王晓梅", "示例路", "06-12"})
        EXPECT_FALSE(Contains(entries, hidden)) << hidden;

    EXPECT_FALSE(FileExists(dir.File("20000101.LOG")));
    EXPECT_TRUE(FileExists(dir.File(yesterday)));
    EXPECT_TRUE(FileExists(dir.File("notes.txt")));
    EXPECT_TRUE(Contains(entries, "删除旧日志: 20000101.LOG"));
}
#endif

TEST(LogOptionsProgram, DoorlockGuestNameIsMaskedInTheLogAndWholeOnTheCard) {
    TTempDir dir;
    // Doorlock mode with the simulated encoder, whose trace is read back from the same folder.
    TRunningServer server(dir, "DoorlockPortNo", {"--mode=doorlock", "--device=simulator"});
    const std::string reply = server.Ask(
        "<DoorRequest "
        "type=\"IssueCard\"><RequestID/><RegisterId>R7</RegisterId><BuildingCode>00</BuildingCode>"
        "<FloorCode>01</FloorCode><RoomCode>01</RoomCode><GuestName>欧阳娜娜</GuestName>"
        "<CheckInDate>2024-03-05</CheckInDate><CheckInTime>14:00:00</CheckInTime>"
        "<CheckOutDate>2024-03-07</CheckOutDate><CheckOutTime>12:00:00</CheckOutTime><IsCopy>False</IsCopy>"
        "</DoorRequest>");
    EXPECT_NE(reply.find("<ResultCode>200</ResultCode>"), std::string::npos) << reply;

    const std::vector<std::string> entries = Entries(dir);
    // The guest name keeps only its first character in the log.
    EXPECT_TRUE(Contains(entries, "<GuestName>欧*</GuestName>"));
    EXPECT_FALSE(Contains(entries, "欧阳娜娜"));
    // The encoder was given the whole name.
    std::vector<std::string> trace = SimulatorTraceLines(dir.Dir());
    for (std::string& line : trace)
        line = core::AnsiToUtf8(line);
    // Trace fields are tab-separated, so the surrounding tabs show that the whole name is a field
    // of its own.
    EXPECT_TRUE(Contains(trace, "\t欧阳娜娜\t")) << ::testing::PrintToString(trace);
}
