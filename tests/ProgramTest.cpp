// The program as a hotel runs it: copied alone into a folder, started headless.
#include "support/ProcessSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace testsupport;

namespace {
const std::string PoliceStart = "公安接口监听服务器已经启动...";
const std::string StopLine = "接口监听服务器已经停止。";

std::string OptionFile(const std::string& key, std::uint16_t port) {
    return "[SysOption]\r\n" + key + "=" + std::to_string(port) + "\r\n";
}
} // namespace

TEST(Program, HeadlessStartsOnTheDefaultPoliceportWithoutCreatingOptions) {
    TTempDir dir;
    std::string server = InstallServer(dir.Dir());
    TChildProcess child(server, {"--headless"});
    ASSERT_TRUE(WaitForPort(8885)) << child.Errors();
    EXPECT_EQ(child.Output(), PoliceStart + "\n");
    child.Signal(SIGTERM);
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_EQ(child.Output(), PoliceStart + "\n" + StopLine + "\n");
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
    TChildProcess first(InstallServer(otherDir.Dir()), {"--headless"});
    ASSERT_TRUE(WaitForPort(port));
    TChildProcess second(InstallServer(dir.Dir()), {"--headless"});
    EXPECT_EQ(second.Wait(), 1);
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
        {{"--version"}, 0, "1.0.0.0", ""},
        {{"--bogus"}, 2, "", "Usage:"},
        {{"--mode", "kitchen"}, 2, "", "unknown mode"},
        {{"--mode"}, 2, "", "needs a value"},
        {{"--device", "real"}, 2, "", "unknown device"},
    };
    for (const Case& c : cases) {
        TChildProcess child(ServerPath(), c.Arguments);
        EXPECT_EQ(child.Wait(), c.ExitCode) << c.Arguments[0];
        EXPECT_NE(child.Output().find(c.InOutput), std::string::npos) << child.Output();
        EXPECT_NE(child.Errors().find(c.InErrors), std::string::npos) << child.Errors();
    }
}

TEST(Program, HostileOptionsFileStillStartsWithDefaults) {
    TTempDir dir;
    std::uint16_t port = FreePort();
    std::string hostile = std::string(100000, 'z') + "\r\n" + OptionFile("PolicePortNo", port);
    hostile += std::string("\0\xFF\xFE[bin", 7);
    WriteFileBytes(dir.File("Option.ini"), hostile);
    TChildProcess child(InstallServer(dir.Dir()), {"--headless"});
    ASSERT_TRUE(WaitForPort(port)) << child.Errors();
    child.Signal(SIGTERM);
    EXPECT_EQ(child.Wait(), 0);
}
