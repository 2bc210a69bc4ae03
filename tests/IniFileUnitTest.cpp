/*
 * Checks the profile reader and writer from the outside. Each test writes raw bytes into a
 * temporary folder, builds a TIniFile on that path, and compares what ReadInteger, ReadString,
 * ReadBool and ReadValue return, or the exact bytes that the write calls leave on disk. Snapshot
 * keeps the contents it read even after the file on disk changes. State reports whether that read
 * found a regular file, no file, or something else. The write calls change the file itself, so
 * ReadFileBytes and later readers see each change.
 */
#include "core/IniFileUnit.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

using namespace core;
using testsupport::ReadFileBytes;
using testsupport::TTempDir;
using testsupport::WriteFileBytes;

// Section names and keys match in any case, and blanks around a key and its value are dropped.
// Worked values: 0x22B5 is 2*4096+2*256+11*16+5 = 8885, and $22B6 is one more, 8886. These give
// the caller's default: a value that is no integer, is empty, does not fit 32 bits (2147483648 is
// one past the largest) or uses a bare x prefix. So does Later, which appears only under a
// repeated [SysOption] header.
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
    // Defaults are paired with the cases by index. For MemberPortNo and ScanPortNo the default
    // equals the expected value, so those rows pass only by falling back to it.
    std::int32_t defaults[] = {1, 1, 8883, 8881, 1, 7, 7, 7, 7};
    for (std::size_t i = 0; i < std::size(integers); ++i)
        EXPECT_EQ(ini.ReadInteger("SYSOPTION", integers[i].Key, defaults[i]), integers[i].Expected)
            << integers[i].Key;
    // One pair of surrounding quotes is removed and the blanks inside them are kept, unlike the
    // trimming of unquoted values.
    EXPECT_EQ(ini.ReadString("SysOption", "Quoted", "d"), "  keep blanks  ");
    EXPECT_EQ(ini.ReadString("SysOption", "Password", "d"), ""); // present but empty: not the default
    EXPECT_EQ(ini.ReadString("SysOption", "Nothing", "dflt"), "dflt");
    // A stored 2 reads as true, so a nonzero integer other than 1 is accepted.
    EXPECT_TRUE(ini.ReadBool("DoorlockOption", "UseNativeDoorlockDb", false));
    EXPECT_FALSE(ini.ReadBool("DoorlockOption", "SaveDoorlockRecord", false)); // the word is no integer
    EXPECT_TRUE(ini.ReadBool("DoorlockOption", "SaveDoorlockRecord", true));
    EXPECT_EQ(ini.ReadString("DoorlockOption", "PortName", "COM1"), "usb1");
    // With no file at the path, the key falls back to its default instead of raising an error.
    EXPECT_EQ(TIniFile(dir.File("missing.ini")).ReadInteger("SysOption", "PolicePortNo", 8885), 8885);
}

TEST(IniFileUnit, SurvivesHostileFiles) {
    TTempDir dir;
    std::string longValue(100000, 'v');
    WriteFileBytes(dir.File("long.ini"), "[S]\nK=" + longValue + "\nN=5\n");
    TIniFile ini(dir.File("long.ini"));
    // The value is cut to MaxValueLength characters and the rest of its long line is skipped, so
    // the next key, N, is still found.
    EXPECT_EQ(ini.ReadString("S", "K", ""), std::string(TIniFile::MaxValueLength, 'v'));
    EXPECT_EQ(ini.ReadInteger("S", "N", 0), 5);

    // Bytes with no line or section structure; reading them must not fail and yields the default.
    std::string binary;
    for (int i = 0; i < 4096; ++i)
        binary.push_back(static_cast<char>((i * 7919) & 0xFF));
    WriteFileBytes(dir.File("binary.ini"), binary);
    EXPECT_EQ(TIniFile(dir.File("binary.ini")).ReadInteger("SysOption", "PolicePortNo", 8885), 8885);

    // A folder where the file should be cannot be read as one.
    std::filesystem::create_directory(dir.File("folder.ini"));
    EXPECT_EQ(TIniFile(dir.File("folder.ini")).ReadInteger("S", "N", 9), 9);
}

// An existing key is rewritten on its own line using the caller's spelling (password becomes
// Password). A new key goes after the last key of its section, before the blank line that follows,
// and true is stored as 1. A section not yet present is appended at the end. The comment and
// untouched lines keep their bytes and the file's CRLF endings.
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

    // A path with no file is created holding just the header and the key, with CRLF endings.
    const std::string fresh = dir.File("fresh.ini");
    TIniFile(fresh).WriteString("SysOption", "Password", "x");
    EXPECT_EQ(ReadFileBytes(fresh), "[SysOption]\r\nPassword=x\r\n");

    // With LF endings the new line uses LF too, and a last line that lacks its ending gets one
    // before the new key is added.
    const std::string unix = dir.File("unix.ini");
    WriteFileBytes(unix, "[S]\nA=1");
    TIniFile(unix).WriteString("S", "B", "2");
    EXPECT_EQ(ReadFileBytes(unix), "[S]\nA=1\nB=2\n");

    // A last line ended by a lone CR: the new key goes on a line of its own.
    const std::string cr = dir.File("cr.ini");
    WriteFileBytes(cr, "[S]\r\nA=1\r");
    TIniFile(cr).WriteString("S", "B", "2");
    // Both keys read back, so B did not run onto the line of A and A kept its value.
    EXPECT_EQ(TIniFile(cr).ReadString("S", "B", ""), "2");
    EXPECT_EQ(TIniFile(cr).ReadString("S", "A", ""), "1");

    // Bytes after a UTF-8 mark that are no UTF-8 and begin like a UTF-16 mark: saved, they still read.
    const std::string marks = dir.File("marks.ini");
    WriteFileBytes(marks, std::string("\xEF\xBB\xBF\xFE\xFF"
                                      "1\n[S]\nA=1\n"));
    TIniFile(marks).WriteString("S", "B", "2");
    EXPECT_EQ(TIniFile(marks).ReadString("S", "B", ""), "2");
    EXPECT_EQ(TIniFile(marks).ReadString("S", "A", ""), "1");
}

TEST(IniFileUnit, UnwritableFileIsReportedWithItsPath) {
    TTempDir dir;
    const std::string path = dir.File("Option.ini");
    WriteFileBytes(path, "[SysOption]\r\nPolicePortNo=9000\r\n");
    // On a file system where a file cannot be made read-only the test is skipped, not failed.
    if (!testsupport::MakeReadOnly(path))
        GTEST_SKIP() << "this file system cannot make a file read-only";
    try {
        TIniFile(path).WriteString("SysOption", "Password", "x");
        FAIL();
    } catch (const std::runtime_error& error) {
        // The error text names the path exactly as it was given to the constructor.
        EXPECT_EQ(std::string(error.what()), "Unable to write to " + path);
    }
    // The failed write leaves the original bytes in place.
    EXPECT_EQ(ReadFileBytes(path), "[SysOption]\r\nPolicePortNo=9000\r\n");
}

TEST(IniFileUnit, SnapshotAnswersFromTheFileAsItWas) {
    TTempDir dir;
    const std::string path = dir.File("DeviceSimulator.ini");
    WriteFileBytes(path, "[Member]\r\nResult=0\r\nCardNo=8001\r\n");
    // The rewrite on the next line is not seen by this snapshot, while a TIniFile built after it
    // reads the new contents.
    const TIniFile snapshot = TIniFile::Snapshot(path);
    WriteFileBytes(path, "[Member]\r\nResult=1\r\n");
    EXPECT_EQ(snapshot.ReadInteger("Member", "Result", 7), 0);
    EXPECT_EQ(snapshot.ReadString("member", "CARDNO", ""), "8001");
    EXPECT_EQ(TIniFile(path).ReadInteger("Member", "Result", 7), 1);
    // ReadValue takes no default; a key it cannot find gives a result that tests as false.
    EXPECT_FALSE(TIniFile::Snapshot(dir.File("missing.ini")).ReadValue("Member", "Result"));
}

// Every case must read to the same code page 936 text. UTF-8 and UTF-16 with a mark are converted,
// and a character the code page lacks becomes ?.
TEST(IniFileUnit, ReadsWhatWindowsEditorsSaveInTheProgramsCodePage) {
    // 中 is D6 D0 in code page 936; 한 (Hangul) is not in it.
    const std::string section = "[SysOption]\r\nPassword=\xE4\xB8\xAD x\r\nDatabase=\xED\x95\x9C\r\n";
    // Builds UTF-16 bytes: the mark for the chosen order, then each 16-bit unit, high byte first
    // for big endian and low byte first otherwise.
    auto utf16 = [](std::u16string_view text, bool bigEndian) {
        std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
        for (char16_t unit : text) {
            const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
            out += bigEndian ? high : low;
            out += bigEndian ? low : high;
        }
        return out;
    };
    const std::u16string wide = u"[SysOption]\r\nPassword=中 x\r\nDatabase=한\r\n";
    // After a UTF-8 mark, bytes that are not valid UTF-8 are kept as they stand. A UTF-16 file
    // with one odd trailing byte still reads its whole units. Where Database is absent, the empty
    // default comes back.
    struct Case {
        const char* Name;
        std::string Bytes;
        std::string Password, Database;
    } cases[] = {
        {"code page 936", "[SysOption]\r\nPassword=\xD6\xD0 x\r\nDatabase=?\r\n", "\xD6\xD0 x", "?"},
        {"UTF-8 with a mark", "\xEF\xBB\xBF" + section, "\xD6\xD0 x", "?"},
        {"UTF-16 LE with a mark", utf16(wide, false), "\xD6\xD0 x", "?"},
        {"UTF-16 BE with a mark", utf16(wide, true), "\xD6\xD0 x", "?"},
        {"no UTF-8 after its mark", "\xEF\xBB\xBF[SysOption]\r\nPassword=\xD6\xD0\r\n", "\xD6\xD0", ""},
        {"UTF-16 with an odd byte at the end", utf16(u"[SysOption]\nPassword=p", false) + "\n", "p", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempDir dir;
        const std::string path = dir.File("Option.ini");
        WriteFileBytes(path, c.Bytes);
        const TIniFile ini = TIniFile::Snapshot(path);
        // Each of these paths is an existing regular file, so State is Read even when the encoding
        // needed conversion.
        EXPECT_EQ(ini.State(), TIniFileState::Read);
        EXPECT_TRUE(ini.HasSection("sysoption"));
        EXPECT_EQ(ini.ReadString("SysOption", "Password", "-"), c.Password);
        EXPECT_EQ(ini.ReadString("SysOption", "Database", ""), c.Database);

        // A write puts the file back in code page 936, without a mark, every value as it was read.
        ini.WriteInteger("SysOption", "PolicePortNo", 9000);
        const std::string saved = ReadFileBytes(path);
        // rfind from position 0 checks that the saved file begins with the header, so no mark
        // bytes precede it.
        EXPECT_EQ(saved.rfind("[SysOption]", 0), 0u) << saved;
        // A fresh snapshot of the saved file must give the same text, so converting on save and on
        // the next read changes no value.
        const TIniFile again = TIniFile::Snapshot(path);
        EXPECT_EQ(again.ReadString("SysOption", "Password", "-"), c.Password);
        EXPECT_EQ(again.ReadString("SysOption", "Database", ""), c.Database);
        EXPECT_EQ(again.ReadInteger("SysOption", "PolicePortNo", 0), 9000);
    }
}

// A FIFO and a folder both report NotRegular, read as empty, and refuse writes with runtime_error.
// The second Snapshot confirms the failed write did not put a file in their place.
TEST(IniFileUnit, WhatIsNoRegularFileIsNeitherReadNorReplaced) {
    TTempDir dir;
    const std::string fifo = dir.File("fifo.ini"), folder = dir.File("folder.ini");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(folder);
    for (const std::string& path : {fifo, folder}) {
        SCOPED_TRACE(path);
        const TIniFile ini = TIniFile::Snapshot(path); // a FIFO without a writer would block an open
        EXPECT_EQ(ini.State(), TIniFileState::NotRegular);
        EXPECT_FALSE(ini.ReadValue("S", "K"));
        EXPECT_THROW(ini.WriteString("S", "K", "v"), std::runtime_error);
        EXPECT_EQ(TIniFile::Snapshot(path).State(), TIniFileState::NotRegular);
    }
    // A path with nothing at it is Missing, which is kept apart from NotRegular.
    EXPECT_EQ(TIniFile::Snapshot(dir.File("missing.ini")).State(), TIniFileState::Missing);
}
