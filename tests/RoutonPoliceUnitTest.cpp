#include "modes/police/RoutonPoliceUnit.h"

#include "core/LogFileUnit.h"
#include "core/TextCodecUnit.h"
#include "modes/police/OptionUnit.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using police::TGuest;
using police::TRoutonPolice;
using testsupport::LogEntries;
using testsupport::TTempDir;

namespace {

/// What the fake reader library does and what it saw.
struct TFakeLibrary {
    int OpenResult = 1;
    int ReadResult = 1;
    std::array<std::string, 9> Fields; // bytes copied into the buffers as they stand (at most 71)
    std::vector<std::string> Calls;
    bool BuffersZeroFilled = true;
};

TFakeLibrary Fake;

int FakeInitComm(int port) {
    Fake.Calls.push_back("InitComm " + std::to_string(port));
    return Fake.OpenResult;
}
int FakeAuthenticate() {
    Fake.Calls.push_back("Authenticate");
    return 0;
}
int FakeReadBaseInfos(char* f1, char* f2, char* f3, char* f4, char* f5, char* f6, char* f7, char* f8,
                      char* f9) {
    Fake.Calls.push_back("ReadBaseInfos");
    char* buffers[9] = {f1, f2, f3, f4, f5, f6, f7, f8, f9};
    for (std::size_t i = 0; i < 9; ++i) {
        if (std::any_of(buffers[i], buffers[i] + police::SdtapiFieldSize, [](char c) { return c != 0; }))
            Fake.BuffersZeroFilled = false;
        std::memcpy(buffers[i], Fake.Fields[i].data(),
                    std::min(Fake.Fields[i].size(), police::SdtapiFieldSize));
    }
    return Fake.ReadResult;
}
int FakeCloseComm() {
    Fake.Calls.push_back("CloseComm");
    return 0;
}

constexpr police::TSdtapi FakeFunctions{FakeInitComm, FakeAuthenticate, FakeReadBaseInfos, FakeCloseComm};

const std::string Male = core::Ansi(u"男");
const std::string Female = core::Ansi(u"女");

class RoutonPoliceUnit : public ::testing::Test {
protected:
    void SetUp() override {
        Fake = TFakeLibrary{};
        Fake.Fields = {core::Ansi(u"王晓梅"),
                       Female,
                       core::Ansi(u"汉"),
                       "19850612",
                       "990101198506120021",
                       core::Ansi(u"示例路8号"),
                       "x7",
                       "x8",
                       "x9"};
    }
    std::vector<std::string> Log() const { return LogEntries(LogFile.FileName); }

    TTempDir Dir;
    core::TLogFile LogFile{Dir.File("test.LOG")};
    police::TOption Port{Dir.File("Option.ini")};
    TRoutonPolice Reader{FakeFunctions, Port, LogFile};
};

const std::vector<std::string> WholeExchange = {"InitComm 0", "Authenticate", "ReadBaseInfos", "CloseComm"};

} // namespace

TEST_F(RoutonPoliceUnit, CardOnTheReaderGivesAFilledRecord) {
    std::unique_ptr<TGuest> guest = Reader.ReadCard();
    ASSERT_NE(guest, nullptr);
    EXPECT_EQ(guest->Name, core::Ansi(u"王晓梅"));
    EXPECT_EQ(guest->GenderID, "1");
    EXPECT_EQ(guest->Nationality, core::Ansi(u"汉"));
    EXPECT_EQ(guest->Birthday, "1985-06-12");
    EXPECT_EQ(guest->IdCardNo, "990101198506120021");
    EXPECT_EQ(guest->Address, core::Ansi(u"示例路8号"));
    for (const std::string* untouched : {&guest->RoomNo, &guest->EnterTime, &guest->IdCardTypeID,
                                         &guest->SalutationID, &guest->CountryCode, &guest->ProvinceCode})
        EXPECT_EQ(*untouched, "");
    EXPECT_EQ(Fake.Calls, WholeExchange);
    EXPECT_TRUE(Fake.BuffersZeroFilled);
    EXPECT_TRUE(Log().empty());

    // A second read of the same card is a new record of its own.
    std::unique_ptr<TGuest> again = Reader.ReadCard();
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again.get(), guest.get());
    EXPECT_EQ(again->Name, guest->Name);
}

TEST_F(RoutonPoliceUnit, FailuresAreLoggedAndThePortIsAlwaysClosed) {
    const std::string portEntry = core::Ansi(u"端口打开失败: ") + "COM1";
    const std::string readEntry = core::Ansi(u"读卡内信息失败: ");
    const struct {
        int Open, Read;
        bool Record;
        std::vector<std::string> Entries;
    } cases[] = {
        {1, 1, true, {}},
        {0, 0, false, {portEntry, readEntry}},
        {1, 0, false, {readEntry}},
        {0, 1, true, {portEntry}}, // the read decides, not the port
        {2, 1, true, {portEntry}}, // only 1 means open
        {1, -1, false, {readEntry}},
        {1, 2, false, {readEntry}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("open " + std::to_string(c.Open) + ", read " + std::to_string(c.Read));
        std::filesystem::remove(LogFile.FileName);
        Fake.Calls.clear();
        Fake.OpenResult = c.Open;
        Fake.ReadResult = c.Read;
        std::unique_ptr<TGuest> guest = Reader.ReadCard();
        EXPECT_EQ(guest != nullptr, c.Record);
        EXPECT_EQ(Log(), c.Entries);
        EXPECT_EQ(Fake.Calls, WholeExchange);
    }
}

TEST_F(RoutonPoliceUnit, FailedReadNeverLeaksItsBuffersIntoTheNextRead) {
    Fake.ReadResult = 0;
    Fake.Fields.fill(std::string(71, '\xFF'));
    EXPECT_EQ(Reader.ReadCard(), nullptr);
    Fake.ReadResult = 1;
    Fake.Fields = {"A", "", "", "", "", "", "", "", ""};
    std::unique_ptr<TGuest> guest = Reader.ReadCard();
    ASSERT_NE(guest, nullptr);
    EXPECT_TRUE(Fake.BuffersZeroFilled);
    EXPECT_EQ(guest->Name, "A");
    EXPECT_EQ(guest->IdCardNo, "");
    EXPECT_EQ(guest->Birthday, "--");
}

TEST_F(RoutonPoliceUnit, FieldsAreCutAtTheirZeroAndTrimmed) {
    const std::string full(71, 'N');
    const struct {
        std::string Name;
        std::string Expected;
    } cases[] = {
        {full, full},                                                           // no zero: all 71 bytes
        {std::string("\0abc", 4), ""},                                          // starts with the zero
        {std::string("ab\0cd", 5), "ab"},                                       // stops at the first zero
        {" \t\r\n\x01" + core::Ansi(u"王 晓") + " \x1F", core::Ansi(u"王 晓")}, // inner blank stays
        {std::string(70, ' ') + "Z", "Z"},
        {std::string(71, ' '), ""},
        {"\x7F"
         "x\x7F",
         "\x7F"
         "x\x7F"}, // 127 is no blank
    };
    for (const auto& c : cases) {
        Fake.Fields[0] = c.Name;
        std::unique_ptr<TGuest> guest = Reader.ReadCard();
        ASSERT_NE(guest, nullptr);
        EXPECT_EQ(guest->Name, c.Expected) << "field of " << c.Name.size() << " bytes";
    }
}

TEST_F(RoutonPoliceUnit, SexAndBirthday) {
    const struct {
        std::string Sex, GenderID;
    } sexes[] = {
        {Male, "0"}, {"  " + Male + "\t", "0"}, {Female, "1"}, {"", "1"}, {Male + Male, "1"},
        {"M", "1"},  {Male + "x", "1"},
    };
    for (const auto& c : sexes) {
        Fake.Fields[1] = c.Sex;
        EXPECT_EQ(Reader.ReadCard()->GenderID, c.GenderID) << c.Sex;
    }
    const struct {
        std::string Birth, Birthday;
    } births[] = {
        {"19850612", "1985-06-12"},
        {"198506", "1985-06-"},
        {"", "--"},
        {"1985", "1985--"},
        {"19", "19--"},
        {"1985061", "1985-06-1"},
        {"1985061299", "1985-06-12"},
        {" 19850612 ", "1985-06-12"},
    };
    for (const auto& c : births) {
        Fake.Fields[3] = c.Birth;
        EXPECT_EQ(Reader.ReadCard()->Birthday, c.Birthday) << c.Birth;
    }
}

TEST_F(RoutonPoliceUnit, EachReadUsesThePortNameOfThatMoment) {
    const struct {
        const char* PortName;
        std::string InitComm;
        bool PortEntry;
    } cases[] = {
        {"COM1", "InitComm 0", false},    {"COM6", "InitComm 5", false}, {"USB1", "InitComm 1001", false},
        {"USB6", "InitComm 1006", false}, {"usb1", "InitComm -1", true}, {"", "InitComm -1", true},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(LogFile.FileName);
        Fake.Calls.clear();
        Port.SetPortName(c.PortName);
        // The fake opens every port but the unknown ones, as a real library would.
        Fake.OpenResult = police::PortNumberOf(c.PortName) >= 0 ? 1 : 0;
        Reader.ReadCard();
        ASSERT_FALSE(Fake.Calls.empty());
        EXPECT_EQ(Fake.Calls.front(), c.InitComm) << c.PortName;
        const std::vector<std::string> expected =
            c.PortEntry ? std::vector<std::string>{core::Ansi(u"端口打开失败: ") + c.PortName}
                        : std::vector<std::string>{};
        EXPECT_EQ(Log(), expected) << c.PortName;
    }
}

TEST_F(RoutonPoliceUnit, ConfigureShowsTheDialogOnThePortOptionTheReadsUse) {
    Reader.Configure(); // no dialog installed: nothing happens
    int shown = 0;
    TRoutonPolice reader("", Dir.Dir(), Port, LogFile, [&](police::TOption& port) {
        ++shown;
        EXPECT_EQ(&port, &Port);
        port.SetPortName("USB4");
    });
    reader.Configure();
    EXPECT_EQ(shown, 1);
    Reader.ReadCard();
    EXPECT_EQ(Fake.Calls.front(), "InitComm 1004");
}

namespace {

/// A library that notices when two exchanges overlap: each call lingers a moment inside the exchange.
std::atomic<int> ExchangesInside{0};
std::atomic<int> Overlaps{0};

void Linger() {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
}
int SlowInitComm(int) {
    if (++ExchangesInside > 1)
        ++Overlaps;
    Linger();
    return 1;
}
int SlowAuthenticate() {
    Linger();
    return 1;
}
int SlowReadBaseInfos(char* f1, char*, char*, char*, char*, char*, char*, char*, char*) {
    Linger();
    f1[0] = 'N';
    return 1;
}
int SlowCloseComm() {
    Linger();
    --ExchangesInside;
    return 1;
}

} // namespace

TEST(RoutonPoliceConcurrency, ReadsFromManyThreadsNeverOverlapOnTheReader) {
    TTempDir dir;
    core::TLogFile log(dir.File("test.LOG"));
    police::TOption port(dir.File("Option.ini"));
    TRoutonPolice reader(police::TSdtapi{SlowInitComm, SlowAuthenticate, SlowReadBaseInfos, SlowCloseComm},
                         port, log);
    std::atomic<int> records{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10; ++i)
                if (std::unique_ptr<TGuest> guest = reader.ReadCard(); guest && guest->Name == "N")
                    ++records;
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(Overlaps, 0);
    EXPECT_EQ(records, 80);
}

TEST(RoutonPoliceLibrary, DefaultLibraryIsLookedUpBesideTheExecutableFirst) {
    TTempDir dir;
    EXPECT_EQ(police::DefaultSdtapiFile(dir.Dir()), "libsdtapi.so");
    testsupport::WriteFileBytes(dir.File("libsdtapi.so"), "");
    EXPECT_EQ(police::DefaultSdtapiFile(dir.Dir()), dir.File("libsdtapi.so"));
}

#ifdef TOLVANE_READER_SIMULATOR
TEST(RoutonPoliceLibrary, LibraryThatCannotBeBoundIsLoggedAndTriedAgainAtTheNextRead) {
    TTempDir dir;
    core::TLogFile log(dir.File("test.LOG"));
    police::TOption port(dir.File("Option.ini"));
    const std::string file = dir.File("reader/libsdtapi-test.so");
    TRoutonPolice reader(file, dir.Dir(), port, log);

    EXPECT_EQ(reader.ReadCard(), nullptr);
    EXPECT_EQ(reader.ReadCard(), nullptr);
    std::vector<std::string> entries = LogEntries(log.FileName);
    ASSERT_EQ(entries.size(), 2u) << "one entry per failed read";
    const std::string prefix = core::Ansi(u"读卡器库加载失败: ") + file + " (";
    EXPECT_EQ(entries[0].substr(0, prefix.size()), prefix);
    EXPECT_NE(entries[0].find("No such file"), std::string::npos) << entries[0];

    // The library appears: the next read binds it and reads through it.
    std::filesystem::create_directories(dir.File("reader"));
    std::filesystem::copy_file(TOLVANE_READER_SIMULATOR, file);
    setenv("TOLVANE_SIMULATOR_DIR", dir.Dir().c_str(), 1);
    testsupport::WriteFileBytes(dir.File("DeviceSimulator.ini"),
                                "[IdCardReader]\r\nReadResult=1\r\nSex=x\r\n");
    std::unique_ptr<TGuest> guest = reader.ReadCard();
    unsetenv("TOLVANE_SIMULATOR_DIR");
    ASSERT_NE(guest, nullptr);
    EXPECT_EQ(guest->GenderID, "1");
    EXPECT_EQ(LogEntries(log.FileName).size(), 2u);
}

TEST(RoutonPoliceLibrary, LibraryWithoutTheReaderFunctionsIsRefusedByName) {
    TTempDir dir;
    core::TLogFile log(dir.File("test.LOG"));
    police::TOption port(dir.File("Option.ini"));
    // A real shared library that lacks the four functions.
    TRoutonPolice reader("libm.so.6", dir.Dir(), port, log);
    EXPECT_EQ(reader.ReadCard(), nullptr);
    std::vector<std::string> entries = LogEntries(log.FileName);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_NE(entries[0].find("libm.so.6"), std::string::npos);
    EXPECT_NE(entries[0].find("InitComm"), std::string::npos) << entries[0];
}
#endif
