/*
 * Tests for TSysOption, which reads port numbers, door-lock flags, delays and a password from the
 * [SysOption] and [DoorlockOption] sections of an ini file. Load fills the fields from the file,
 * or keeps the defaults for keys that are missing or unreadable. SetPassword stores a salted
 * pbkdf2-sha256 hash, and VerifyPassword checks text against it. Save writes every key back to the
 * file and keeps the lines it does not own. The tests call Load before they read a field, and they
 * check the saved file through TIniFile.
 */
#include "core/SysOptionUnit.h"
#include "core/IniFileUnit.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cctype>

using namespace core;
using testsupport::ReadFileBytes;
using testsupport::TTempDir;
using testsupport::WriteFileBytes;

TEST(SysOptionUnit, MissingFileGivesDefaultsAndCreatesNothing) {
    TTempDir dir;
    TSysOption option(dir.File("Option.ini"));
    option.Load();
    EXPECT_EQ(option.DoorlockPortNo, 8886);
    EXPECT_EQ(option.PolicePortNo, 8885);
    EXPECT_EQ(option.MemberPortNo, 8883);
    EXPECT_EQ(option.ScanPortNo, 8881);
    EXPECT_EQ(option.DelayMinutes, 0);
    EXPECT_EQ(option.DelayMinutes2, 0);
    EXPECT_FALSE(option.UseNativeDoorlockDb);
    EXPECT_FALSE(option.SaveDoorlockRecord);
    EXPECT_TRUE(option.VerifyPassword(TOLVANE_TEST_DEFAULT_PASSWORD));
    // The uppercase check runs only when uppercasing changes the default password, so a password
    // with no letters is not tested against itself.
    std::string otherCase = TOLVANE_TEST_DEFAULT_PASSWORD;
    for (char& c : otherCase)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (otherCase != TOLVANE_TEST_DEFAULT_PASSWORD) {
        EXPECT_FALSE(option.VerifyPassword(otherCase)); // letter case counts
    }
    EXPECT_FALSE(testsupport::FileExists(dir.File("Option.ini")));
}

TEST(SysOptionUnit, ReadsValuesOfEveryKind) {
    TTempDir dir;
    // Non-numeric and empty port values fall back to their defaults. For the flags, 2 reads as
    // true and "true" reads as false.
    WriteFileBytes(dir.File("Option.ini"),
                   "[SysOption]\r\nPolicePortNo=0x22B5\r\nMemberPortNo=abc\r\n"
                   "DoorlockPortNo=\r\nPassword=legacy\r\n"
                   "[DoorlockOption]\r\nUseNativeDoorlockDb=2\r\nSaveDoorlockRecord=true\r\n"
                   "DelayMinutes=30\r\nDelayMinutes2=-15\r\n");
    TSysOption option(dir.File("Option.ini"));
    option.Load();
    EXPECT_EQ(option.PolicePortNo, 8885);
    EXPECT_EQ(option.MemberPortNo, 8883);
    EXPECT_EQ(option.DoorlockPortNo, 8886);
    EXPECT_TRUE(option.UseNativeDoorlockDb);
    EXPECT_FALSE(option.SaveDoorlockRecord);
    EXPECT_EQ(option.DelayMinutes, 30);
    EXPECT_EQ(option.DelayMinutes2, -15);
    // A plain value from an older file is the password itself; the built-in default no longer applies.
    EXPECT_TRUE(option.VerifyPassword("legacy"));
    EXPECT_FALSE(option.VerifyPassword(TOLVANE_TEST_DEFAULT_PASSWORD));
}

// A present but empty Password key counts as a stored password, not as a missing key.
TEST(SysOptionUnit, EmptyPasswordKeyMakesTheEmptyTextThePassword) {
    TTempDir dir;
    WriteFileBytes(dir.File("Option.ini"), "[SysOption]\r\nPassword=\r\n");
    TSysOption option(dir.File("Option.ini"));
    option.Load();
    EXPECT_TRUE(option.VerifyPassword(""));
    if (std::string(TOLVANE_TEST_DEFAULT_PASSWORD) != "") { // a build may make the empty text the default
        EXPECT_FALSE(option.VerifyPassword(TOLVANE_TEST_DEFAULT_PASSWORD));
    }
}

TEST(SysOptionUnit, SaveWritesTheHashFormAndEveryKeyAndKeepsOtherLines) {
    TTempDir dir;
    const std::string path = dir.File("Option.ini");
    // PortName is a key TSysOption does not own, so Save must leave it in place.
    WriteFileBytes(path, "[SysOption]\r\nPolicePortNo=9000\r\n[DoorlockOption]\r\nPortName=USB2\r\n");
    TSysOption option(path);
    option.Load();
    option.SetPassword("s3cret");
    EXPECT_TRUE(option.VerifyPassword("s3cret"));
    EXPECT_FALSE(option.VerifyPassword(TOLVANE_TEST_DEFAULT_PASSWORD));
    option.Save();

    std::string text = ReadFileBytes(path);
    EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
    TIniFile ini(path);
    std::string stored = ini.ReadString("SysOption", "Password", "");
    // rfind with position 0 matches only at the start, so this checks the scheme and
    // iteration-count prefix.
    EXPECT_EQ(stored.rfind("$pbkdf2-sha256$600000$", 0), 0u) << stored;
    // Every character must be printable with no blanks, so the hash fits on one ini line.
    for (char c : stored)
        EXPECT_TRUE(c > ' ' && c < 0x7F) << "not printable ASCII: " << stored;
    EXPECT_EQ(ini.ReadString("SysOption", "PolicePortNo", ""), "9000");
    EXPECT_EQ(ini.ReadString("SysOption", "DoorlockPortNo", ""), "8886");
    EXPECT_EQ(ini.ReadString("SysOption", "MemberPortNo", ""), "8883");
    EXPECT_EQ(ini.ReadString("SysOption", "ScanPortNo", ""), "8881");
    EXPECT_EQ(ini.ReadString("DoorlockOption", "DelayMinutes", ""), "0");
    EXPECT_EQ(ini.ReadString("DoorlockOption", "DelayMinutes2", ""), "0");
    EXPECT_EQ(ini.ReadString("DoorlockOption", "UseNativeDoorlockDb", ""), "0");
    EXPECT_EQ(ini.ReadString("DoorlockOption", "SaveDoorlockRecord", ""), "0");
    EXPECT_EQ(ini.ReadString("DoorlockOption", "PortName", ""), "USB2");

    // A new object loaded from the file knows the new password, and only it.
    TSysOption reloaded(path);
    reloaded.Load();
    EXPECT_TRUE(reloaded.VerifyPassword("s3cret"));
    // A trailing blank makes the text a different password, because VerifyPassword does not trim
    // it.
    EXPECT_FALSE(reloaded.VerifyPassword("s3cret "));
    EXPECT_FALSE(reloaded.VerifyPassword(TOLVANE_TEST_DEFAULT_PASSWORD));
}

// SetPassword is called twice with the same text and must give two different stored strings, which
// shows that each call draws a new salt.
TEST(SysOptionUnit, EverySetPasswordUsesANewSaltAndBrokenHashesNeverMatch) {
    TTempDir dir;
    TSysOption option(dir.File("Option.ini"));
    option.SetPassword("");
    std::string first = option.Password;
    EXPECT_TRUE(option.VerifyPassword(""));
    option.SetPassword("");
    EXPECT_NE(option.Password, first);

    // These stored values have missing fields, a non-numeric or negative count, an empty salt, or
    // a digest with invalid characters. Each must reject both the empty text and the stored string
    // itself, so it is never taken as a legacy plain password.
    for (const char* broken : {"$pbkdf2-sha256$", "$pbkdf2-sha256$x$AAAA$AAAA", "$pbkdf2-sha256$1$$",
                               "$pbkdf2-sha256$1$AAAA$!!!!", "$pbkdf2-sha256$-5$AAAA$AAAA"}) {
        option.Password = broken;
        EXPECT_FALSE(option.VerifyPassword("")) << broken;
        EXPECT_FALSE(option.VerifyPassword(broken)) << broken;
    }
}
