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
#include <optional>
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
    std::optional<int> OpenPort; // set: the only number that gets OpenResult, every other one gets 0
    int ReadResult = 1;
    std::array<std::string, 9> Fields; // bytes copied into the buffers as they stand (at most 71)
    std::vector<std::string> Calls;
    bool BuffersZeroFilled = true;
};

TFakeLibrary Fake;

int FakeInitComm(int port) {
    Fake.Calls.push_back("InitComm " + std::to_string(port));
    return !Fake.OpenPort || *Fake.OpenPort == port ? Fake.OpenResult : 0;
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
        {"auto", "InitComm -1", true},    {"USB7", "InitComm -1", true}, {"COM16", "InitComm -1", true},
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

namespace {

/// The port numbers of the search, in its order, written out apart from the driver's table.
std::vector<int> SearchOrder() {
    std::vector<int> numbers;
    for (int usb = 1; usb <= 16; ++usb)
        numbers.push_back(1000 + usb);
    for (int com = 1; com <= 16; ++com)
        numbers.push_back(com - 1);
    return numbers;
}

/// The calls of a search that stops at `found`, or tries every port when `found` is none of them;
/// `separator` between a call's name and its port (the simulator's trace has a TAB).
std::vector<std::string> SearchCalls(int found, const std::string& separator = " ") {
    std::vector<std::string> calls;
    for (int number : SearchOrder()) {
        calls.push_back("InitComm" + separator + std::to_string(number));
        if (number == found)
            break;
        calls.push_back("CloseComm");
    }
    return calls;
}

const std::string PortEntry = core::Ansi(u"读卡器端口: ");
const std::string FailEntry = core::Ansi(u"端口打开失败: ");

} // namespace

TEST_F(RoutonPoliceUnit, AutoSearchesUsbThenSerialAndKeepsThePortThatOpens) {
    constexpr int Nowhere = 9999; // a number no port has: nothing opens
    const struct {
        const char* Note;
        const char* PortName;
        int OpenPort;
        int OpenResult;
        std::vector<std::string> Opening; // the calls before Authenticate
        std::vector<std::string> Entries;
    } steps[] = {
        {"first read searches", "AUTO", 1003, 1, SearchCalls(1003), {PortEntry + "USB3"}},
        {"the kept port is used without a search", "AUTO", 1003, 1, {"InitComm 1003"}, {}},
        {"the kept port stops opening: forgotten", "AUTO", 0, 1, {"InitComm 1003"}, {FailEntry + "USB3"}},
        {"searched again, serial after every USB", "AUTO", 0, 1, SearchCalls(0), {PortEntry + "COM1"}},
        {"another name is opened as ever", "USB2", 1002, 1, {"InitComm 1002"}, {}},
        {"AUTO again: the port kept before", "AUTO", 0, 1, {"InitComm 0"}, {}},
        {"only 1 means open, also for the kept port", "AUTO", 0, 2, {"InitComm 0"}, {FailEntry + "COM1"}},
        {"only 1 means open in the search", "AUTO", 0, 2, SearchCalls(Nowhere), {FailEntry + "AUTO"}},
        {"no port opens", "AUTO", Nowhere, 1, SearchCalls(Nowhere), {FailEntry + "AUTO"}},
        {"nothing was kept: searched again", "AUTO", Nowhere, 1, SearchCalls(Nowhere), {FailEntry + "AUTO"}},
        {"the last serial port", "AUTO", 15, 1, SearchCalls(15), {PortEntry + "COM16"}},
        {"USB16 is reached only by the search", "USB16", 1016, 1, {"InitComm -1"}, {FailEntry + "USB16"}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.Note);
        std::filesystem::remove(LogFile.FileName);
        Fake.Calls.clear();
        Port.SetPortName(step.PortName);
        Fake.OpenPort = step.OpenPort;
        Fake.OpenResult = step.OpenResult;
        // The read decides the record, whatever happened to the port; the rest of the exchange stays.
        EXPECT_NE(Reader.ReadCard(), nullptr);
        std::vector<std::string> calls = step.Opening;
        calls.insert(calls.end(), {"Authenticate", "ReadBaseInfos", "CloseComm"});
        EXPECT_EQ(Fake.Calls, calls);
        EXPECT_EQ(Log(), step.Entries);
    }

    // The kept port belongs to one driver: another one on the same library searches for itself.
    Fake.Calls.clear();
    Port.SetPortName("AUTO");
    Fake.OpenPort = 1001;
    Fake.OpenResult = 1;
    TRoutonPolice other{FakeFunctions, Port, LogFile};
    other.ReadCard();
    other.ReadCard();
    Reader.ReadCard();
    EXPECT_EQ(Fake.Calls,
              (std::vector<std::string>{"InitComm 1001", "Authenticate", "ReadBaseInfos", "CloseComm",
                                        "InitComm 1001", "Authenticate", "ReadBaseInfos", "CloseComm",
                                        "InitComm 15", "Authenticate", "ReadBaseInfos", "CloseComm"}));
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

TEST(RoutonPoliceLibrary, AutoFindsThePortTheSimulatedReaderSitsOn) {
    const struct {
        const char* OpenPortLine;
        int Found; // -1: none
        const char16_t* Entry;
    } cases[] = {
        {"OpenPort=1005\r\n", 1005, u"读卡器端口: USB5"},
        {"OpenPort=2\r\n", 2, u"读卡器端口: COM3"},
        {"OpenPort=1016\r\n", 1016, u"读卡器端口: USB16"},
        {"", 1001, u"读卡器端口: USB1"},              // no key: every port opens
        {"OpenPort=\r\n", -1, u"端口打开失败: AUTO"}, // present but no number: no port opens
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.OpenPortLine);
        TTempDir dir;
        core::TLogFile log(dir.File("test.LOG"));
        police::TOption port(dir.File("Option.ini"));
        port.SetPortName("AUTO");
        TRoutonPolice reader(TOLVANE_READER_SIMULATOR, dir.Dir(), port, log);
        setenv("TOLVANE_SIMULATOR_DIR", dir.Dir().c_str(), 1);
        testsupport::WriteFileBytes(dir.File("DeviceSimulator.ini"),
                                    std::string("[IdCardReader]\r\nReadResult=1\r\nName=N\r\n") +
                                        c.OpenPortLine);
        std::unique_ptr<TGuest> first = reader.ReadCard();
        std::unique_ptr<TGuest> second = reader.ReadCard();
        unsetenv("TOLVANE_SIMULATOR_DIR");
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(first->Name, "N");

        std::vector<std::string> expected;
        for (int read = 0; read < 2; ++read) {
            // The second read goes straight to the port found; without one it searches again.
            const std::vector<std::string> opening =
                read == 1 && c.Found >= 0 ? std::vector<std::string>{"InitComm\t" + std::to_string(c.Found)}
                                          : SearchCalls(c.Found, "\t");
            expected.insert(expected.end(), opening.begin(), opening.end());
            expected.insert(expected.end(), {"Authenticate", "ReadBaseInfos", "CloseComm"});
        }
        EXPECT_EQ(testsupport::SimulatorTraceLines(dir.Dir()), expected);
        const std::string entry = core::Ansi(c.Entry);
        EXPECT_EQ(LogEntries(log.FileName),
                  c.Found >= 0 ? std::vector<std::string>{entry} : (std::vector<std::string>{entry, entry}));
    }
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
