#include "core/IniFileUnit.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace core;
using testsupport::ReadFileBytes;
using testsupport::TTempDir;
using testsupport::WriteFileBytes;

TEST(IniFileUnit, ReadsValuesByTheProfileRules) {
    TTempDir dir;
    WriteFileBytes(dir.File("a.ini"), "; comment\r\n"
                                      "[SysOption]\r\n"
                                      "PolicePortNo=0x22B5\r\n"
                                      "  doorlockportno =  $22B6  \r\n"
                                      "MemberPortNo=abc\r\n"
                                      "ScanPortNo=\r\n"
                                      "Quoted=\"  keep blanks  \"\r\n"
                                      "Password=\r\n"
                                      "Signed=-12\r\n"
                                      "Big=2147483648\r\n"
                                      "BareX=x10\r\n"
                                      "[doorlockOPTION]\r\n"
                                      "UseNativeDoorlockDb=2\r\n"
                                      "SaveDoorlockRecord=true\r\n"
                                      "PortName=usb1\r\n"
                                      "[SysOption]\r\n"
                                      "Later=ignored\r\n");
    TIniFile ini(dir.File("a.ini"));
    struct Case {
        const char* Key;
        std::int32_t Expected;
    } integers[] = {{"PolicePortNo", 8885}, {"DoorlockPortNo", 8886}, {"MemberPortNo", 8883},
                    {"ScanPortNo", 8881},   {"Signed", -12},          {"Big", 7},
                    {"BareX", 7},           {"Missing", 7},           {"Later", 7}};
    std::int32_t defaults[] = {1, 1, 8883, 8881, 1, 7, 7, 7, 7};
    for (std::size_t i = 0; i < std::size(integers); ++i)
        EXPECT_EQ(ini.ReadInteger("SYSOPTION", integers[i].Key, defaults[i]), integers[i].Expected)
            << integers[i].Key;
    EXPECT_EQ(ini.ReadString("SysOption", "Quoted", "d"), "  keep blanks  ");
    EXPECT_EQ(ini.ReadString("SysOption", "Password", "d"), ""); // present but empty: not the default
    EXPECT_EQ(ini.ReadString("SysOption", "Nothing", "dflt"), "dflt");
    EXPECT_TRUE(ini.ReadBool("DoorlockOption", "UseNativeDoorlockDb", false));
    EXPECT_FALSE(ini.ReadBool("DoorlockOption", "SaveDoorlockRecord", false)); // the word is no integer
    EXPECT_TRUE(ini.ReadBool("DoorlockOption", "SaveDoorlockRecord", true));
    EXPECT_EQ(ini.ReadString("DoorlockOption", "PortName", "COM1"), "usb1");
    EXPECT_EQ(TIniFile(dir.File("missing.ini")).ReadInteger("SysOption", "PolicePortNo", 8885), 8885);
}

TEST(IniFileUnit, SurvivesHostileFiles) {
    TTempDir dir;
    std::string longValue(100000, 'v');
    WriteFileBytes(dir.File("long.ini"), "[S]\nK=" + longValue + "\nN=5\n");
    TIniFile ini(dir.File("long.ini"));
    EXPECT_EQ(ini.ReadString("S", "K", ""), std::string(TIniFile::MaxValueLength, 'v'));
    EXPECT_EQ(ini.ReadInteger("S", "N", 0), 5);

    std::string binary;
    for (int i = 0; i < 4096; ++i)
        binary.push_back(static_cast<char>((i * 7919) & 0xFF));
    WriteFileBytes(dir.File("binary.ini"), binary);
    EXPECT_EQ(TIniFile(dir.File("binary.ini")).ReadInteger("SysOption", "PolicePortNo", 8885), 8885);

    // A folder where the file should be cannot be read as one.
    std::filesystem::create_directory(dir.File("folder.ini"));
    EXPECT_EQ(TIniFile(dir.File("folder.ini")).ReadInteger("S", "N", 9), 9);
}

TEST(IniFileUnit, WritesInPlaceAndLeavesOtherLinesAlone) {
    TTempDir dir;
    const std::string path = dir.File("Option.ini");
    WriteFileBytes(path, "; keep me\r\n[SysOption]\r\nPolicePortNo=9000\r\npassword=old\r\n\r\n"
                         "[DoorlockOption]\r\nPortName=COM3\r\n");
    TIniFile ini(path);
    ini.WriteString("SysOption", "Password", "new");
    ini.WriteInteger("SysOption", "MemberPortNo", 8883);
    ini.WriteBool("DoorlockOption", "SaveDoorlockRecord", true);
    ini.WriteInteger("Extra", "Value", -5);
    EXPECT_EQ(ReadFileBytes(path), "; keep me\r\n[SysOption]\r\nPolicePortNo=9000\r\nPassword=new\r\n"
                                   "MemberPortNo=8883\r\n\r\n"
                                   "[DoorlockOption]\r\nPortName=COM3\r\nSaveDoorlockRecord=1\r\n"
                                   "[Extra]\r\nValue=-5\r\n");

    const std::string fresh = dir.File("fresh.ini");
    TIniFile(fresh).WriteString("SysOption", "Password", "x");
    EXPECT_EQ(ReadFileBytes(fresh), "[SysOption]\r\nPassword=x\r\n");

    const std::string unix = dir.File("unix.ini");
    WriteFileBytes(unix, "[S]\nA=1");
    TIniFile(unix).WriteString("S", "B", "2");
    EXPECT_EQ(ReadFileBytes(unix), "[S]\nA=1\nB=2\n");
}

TEST(IniFileUnit, UnwritableFileIsReportedWithItsPath) {
    TTempDir dir;
    const std::string path = dir.File("Option.ini");
    WriteFileBytes(path, "[SysOption]\r\nPolicePortNo=9000\r\n");
    if (!testsupport::MakeReadOnly(path))
        GTEST_SKIP() << "this file system cannot make a file read-only";
    try {
        TIniFile(path).WriteString("SysOption", "Password", "x");
        FAIL();
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "Unable to write to " + path);
    }
    EXPECT_EQ(ReadFileBytes(path), "[SysOption]\r\nPolicePortNo=9000\r\n");
}

TEST(IniFileUnit, SnapshotAnswersFromTheFileAsItWas) {
    TTempDir dir;
    const std::string path = dir.File("DeviceSimulator.ini");
    WriteFileBytes(path, "[Member]\r\nResult=0\r\nCardNo=8001\r\n");
    const TIniFile snapshot = TIniFile::Snapshot(path);
    WriteFileBytes(path, "[Member]\r\nResult=1\r\n");
    EXPECT_EQ(snapshot.ReadInteger("Member", "Result", 7), 0);
    EXPECT_EQ(snapshot.ReadString("member", "CARDNO", ""), "8001");
    EXPECT_EQ(TIniFile(path).ReadInteger("Member", "Result", 7), 1);
    EXPECT_FALSE(TIniFile::Snapshot(dir.File("missing.ini")).ReadValue("Member", "Result"));
}
