// The program as a hotel runs it (copied alone into a folder, started headless), and its table of
// modes and command line in process.
#include "core/LogFileUnit.h"
#include "core/SysOptionUnit.h"
#include "core/TextCodecUnit.h"
#include "modes/doorlock/DoorlockSimulatorUnit.h"
#include "modes/member/MemberSimulatorUnit.h"
#include "modes/police/RoutonPoliceUnit.h"
#include "program/ModeTableUnit.h"
#include "program/ProgramUnit.h"
#include "program/ServicesUnit.h"
#include "support/ProcessSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <typeinfo>

using namespace testsupport;

namespace {
// The exact lines the program prints on standard output when it starts in police mode and when any
// mode stops.
const std::string PoliceStart = "公安接口监听服务器已经启动...";
const std::string StopLine = "接口监听服务器已经停止。";

// A minimal Option.ini with one key in [SysOption]. For example ("PolicePortNo", 5000) gives
// "[SysOption]\r\nPolicePortNo=5000\r\n".
std::string OptionFile(const std::string& key, std::uint16_t port) {
    return "[SysOption]\r\n" + key + "=" + std::to_string(port) + "\r\n";
}

/// The names in a folder, sorted.
std::vector<std::string> FolderNames(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    // Sorted so that comparisons do not depend on directory order.
    std::sort(names.begin(), names.end());
    return names;
}
} // namespace

TEST(Program, HeadlessStartsOnTheDefaultPoliceportWithoutCreatingOptions) {
    TTempDir dir;
    // The port the options give when Option.ini is missing.
    core::TSysOption defaults(dir.File("Option.ini"));
    defaults.Load();
    // Copies the executable alone into the folder, as a hotel installs it.
    std::string server = InstallServer(dir.Dir());
    TChildProcess child(server, {"--headless"});
    // Waits until the port accepts connections; on failure the child's standard error is printed.
    ASSERT_TRUE(WaitForPort(static_cast<std::uint16_t>(defaults.PolicePortNo))) << child.Errors();
    // While the child is running, only the start line has been printed.
    EXPECT_EQ(child.Output(), PoliceStart + "\n");
    // SIGTERM must give exit code 0 and the stop line after the start line.
    child.Signal(SIGTERM);
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_EQ(child.Output(), PoliceStart + "\n" + StopLine + "\n");
    // Starting with defaults does not write an Option.ini.
    EXPECT_FALSE(FileExists(dir.File("Option.ini")));
}

TEST(Program, ListensOnThePortsOfTheOptionsFileAndStopsOnSigint) {
    struct Case {
        std::vector<std::string> Arguments;
        std::string Key;
        std::string StartLine;
    } cases[] = {
        {{"--headless"}, "PolicePortNo", PoliceStart},
        {{"--headless", "--mode", "member"}, "MemberPortNo", "会员卡接口监听服务器已经启动..."},
        {{"--headless", "--mode=doorlock"}, "DoorlockPortNo", "门锁接口监听服务器已经启动..."},
    };
    for (const Case& c : cases) {
        TTempDir dir;
        // A fresh free port for each case, written into that case's own Option.ini.
        std::uint16_t port = FreePort();
        WriteFileBytes(dir.File("Option.ini"), OptionFile(c.Key, port));
        TChildProcess child(InstallServer(dir.Dir()), c.Arguments);
        ASSERT_TRUE(WaitForPort(port)) << c.Key << child.Errors();
        EXPECT_EQ(child.Output(), c.StartLine + "\n");
        child.Signal(SIGINT);
        EXPECT_EQ(child.Wait(), 0) << c.Key;
        EXPECT_EQ(child.Output(), c.StartLine + "\n" + StopLine + "\n");
    }
}

TEST(Program, PortTakenGivesExitCodeOneAndTheError) {
    TTempDir dir;
    std::uint16_t port = FreePort();
    WriteFileBytes(dir.File("Option.ini"), OptionFile("PolicePortNo", port));
    TTempDir otherDir;
    WriteFileBytes(otherDir.File("Option.ini"), OptionFile("PolicePortNo", port));
    // The first instance runs from another folder but on the same port, and must be listening
    // before the second one starts.
    TChildProcess first(InstallServer(otherDir.Dir()), {"--headless"});
    ASSERT_TRUE(WaitForPort(port));
    TChildProcess second(InstallServer(dir.Dir()), {"--headless"});
    EXPECT_EQ(second.Wait(), 1);
    // The second instance exits with 1 and its error text contains "already in use".
    EXPECT_NE(second.Errors().find("already in use"), std::string::npos) << second.Errors();
    EXPECT_EQ(second.Output().rfind(PoliceStart, 0), 0u); // the start line comes before the activation
    first.Signal(SIGTERM);
    EXPECT_EQ(first.Wait(), 0);
}

TEST(Program, CommandLine) {
    struct Case {
        std::vector<std::string> Arguments;
        int ExitCode;
        std::string InOutput;
        std::string InErrors;
    } cases[] = {
        {{"--help"}, 0, "--mode police|doorlock|member", ""},
        {{"--version"}, 0, "tolvane-server " TOLVANE_TEST_VERSION "\n", ""},
        {{"--bogus"}, 2, "", "Usage:"},
        {{"--mode", "kitchen"}, 2, "", "unknown mode"},
        {{"--mode"}, 2, "", "needs a value"},
        {{"--device="}, 2, "", "--device needs simulator or a driver library path"},
        {{"--data-dir="}, 2, "", "--data-dir needs a folder"},
        {{"--headless", "--data-dir"}, 2, "", "option --data-dir needs a value"},
        {{"--http-port", "70000"}, 2, "", "--http-port needs a port number (0-65535): 70000"},
        {{"--http-port=x"}, 2, "", "--http-port needs a port number (0-65535): x"},
        {{"--help"}, 0, "--http-port N", ""},
        // The Windows service options: refused here, and wrong ones refused before that.
        {{"--install-service", "member"}, 2, "", "--install-service is not available on this system"},
        {{"--uninstall-service=doorlock"}, 2, "", "--uninstall-service is not available on this system"},
        {{"--service", "--mode", "member"}, 2, "", "--service is not available on this system"},
        {{"--install-service", "kitchen"}, 2, "", "unknown mode: kitchen"},
        {{"--install-service", "member", "--device", "simulator"}, 2, "", "take no --device"},
        {{"--service", "--init-database"}, 2, "", "go one at a time"},
    };
    for (const Case& c : cases) {
        // Runs the built program in place: every case ends before any listening.
        TChildProcess child(ServerPath(), c.Arguments);
        EXPECT_EQ(child.Wait(), c.ExitCode) << c.Arguments[0];
        EXPECT_NE(child.Output().find(c.InOutput), std::string::npos) << child.Output();
        EXPECT_NE(child.Errors().find(c.InErrors), std::string::npos) << child.Errors();
    }
}

TEST(Program, HostileOptionsFileStillStartsWithDefaults) {
    TTempDir dir;
    std::uint16_t port = FreePort();
    // A 100000-byte junk line comes before a valid section, and a NUL plus non-text bytes come
    // after it. The port must still be read from the section.
    std::string hostile = std::string(100000, 'z') + "\r\n" + OptionFile("PolicePortNo", port);
    // The length 7 is given explicitly because the embedded '\0' would otherwise end the string.
    hostile += std::string("\0\xFF\xFE[bin", 7);
    WriteFileBytes(dir.File("Option.ini"), hostile);
    TChildProcess child(InstallServer(dir.Dir()), {"--headless"});
    ASSERT_TRUE(WaitForPort(port)) << child.Errors();
    child.Signal(SIGTERM);
    EXPECT_EQ(child.Wait(), 0);
}

TEST(ProgramModeTable, EachModeHasItsNamePortAndDeviceKind) {
    TTempDir dir;
    const std::uint16_t police = FreePort(), doorlock = FreePort(), member = FreePort();
    WriteFileBytes(dir.File("Option.ini"), "[SysOption]\r\nPolicePortNo=" + std::to_string(police) +
                                               "\r\nDoorlockPortNo=" + std::to_string(doorlock) +
                                               "\r\nMemberPortNo=" + std::to_string(member) + "\r\n");
    std::shared_ptr<program::TServices> services = TestServices(dir.Dir());
    struct Case {
        const char* Name;
        std::uint16_t Port;
        // The device each mode builds when the simulator is chosen.
        const std::type_info& Device;           // with the simulator chosen
        const std::type_info* WithoutSimulator; // null: an empty slot
    } cases[] = {
        {"police", police, typeid(police::TRoutonPolice), &typeid(police::TRoutonPolice)},
        {"doorlock", doorlock, typeid(doorlock::TDoorlockSimulator), nullptr},
        {"member", member, typeid(member::TMemberSimulator), nullptr},
    };
    // The table has as many modes as the cases, in the same order, so index i pairs each case with
    // its mode.
    ASSERT_EQ(program::InterfaceModes().size(), std::size(cases));
    EXPECT_EQ(&program::DefaultMode(), program::FindMode("police"));
    // Mode lookup is case-sensitive, and an empty name finds no mode.
    EXPECT_EQ(program::FindMode("Police"), nullptr);
    EXPECT_EQ(program::FindMode(""), nullptr);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.Name);
        const program::TModeDescriptor& mode = program::InterfaceModes()[i];
        EXPECT_EQ(mode.Name, c.Name); // in the order the usage text lists them
        EXPECT_EQ(program::FindMode(c.Name), &mode);
        EXPECT_EQ(program::ModePort(mode, *services), c.Port);
        program::TDeviceChoice choice;
        choice.Simulator = true;
        // Takes typeid of the referenced object, which gives its dynamic type. A device subclass
        // therefore shows under its own name, and a null pointer shows as "empty slot".
        auto kind = [](const std::unique_ptr<core::TDevice>& device) -> std::string {
            if (!device)
                return "empty slot";
            const core::TDevice& object = *device;
            return typeid(object).name();
        };
        EXPECT_EQ(kind(mode.CreateDevice(choice, *services)), c.Device.name());
        // Without the simulator, police still builds its reader device, while doorlock and member
        // leave the slot empty.
        choice.Simulator = false;
        EXPECT_EQ(kind(mode.CreateDevice(choice, *services)),
                  c.WithoutSimulator ? c.WithoutSimulator->name() : "empty slot");
    }
}

// A handler built for member mode must keep the services alive by itself, serve the services'
// device, and release the services once the handler itself is released.
TEST(ProgramModeTable, HandlerServesTheServicesDeviceAndKeepsTheServicesAlive) {
    TTempDir dir;
    WriteFileBytes(dir.File("DeviceSimulator.ini"), "[Member]\r\nCardNo=8001\r\n");
    std::shared_ptr<program::TServices> services = TestServices(dir.Dir());
    const program::TModeDescriptor& mode = *program::FindMode("member");
    program::TDeviceChoice choice;
    choice.Simulator = true;
    services->Device = mode.CreateDevice(choice, *services);
    core::TRequestHandler handler = mode.CreateHandler(services);
    std::weak_ptr<program::TServices> weak = services;
    // With the test's own reference dropped, the handler's copy is the only one left keeping the
    // services alive.
    services.reset();
    ASSERT_FALSE(weak.expired());
    core::TReply reply = handler("<r type=\"ReadMemberCard\"><a/><f>1</f></r>");
    ASSERT_TRUE(reply.has_value());
    EXPECT_NE(reply->find("<ResultCode>200</ResultCode>"), std::string::npos) << *reply;
    EXPECT_NE(reply->find("<CardNo>8001</CardNo>"), std::string::npos) << *reply;
    // The simulated member driver records exactly one call for this request.
    EXPECT_EQ(SimulatorTraceLines(dir.Dir()), std::vector<std::string>{"ReadCard\t1\t-1"});
    EXPECT_EQ(LogEntries(dir.File("test.LOG")).size(), 2u); // the request and the result
    // Releasing the handler releases its last reference, so the services are destroyed.
    handler = nullptr;
    EXPECT_TRUE(weak.expired());
}

TEST(ProgramCommandLine, ArgumentsInProcess) {
    struct Case {
        std::vector<std::string> Arguments;
        const char* Mode; // null: an error
        bool Headless, Simulator;
        // On success this is the expected reader library, empty unless one is given; on failure it
        // is the exact error text.
        std::string ReaderLibraryOrError;
    } cases[] = {
        {{}, "police", false, false, ""},
        {{"--mode", "member", "--headless"}, "member", true, false, ""},
        {{"--mode=doorlock", "--device=simulator"}, "doorlock", false, true, ""},
        {{"--reader-library", "/opt/r/libsdtapi.so", "--headless"},
         "police",
         true,
         false,
         "/opt/r/libsdtapi.so"},
        {{"--mode", "kitchen"}, nullptr, false, false, "unknown mode: kitchen"},
        {{"--mode", "Member"}, nullptr, false, false, "unknown mode: Member"},
        {{"--device="}, nullptr, false, false, "--device needs simulator or a driver library path"},
        {{"--reader-library="}, nullptr, false, false, "--reader-library needs a path"},
        {{"--data-dir="}, nullptr, false, false, "--data-dir needs a folder"},
        {{"--mode"}, nullptr, false, false, "option --mode needs a value"},
    };
    for (const Case& c : cases) {
        std::string error;
        std::optional<program::TCommandLine> line = program::ParseCommandLine(c.Arguments, error);
        SCOPED_TRACE(c.Arguments.empty() ? "(none)" : c.Arguments[0]);
        // A null Mode means parsing must fail with exactly this error and no result.
        if (!c.Mode) {
            EXPECT_FALSE(line.has_value());
            EXPECT_EQ(error, c.ReaderLibraryOrError);
            continue;
        }
        ASSERT_TRUE(line.has_value()) << error;
        EXPECT_EQ(line->Mode, program::FindMode(c.Mode));
        EXPECT_EQ(line->Headless, c.Headless);
        EXPECT_EQ(line->Simulator, c.Simulator);
        EXPECT_EQ(line->ReaderLibrary, c.ReaderLibraryOrError);
    }
    EXPECT_EQ(program::VersionText(), TOLVANE_TEST_VERSION);

    // The mode a service option names is the mode the service runs; --service serves headless.
    std::string error;
    // The mode named after --install-service becomes the parsed mode, and --data-dir is kept as
    // given.
    std::optional<program::TCommandLine> install =
        program::ParseCommandLine({"--install-service", "doorlock", "--data-dir", "d"}, error);
    ASSERT_TRUE(install.has_value()) << error;
    EXPECT_TRUE(install->InstallService);
    EXPECT_EQ(install->Mode, program::FindMode("doorlock"));
    EXPECT_EQ(install->DataDirectory, "d");
    std::optional<program::TCommandLine> service =
        program::ParseCommandLine({"--service", "--mode", "member"}, error);
    ASSERT_TRUE(service.has_value()) << error;
    // --service implies headless and is not an install.
    EXPECT_TRUE(service->Service && service->Headless && !service->InstallService);
    EXPECT_EQ(service->Mode, program::FindMode("member"));
}

// For each mode, runs a program copied into one folder with --data-dir pointing at another, sends
// one request and stops the program. Every file of the run must land in the data folder, and the
// program's folder must hold only the executable.
TEST(ProgramDataDirectory, EveryFileOfARunGoesThereAndNothingBesideTheExecutable) {
    const std::string issue =
        "<DoorRequest "
        "type=\"IssueCard\"><RequestID/><RegisterId>R1</RegisterId><BuildingCode>00</BuildingCode>"
        "<FloorCode>01</FloorCode><RoomCode>01</RoomCode><GuestName>Guest</GuestName>"
        "<CheckInDate>2024-03-05</CheckInDate><CheckInTime>14:00:00</CheckInTime>"
        "<CheckOutDate>2024-03-07</CheckOutDate><CheckOutTime>12:00:00</CheckOutTime><IsCopy>False</IsCopy>"
        "</DoorRequest>";
    // Each mode's simulated device reaches its settings another way: the reader library through the
    // environment, the built-in encoder through the services, the member driver through open().
    struct Case {
        const char* Mode;
        const char* PortKey;
        std::vector<std::string> Device;
        std::string SimulatorIni;
        std::string Request;
        std::string InReply;
    } cases[] = {
        {"police",
         "PolicePortNo",
         {"--reader-library", TOLVANE_READER_SIMULATOR},
         "[IdCardReader]\r\nReadResult=1\r\nName=DataDirGuest\r\n",
         "<Req/>",
         "DataDirGuest"},
        {"doorlock",
         "DoorlockPortNo",
         {"--device", "simulator"},
         "[Doorlock]\r\nCardNo=4711\r\n",
         issue,
         "<CardNo>4711</CardNo>"},
        {"member",
         "MemberPortNo",
         {"--device", TOLVANE_MEMBER_SIMULATOR_DRIVER},
         "[Member]\r\nCardNo=8001\r\n",
         "<Request type=\"ReadMemberCard\"><RequestID/><Flag>1</Flag></Request>",
         "<CardNo>8001</CardNo>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Mode);
        TTempDir installed, data;
        const std::string server = InstallServer(installed.Dir());
        const std::uint16_t port = FreePort();
        // Every case gets the same doorlock options, so only the request and the device options
        // differ between cases.
        WriteFileBytes(data.File("Option.ini"), OptionFile(c.PortKey, port) +
                                                    "[DoorlockOption]\r\nUseNativeDoorlockDb=1\r\n"
                                                    "SaveDoorlockRecord=1\r\n");
        WriteFileBytes(data.File("DeviceSimulator.ini"), c.SimulatorIni);
        // The files the data folder must hold after the run, before the daily log's name is added.
        std::vector<std::string> expected = {"DeviceSimulator.ini", "DeviceSimulator.log", "Option.ini"};
        // Doorlock needs its database, so --init-database runs first and adds Client.mdb to the
        // expected files.
        if (c.Mode == std::string("doorlock")) {
            // A relative folder is taken from the working directory, as any path on a command line.
            const std::string relative =
                std::filesystem::relative(data.Dir(), std::filesystem::current_path()).string();
            TChildProcess init(server, {"--init-database", "--data-dir=" + relative});
            EXPECT_EQ(init.Wait(), 0) << init.Errors();
            // The message gives the full path that data.File builds, not the relative form passed
            // on the command line.
            EXPECT_EQ(init.Output(),
                      "Created " + data.File("Client.mdb") + " with tables T_Room and T_IssueCardRecord.\n");
            expected.push_back("Client.mdb");
        }
        std::vector<std::string> arguments = {"--headless", "--mode", c.Mode, "--data-dir", data.Dir()};
        arguments.insert(arguments.end(), c.Device.begin(), c.Device.end());
        TChildProcess child(server, arguments);
        ASSERT_TRUE(WaitForPort(port)) << child.Errors();
        // The request is sent with its NUL terminator.
        const TReply reply = Exchange(port, c.Request + std::string(1, '\0'));
        EXPECT_NE(reply.Bytes.find(c.InReply), std::string::npos) << reply.Bytes;
        child.Signal(SIGTERM);
        EXPECT_EQ(child.Wait(), 0) << child.Errors();

        EXPECT_EQ(FolderNames(installed.Dir()), std::vector<std::string>{"tolvane-server"});
        // DailyLogFileName gives a full path; cutting the data folder's length off the front
        // leaves the name as it appears in the folder.
        const std::string log = core::DailyLogFileName(data.Dir()).substr(data.Dir().size());
        expected.push_back(log);
        std::sort(expected.begin(), expected.end());
        // The data folder holds exactly the expected files and nothing else.
        EXPECT_EQ(FolderNames(data.Dir()), expected);
        EXPECT_FALSE(SimulatorTraceLines(data.Dir()).empty());
        EXPECT_FALSE(LogEntries(data.File(log)).empty());
    }
}

// Each unusable data folder must end the program with exit code 1 and one exact error line, before
// anything is printed on standard output. This holds for a serving run and for --init-database.
TEST(ProgramDataDirectory, AFolderThatCannotHoldTheFilesEndsTheProgramWithExitCodeOne) {
    TTempDir installed, parent;
    const std::string server = InstallServer(installed.Dir());
    WriteFileBytes(parent.File("file"), "x");
    std::filesystem::create_directory(parent.File("locked"));
    // The folder is made read-only so that it exists but cannot take files.
    ASSERT_TRUE(MakeReadOnly(parent.File("locked")));
    struct Case {
        std::string Folder;
        std::vector<std::string> Arguments;
        std::string Error;
    } cases[] = {
        {parent.File("missing"), {"--headless"}, "no such folder"},
        {parent.File("file"), {"--headless", "--mode", "member"}, "not a folder"},
        {parent.File("locked"), {"--headless"}, "not writable"},
        {parent.File("locked"), {"--init-database"}, "not writable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Folder);
        std::vector<std::string> arguments = c.Arguments;
        arguments.insert(arguments.end(), {"--data-dir", c.Folder});
        TChildProcess child(server, arguments);
        EXPECT_EQ(child.Wait(), 1);
        // The exact standard-error line: program name, the option and folder, then the reason.
        EXPECT_EQ(child.Errors(), "tolvane-server: --data-dir " + c.Folder + ": " + c.Error + "\n");
        EXPECT_EQ(child.Output(), "");
    }
    // Write access is restored so the temporary folder can be removed. The locked folder must
    // still be empty, and the install folder must hold only the executable.
    MakeWritable(parent.File("locked"));
    EXPECT_TRUE(std::filesystem::is_empty(parent.File("locked")));
    EXPECT_EQ(FolderNames(installed.Dir()), std::vector<std::string>{"tolvane-server"});
}
