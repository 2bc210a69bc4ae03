/*
 * Tests TOption and the port tables beside it. PortNumberOf maps only the exact listed names: COMn
 * gives n-1 and USBn gives 1000+n. SearchedPorts is what AUTO tries instead. Load takes the
 * [DoorlockOption] PortName as stored and never writes. Save replaces that value in place or
 * creates the file, and throws if the file cannot be written. PortName returns a whole name even
 * while another thread changes it.
 */
#include "modes/police/OptionUnit.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

using police::PortNumberOf;
using police::TOption;
using testsupport::ReadFileBytes;
using testsupport::TTempDir;
using testsupport::WriteFileBytes;

TEST(OptionUnit, PortNamesMapToTheReaderLibrarysNumbers) {
    // AUTO is the driver's search, and the ports beyond the list are reached only by it: no numbers.
    const struct {
        const char* Name;
        std::int32_t Number;
    } cases[] = {
        {"COM1", 0},  {"COM2", 1},  {"COM6", 5},   {"USB1", 1001}, {"USB2", 1002}, {"USB6", 1006},
        {"com1", -1}, {"Usb1", -1}, {"", -1},      {"COM7", -1},   {"USB0", -1},   {" COM1", -1},
        {"AUTO", -1}, {"USB7", -1}, {"USB16", -1}, {"COM16", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PortNumberOf(c.Name), c.Number) << '"' << c.Name << '"';
    // The list has 12 entries: COM1 to COM6, then USB1 to USB6 from index 6. This matches the
    // order after AUTO in the dialog's combo box.
    ASSERT_EQ(police::ReaderPorts.size(), 12u);
    EXPECT_EQ(police::ReaderPorts.front().Name, "COM1");
    EXPECT_EQ(police::ReaderPorts[6].Name, "USB1");
    EXPECT_EQ(police::ReaderPorts.back().Name, "USB6");
}

TEST(OptionUnit, SearchTriesUsb1To16ThenCom1To16) {
    EXPECT_EQ(police::AutoPortName, "AUTO");
    ASSERT_EQ(police::SearchedPorts.size(), 32u);
    for (std::size_t i = 0; i < 16; ++i) {
        const std::string n = std::to_string(i + 1);
        EXPECT_EQ(police::SearchedPorts[i].Name, "USB" + n);
        // USB ports come first, numbered 1001 upward. With i = 15 that is USB16 at 1016, and its
        // COM partner at 16 + 15 is COM16 at 15.
        EXPECT_EQ(police::SearchedPorts[i].Number, static_cast<std::int32_t>(1001 + i));
        EXPECT_EQ(police::SearchedPorts[16 + i].Name, "COM" + n);
        EXPECT_EQ(police::SearchedPorts[16 + i].Number, static_cast<std::int32_t>(i)) << "COM1 is 0";
    }
    // The listed ports keep their numbers within the search.
    for (const police::TReaderPort& listed : police::ReaderPorts)
        EXPECT_NE(std::find_if(police::SearchedPorts.begin(), police::SearchedPorts.end(),
                               [&](const police::TReaderPort& searched) {
                                   return searched.Name == listed.Name && searched.Number == listed.Number;
                               }),
                  police::SearchedPorts.end())
            << listed.Name;
}

TEST(OptionUnit, LoadTakesTheStoredNameAsItStandsOrCom1) {
    const struct {
        const char* File; // null: no file
        const char* PortName;
    } cases[] = {
        {nullptr, "COM1"},
        {"[SysOption]\r\nPolicePortNo=8885\r\n", "COM1"},
        {"[DoorlockOption]\r\nOther=1\r\n", "COM1"},
        {"[DoorlockOption]\r\nPortName=USB2\r\n", "USB2"},
        {"[doorlockoption]\r\nportname = com3 \r\n", "com3"},
        {"[DoorlockOption]\r\nPortName=LPT1\r\n", "LPT1"},
        {"[DoorlockOption]\r\nPortName=AUTO\r\n", "AUTO"},
        {"[DoorlockOption]\r\nPortName=\r\n", ""},
    };
    for (const auto& c : cases) {
        TTempDir dir;
        if (c.File)
            WriteFileBytes(dir.File("Option.ini"), c.File);
        TOption option(dir.File("Option.ini"));
        // The constructor does not read the file; only Load does.
        EXPECT_EQ(option.PortName(), "COM1") << "before Load";
        option.Load();
        EXPECT_EQ(option.PortName(), c.PortName) << (c.File ? c.File : "(no file)");
        // Load never creates the file, so it exists afterwards only in the cases that wrote it.
        EXPECT_EQ(testsupport::FileExists(dir.File("Option.ini")), c.File != nullptr) << "Load never writes";
    }
}

TEST(OptionUnit, SaveWritesTheKeyInPlaceAndLoadReadsItBack) {
    TTempDir dir;
    // PortName sits between another section and a following key, so the test can show that only
    // its value changes.
    WriteFileBytes(dir.File("Option.ini"),
                   "[SysOption]\r\nPolicePortNo=8885\r\n[DoorlockOption]\r\nPortName=COM1\r\n"
                   "SaveDoorlockRecord=1\r\n");
    TOption option(dir.File("Option.ini"));
    option.Load();
    option.SetPortName("USB3");
    option.Save();
    // Section order, the other keys and the CRLF line ends all survive the rewrite.
    EXPECT_EQ(
        ReadFileBytes(dir.File("Option.ini")),
        "[SysOption]\r\nPolicePortNo=8885\r\n[DoorlockOption]\r\nPortName=USB3\r\nSaveDoorlockRecord=1\r\n");
    TOption again(dir.File("Option.ini"));
    again.Load();
    EXPECT_EQ(again.PortName(), "USB3");
    // PortNumber follows from the loaded name: USB3 gives 1003.
    EXPECT_EQ(again.PortNumber(), 1003);

    TTempDir empty;
    // This folder has no Option.ini and Load is never called, so Save must create the file.
    TOption created(empty.File("Option.ini"));
    created.SetPortName("COM2");
    created.Save();
    TOption read(empty.File("Option.ini"));
    read.Load();
    EXPECT_EQ(read.PortName(), "COM2");
}

TEST(OptionUnit, SaveToAnUnwritablePlaceThrowsAndKeepsTheNewName) {
    TTempDir dir;
    TOption option(dir.File("missing-folder/Option.ini"));
    option.SetPortName("USB1");
    EXPECT_THROW(option.Save(), std::runtime_error);
    // The new name is taken over in memory before the write fails, so it survives the exception.
    EXPECT_EQ(option.PortName(), "USB1");
}

TEST(OptionUnit, ReadersSeeWholeNamesWhileTheNameChanges) {
    TTempDir dir;
    TOption option(dir.File("Option.ini"));
    // Names longer than any small-string buffer, so a torn read would show mixed text.
    const std::string a(200, 'a'), b(300, 'b');
    option.SetPortName(a);
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    // The reader thread keeps reading until stop and counts every value that is neither whole
    // name.
    std::thread reader([&] {
        while (!stop) {
            std::string name = option.PortName();
            if (name != a && name != b)
                ++torn;
        }
    });
    // The writer alternates 20000 times: odd i sets a and even i sets b.
    for (int i = 0; i < 20000; ++i)
        option.SetPortName(i % 2 ? a : b);
    stop = true;
    reader.join();
    EXPECT_EQ(torn, 0);
}
