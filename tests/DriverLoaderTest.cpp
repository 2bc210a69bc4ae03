// Card device driver libraries as the loader meets them (the test drivers of tests/drivers): every
// refusal leaves the slot empty and says why, good drivers get and give UTF-8, missing optional
// functions fail softly, and the program loads what --device names.
#include "core/DateTimeUnit.h"
#include "core/LogFileUnit.h"
#include "core/TextCodecUnit.h"
#include "modes/doorlock/DoorlockDriverUnit.h"
#include "modes/member/MemberDriverUnit.h"
#include "program/ModeTableUnit.h"
#include "program/ServicesUnit.h"
#include "support/DriverTestSupport.h"
#include "support/ProcessSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstddef>
#include <cstdio>
#include <filesystem>

using testsupport::DriverCalls;
using testsupport::TTempDir;

namespace {

// Converts UTF-16 text with core::Ansi. Reports, log entries and the fields a driver hands back
// are compared in that encoding. The driver call records are compared with plain UTF-8 literals
// instead.
std::string A(std::u16string_view text) {
    return core::Ansi(text);
}

/// One mode as these tests see it.
struct TMode {
    // Looked up with program::FindMode, so it has to match a mode in the program's mode table.
    const char* Name;
    std::u16string_view Kind; // how its log entries begin
    const char* Section;      // of Option.ini
    const char* GetFunction;
    // Derived as the offset of the last mandatory function pointer plus one pointer. A table whose
    // size is one byte less cannot hold that pointer whole, and that smaller size is what the
    // small-table case expects in its reason.
    std::size_t Mandatory; // the table size that holds the mandatory functions
    std::u16string_view DriverName;
    // Gives both modes one signature, so the refusal loop can call either loader the same way.
    // Both entries pass 0 as the loader's fourth argument.
    std::unique_ptr<core::TDevice> (*Load)(const std::string& file, const std::string& dir,
                                           core::TLogFile& log, std::string& reason);
};

// One entry per card mode, so each test that loops over Modes checks the doorlock and member
// loaders with the same cases. The last mandatory function is erase_card for doorlock and
// read_card for member.
const TMode Modes[] = {
    {"doorlock", u"门锁", "DoorlockOption", "tolvane_doorlock_driver_get",
     offsetof(tolvane_doorlock_driver, erase_card) + sizeof(void*), u"测试门锁驱动",
     [](const std::string& file, const std::string& dir, core::TLogFile& log,
        std::string& reason) -> std::unique_ptr<core::TDevice> {
         return doorlock::LoadDoorlockDriver(file, dir, log, 0, reason);
     }},
    {"member", u"会员卡", "MemberOption", "tolvane_member_driver_get",
     offsetof(tolvane_member_driver, read_card) + sizeof(void*), u"测试会员卡驱动",
     [](const std::string& file, const std::string& dir, core::TLogFile& log, std::string& reason)
         -> std::unique_ptr<core::TDevice> { return member::LoadMemberDriver(file, dir, log, 0, reason); }},
};

/// Creates the mode's device as start-up does, with --device `devicePath`.
std::unique_ptr<core::TDevice> CreateDevice(const TMode& mode, program::TServices& services,
                                            const std::string& devicePath) {
    // Only DevicePath is set and the rest of the choice keeps its defaults. An empty path
    // therefore leaves the library to the mode's own settings, as the mode table test shows with
    // DriverLibrary.
    program::TDeviceChoice choice;
    choice.DevicePath = devicePath;
    // Cleared first because one services object is reused across the mode table test's cases.
    // Without this, a report or failure flag from the previous call would be checked again.
    services.DeviceReport.clear();
    services.DeviceFailed = false;
    // Goes through the mode table as start-up does. The report, the failure flag and the log entry
    // therefore come from the program's own path, not from the loader alone.
    return program::FindMode(mode.Name)->CreateDevice(choice, services);
}

// Builds a time on the whole hour with minutes, seconds and milliseconds at zero. At(2024, 3, 5,
// 14) reaches the driver as 2024-03-05 14:00:00.000 in the write_card record.
core::TDateTime At(int year, int month, int day, int hour) {
    return core::EncodeDateTime({year, month, day, hour, 0, 0, 0});
}

} // namespace

// Each refusal is tried twice per mode: once through the loader directly, then through the mode
// table. Both attempts must leave no device, give the same reason, and call open only when the
// library got that far.
TEST(DriverLoader, EachRefusalLeavesTheSlotEmptyAndSaysWhy) {
    TTempDir dir;
    // The folder and the text file are made here. The other cases use the prebuilt test drivers,
    // each broken in one way.
    std::filesystem::create_directory(dir.File("folder"));
    // Longer than an ELF header, so the loader judges the content, not the length.
    testsupport::WriteFileBytes(dir.File("text.so"), std::string(40, 't') + "\n" + std::string(200, 'x'));
    struct Case {
        const char* Name;
        std::string File;
        std::string Reason; // found in the reason; "GET" stands for the mode's get function
        bool Opened;        // open was called
    } cases[] = {
        {"missing file", dir.File("missing.so"), "No such file or directory", false},
        {"a folder", dir.File("folder"), "is a folder", false},
        {"a text file", dir.File("text.so"), "invalid ELF header", false},
        {"no get function", TOLVANE_TEST_DRIVER_NONE, "undefined symbol: GET", false},
        {"get returns NULL", TOLVANE_TEST_DRIVER_NULL, "GET returned NULL", false},
        {"another ABI", TOLVANE_TEST_DRIVER_ABI, "ABI 2, not 1", false},
        {"size below the mandatory fields", TOLVANE_TEST_DRIVER_SMALL, "table size SMALL below MANDATORY",
         false},
        {"a mandatory function NULL", TOLVANE_TEST_DRIVER_NULLFN, "a mandatory function is NULL", false},
        {"open returns NULL", TOLVANE_TEST_DRIVER_OPENFAIL, "open failed", true},
    };
    for (const TMode& mode : Modes)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(mode.Name) + ": " + c.Name);
            std::string expected = c.Reason;
            // Replaces only the first occurrence of a placeholder, which is enough because each
            // case text holds each placeholder at most once. For the small-table case, the text
            // becomes "table size <Mandatory - 1> below <Mandatory>" with the mode's own numbers.
            auto put = [&](const std::string& placeholder, const std::string& text) {
                if (std::size_t at = expected.find(placeholder); at != std::string::npos)
                    expected.replace(at, placeholder.size(), text);
            };
            put("GET", mode.GetFunction);
            put("SMALL", std::to_string(mode.Mandatory - 1));
            put("MANDATORY", std::to_string(mode.Mandatory));
            // Only the driver whose open returns NULL gets that far. It must be opened once, with
            // the directory the loader was given, and no other call, close included, may follow.
            const std::vector<std::string> opened =
                c.Opened ? std::vector<std::string>{"open\t" + dir.Dir()} : std::vector<std::string>{};

            // TestDriver.log is removed before each attempt so that the calls compared afterwards
            // come from this attempt alone. It is removed again before the mode table attempt.
            std::remove(dir.File("TestDriver.log").c_str());
            // A log of its own, so the entries counted later in test.LOG come only from the mode
            // table attempt.
            core::TLogFile log(dir.File("direct.LOG"));
            std::string reason;
            EXPECT_EQ(mode.Load(c.File, dir.Dir(), log, reason), nullptr);
            // Only a substring match is required, so text the loader puts around the expected part
            // does not break the check.
            EXPECT_NE(reason.find(expected), std::string::npos) << reason;
            EXPECT_EQ(DriverCalls(dir.Dir()), opened);

            // Through the mode table: one log entry naming the file, the report for the memo line.
            std::remove(dir.File("TestDriver.log").c_str());
            std::remove(dir.File("test.LOG").c_str());
            auto services = testsupport::TestServices(dir.Dir());
            // Whatever c.File is, the mode table must report the failure: no device, and
            // DeviceFailed set.
            EXPECT_EQ(CreateDevice(mode, *services, c.File), nullptr);
            EXPECT_TRUE(services->DeviceFailed);
            // The report is the mode's kind, the failure words, the file, and the direct attempt's
            // reason in parentheses. The two paths must therefore produce the same reason for the
            // same file.
            EXPECT_EQ(services->DeviceReport,
                      A(mode.Kind) + A(u"驱动加载失败: ") + c.File + " (" + reason + ")");
            // Exactly one log entry, and it is the report itself, so the memo line and the log say
            // the same thing.
            EXPECT_EQ(testsupport::LogEntries(dir.File("test.LOG")),
                      std::vector<std::string>{services->DeviceReport});
            // The mode table attempt makes the same driver calls as the direct one: none, or the
            // single open of the driver whose open fails.
            EXPECT_EQ(DriverCalls(dir.Dir()), opened);
        }
}

// Option.ini names the library relative to the program folder. An empty --device takes it from
// there; a given one is used instead and, if relative, is also resolved from the program folder.
TEST(DriverLoader, ModeTableTakesARelativeLibraryFromTheProgramFolderAndPrefersTheCommandLine) {
    for (const TMode& mode : Modes) {
        SCOPED_TRACE(mode.Name);
        TTempDir dir;
        std::filesystem::create_directory(dir.File("drivers"));
        std::filesystem::copy_file(TOLVANE_TEST_DRIVER_GOOD, dir.File("drivers/good.so"));
        // CRLF line endings and the mode's own section, as the program reads Option.ini.
        testsupport::WriteFileBytes(dir.File("Option.ini"), std::string("[") + mode.Section +
                                                                "]\r\nDriverLibrary=drivers/good.so\r\n");
        // One services object serves both cases; CreateDevice clears its report and failure flag
        // between them.
        auto services = testsupport::TestServices(dir.Dir());
        struct Case {
            std::string DevicePath; // as on the command line
            std::string File;       // the file that is loaded
            bool Loads;
        } cases[] = {
            {"", dir.File("drivers/good.so"), true},
            {"missing.so", dir.File("missing.so"), false},
        };
        for (const Case& c : cases) {
            std::remove(dir.File("test.LOG").c_str());
            // With an empty DevicePath, the good driver under drivers/ loads. "missing.so" is
            // looked for as dir/missing.so, and its failure stands instead of falling back to the
            // library from Option.ini.
            EXPECT_EQ(CreateDevice(mode, *services, c.DevicePath) != nullptr, c.Loads);
            EXPECT_EQ(services->DeviceFailed, !c.Loads);
            const std::string report = services->DeviceReport;
            if (c.Loads)
                EXPECT_EQ(report,
                          A(mode.Kind) + A(u"驱动已加载: ") + A(mode.DriverName) + " (" + c.File + ")");
            else
                EXPECT_EQ(report.rfind(A(mode.Kind) + A(u"驱动加载失败: ") + c.File + " (", 0), 0u) << report;
            // Success and failure each write one log entry, equal to the report.
            EXPECT_EQ(testsupport::LogEntries(dir.File("test.LOG")), std::vector<std::string>{report});
        }
        // The driver keeps its settings beside the program, wherever the library lies.
        EXPECT_EQ(DriverCalls(dir.Dir()).at(0), "open\t" + dir.Dir());
    }
}

// A good doorlock driver: values reach it as UTF-8 and its answers come back. Success logs
// nothing, and a failure logs the driver's own text.
TEST(DriverLoader, DoorlockDriverGetsUtf8AndItsAnswersComeBack) {
    TTempDir dir;
    core::TLogFile log(dir.File("test.LOG"));
    std::string reason;
    auto device = doorlock::LoadDoorlockDriver(TOLVANE_TEST_DRIVER_GOOD, dir.Dir(), log, 0, reason);
    ASSERT_TRUE(device) << reason;
    EXPECT_EQ(device->Name(), A(u"测试门锁驱动"));
    // The guest name is handed over in the program's code page and reaches the driver as UTF-8.
    // The final true is recorded as 1.
    const doorlock::TCardOrder order{
        "R1", "00", "01", "02", A(u"张三"), At(2024, 3, 5, 14), At(2024, 3, 7, 12), true};
    // Preset to 99 so that the check shows WriteCard overwrites it with the driver's 4711.
    std::int64_t cardNo = 99;
    EXPECT_TRUE(device->WriteCard(order, cardNo));
    EXPECT_EQ(cardNo, 4711);
    // Set to 5 before reading; the driver's -42 shows that a negative card number comes back
    // unchanged.
    cardNo = 5;
    EXPECT_TRUE(device->ReadCard(cardNo));
    EXPECT_EQ(cardNo, -42);
    EXPECT_TRUE(device->EraseCard());
    EXPECT_TRUE(device->OpenPort());
    EXPECT_TRUE(device->Beep());
    EXPECT_TRUE(device->ClosePort());
    // Configure returns nothing; its call shows only in the record below.
    device->Configure();
    // No call above failed, so nothing is logged.
    EXPECT_TRUE(testsupport::LogEntries(log.FileName).empty());
    // A failure's own text goes to the log, converted.
    testsupport::WriteFileBytes(dir.File("Fail"), "");
    EXPECT_FALSE(device->EraseCard());
    // The entry is the mode's driver prefix followed by the driver's own text, converted to the
    // code page.
    EXPECT_EQ(testsupport::LogEntries(log.FileName), std::vector<std::string>{A(u"门锁驱动: 没有卡片")});
    // Destroying the device makes the last recorded call, close.
    device.reset();

    // The record is UTF-8 throughout. write_card carries both times with milliseconds, the copy
    // flag as 1 and the size of tolvane_card_order. The second erase_card is the failed one, and
    // it is still recorded.
    const std::vector<std::string> calls = {
        "open\t" + dir.Dir(),
        "write_card\tR1\t00\t01\t02\t张三\t2024-03-05 14:00:00.000\t2024-03-07 12:00:00.000\t1\t" +
            std::to_string(sizeof(tolvane_card_order)) + "\t0",
        "read_card\t0",
        "erase_card",
        "open_port",
        "beep",
        "close_port",
        "configure",
        "erase_card",
        "close",
    };
    EXPECT_EQ(DriverCalls(dir.Dir()), calls);
}

// As for doorlock, plus the card fields the member driver fills, which come back converted to the
// program's code page.
TEST(DriverLoader, MemberDriverGetsUtf8AndItsFieldsComeBackInTheProgramsCodePage) {
    TTempDir dir;
    core::TLogFile log(dir.File("test.LOG"));
    std::string reason;
    auto device = member::LoadMemberDriver(TOLVANE_TEST_DRIVER_GOOD, dir.Dir(), log, 0, reason);
    ASSERT_TRUE(device) << reason;
    EXPECT_EQ(device->Name(), A(u"测试会员卡驱动"));
    // The strings are given in the code page, one of them empty; the record shows them as UTF-8,
    // with 11 last.
    EXPECT_TRUE(device->WriteCard(A(u"会员8001"), A(u"张三"), "b", "", 11));
    // Every output starts as "old", so the comparison below shows that the read wrote all five.
    std::string cardNo = "old", password = "old", expireDate = "old", guestName = "old", score = "old";
    // true and -1 reach the driver as 1 and -1.
    EXPECT_TRUE(device->ReadCard(true, cardNo, password, expireDate, guestName, score, -1));
    EXPECT_EQ(std::vector<std::string>({cardNo, password, expireDate, guestName, score}),
              std::vector<std::string>({"8001", "pw", "2030-12-31", A(u"张三"), "100"}));
    device->OpenPort();
    device->Beep();
    device->ClosePort();
    device->Configure();
    EXPECT_TRUE(testsupport::LogEntries(log.FileName).empty());
    testsupport::WriteFileBytes(dir.File("Fail"), "");
    // The failing read passes false and 11, recorded as 0 and 11, and logs the driver's text under
    // the member prefix.
    EXPECT_FALSE(device->ReadCard(false, cardNo, password, expireDate, guestName, score, 11));
    EXPECT_EQ(testsupport::LogEntries(log.FileName), std::vector<std::string>{A(u"会员卡驱动: 没有卡片")});
    device.reset();

    // Each read_card record ends with the size of tolvane_member_card and the word zeroed, as the
    // test driver writes them.
    const std::string card = "\t" + std::to_string(sizeof(tolvane_member_card)) + "\tzeroed";
    const std::vector<std::string> calls = {
        "open\t" + dir.Dir(),
        "write_card\t会员8001\t张三\tb\t\t11",
        "read_card\t1\t-1" + card,
        "open_port",
        "beep",
        "close_port",
        "configure",
        "read_card\t0\t11" + card,
        "close",
    };
    EXPECT_EQ(DriverCalls(dir.Dir()), calls);
}

// The BARE and SHORT drivers lack the optional functions, either as NULL or outside their table
// size. Loading still succeeds, and calls to those functions fail without reaching the driver.
TEST(DriverLoader, OptionalFunctionsNullOrBeyondTheSizeAnswerFailureAndAreNeverCalled) {
    for (const char* file : {TOLVANE_TEST_DRIVER_BARE, TOLVANE_TEST_DRIVER_SHORT}) {
        SCOPED_TRACE(file);
        TTempDir dir;
        core::TLogFile log(dir.File("test.LOG"));
        testsupport::WriteFileBytes(dir.File("Fail"), ""); // a failure without last_error: nothing logged
        std::string reason;
        auto encoder = doorlock::LoadDoorlockDriver(file, dir.Dir(), log, 0, reason);
        ASSERT_TRUE(encoder) << reason;
        // Each optional function answers false. Configure simply returns, and none of the four is
        // recorded below.
        EXPECT_FALSE(encoder->OpenPort());
        EXPECT_FALSE(encoder->Beep());
        EXPECT_FALSE(encoder->ClosePort());
        encoder->Configure();
        // erase_card is mandatory, so it is called and fails because of the Fail file. With no
        // last_error there is no text to log.
        EXPECT_FALSE(encoder->EraseCard());
        auto device = member::LoadMemberDriver(file, dir.Dir(), log, 0, reason);
        ASSERT_TRUE(device) << reason;
        // The member device's optional calls return nothing to check; the record below shows they
        // were skipped as well.
        device->OpenPort();
        device->Beep();
        device->ClosePort();
        device->Configure();
        // write_card is mandatory for the member device too and fails in the same way.
        EXPECT_FALSE(device->WriteCard("1", "", "", "", -1));
        encoder.reset();
        device.reset();
        EXPECT_TRUE(testsupport::LogEntries(log.FileName).empty());
        // Calls from both devices land in one record, since both were loaded with the same folder.
        const std::vector<std::string> calls = DriverCalls(dir.Dir());
        EXPECT_EQ(calls.size(), 6u); // open, erase_card, open, write_card, close, close
        // None of the optional function names may appear for either driver.
        for (const char* optional : {"open_port", "beep", "close_port", "configure"})
            EXPECT_EQ(testsupport::CallCount(calls, optional), 0u) << optional;
    }
}

// The driver fills each of the five fields with 256 bytes and no terminating zero. Each value read
// back is exactly those 256 bytes; nothing past the field's last byte is taken.
TEST(DriverLoader, MemberFieldsWithoutATerminatorAreCutAtTheirLastByte) {
    TTempDir dir;
    core::TLogFile log(dir.File("test.LOG"));
    std::string reason;
    auto device = member::LoadMemberDriver(TOLVANE_TEST_DRIVER_UNTERMINATED, dir.Dir(), log, 0, reason);
    ASSERT_TRUE(device) << reason;
    std::string cardNo, password, expireDate, guestName, score;
    EXPECT_TRUE(device->ReadCard(true, cardNo, password, expireDate, guestName, score, -1));
    EXPECT_EQ(std::vector<std::string>({cardNo, password, expireDate, guestName, score}),
              std::vector<std::string>({std::string(256, '1'), std::string(256, '2'), std::string(256, '3'),
                                        std::string(256, '4'), std::string(256, '5')}));
}

// The server program runs as a child process, and a relative --device is resolved from the
// program's folder. A load failure is reported, but the server still runs and answers with
// failures.
TEST(DriverProgram, HeadlessLoadsTheLibraryDeviceNamesOrAnswersWithFailures) {
    struct Case {
        const char* Name;
        std::string Device; // --device, relative: from the program's folder
        bool Loads;
    } cases[] = {
        {"a driver beside the program", "drivers/good.so", true},
        {"a missing file", "missing.so", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempDir dir;
        // The installed program lives in dir, which is the folder relative --device paths start
        // from.
        const std::string server = testsupport::InstallServer(dir.Dir());
        std::filesystem::create_directory(dir.File("drivers"));
        std::filesystem::copy_file(TOLVANE_TEST_DRIVER_GOOD, dir.File("drivers/good.so"));
        const std::uint16_t port = testsupport::FreePort();
        // Only the doorlock port is set, to a free one, so WaitForPort can tell when the child is
        // listening.
        testsupport::WriteFileBytes(dir.File("Option.ini"),
                                    "[SysOption]\r\nDoorlockPortNo=" + std::to_string(port) + "\r\n");
        testsupport::TChildProcess child(server, {"--headless", "--mode", "doorlock", "--device", c.Device});
        ASSERT_TRUE(testsupport::WaitForPort(port)) << child.Errors();
        const std::string file = dir.File(c.Device);
        // The IssueCard request ends with 0x00, as on TCP. With the driver, the reply is success
        // with its card 4711; without one, it is 500 with card 0.
        EXPECT_EQ(testsupport::Exchange(port, testsupport::IssueCardRequest() + '\0').Bytes,
                  (c.Loads ? testsupport::DoorReply("200", "发卡成功", 4711)
                           : testsupport::DoorReply("500", "发卡失败", 0)) +
                      '\0');
        // SIGTERM ends the child with exit code 0 whether the driver loaded or not.
        child.Signal(SIGTERM);
        EXPECT_EQ(child.Wait(), 0);
        if (c.Loads) {
            // The normal output carries the load report as UTF-8, with the full resolved path.
            EXPECT_NE(child.Output().find("门锁驱动已加载: 测试门锁驱动 (" + file + ")\n"), std::string::npos)
                << child.Output();
            EXPECT_EQ(child.Errors(), "");
            // The one issue request reached the driver as exactly one write_card.
            EXPECT_EQ(testsupport::CallCount(DriverCalls(dir.Dir()), "write_card"), 1u);
        } else {
            // A failure goes to the error stream after the program's name, and to the normal
            // output as well. The reason after the parenthesis is not compared.
            const std::string failed = "门锁驱动加载失败: " + file + " (";
            EXPECT_NE(child.Errors().find("tolvane-server: " + failed), std::string::npos) << child.Errors();
            EXPECT_NE(child.Output().find(failed), std::string::npos) << child.Output();
            // Nothing was loaded, so no driver calls were made.
            EXPECT_TRUE(DriverCalls(dir.Dir()).empty());
        }
    }
}
