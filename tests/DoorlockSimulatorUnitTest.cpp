/*
 * Tests the simulated door-lock encoder, which answers each card call from the [Doorlock] section
 * of DeviceSimulator.ini in its directory and appends one TAB-separated trace line per call.
 * Without a usable file or value, a call answers true with card number 1. TraceLines joins the
 * fields that SimulatorTrace returns back into whole lines, and Order fills a TCardOrder by
 * position. The tests cover the answers, the trace format, whole lines under concurrent calls, and
 * the slowdown set by DelayMs.
 */
#include "modes/doorlock/DoorlockSimulatorUnit.h"

#include "core/DateTimeUnit.h"
#include "core/TextCodecUnit.h"
#include "support/DoorlockTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

using namespace doorlock;

namespace {

/// The trace lines with their TABs.
std::vector<std::string> TraceLines(const testsupport::TTempDir& dir) {
    std::vector<std::string> lines;
    // SimulatorTrace gives each line already split at TABs, so joining with "\t" restores it; an
    // empty field, such as a missing register id, comes back as two adjacent TABs.
    for (const std::vector<std::string>& fields : testsupport::SimulatorTrace(dir.Dir())) {
        std::string line = fields.at(0);
        for (std::size_t i = 1; i < fields.size(); ++i)
            line += "\t" + fields[i];
        lines.push_back(line);
    }
    return lines;
}

TCardOrder Order(std::string registerId, std::string building, std::string floor, std::string room,
                 std::string guest, core::TDateTime start, core::TDateTime end, bool copy) {
    // The brace list follows TCardOrder's field order: register id, building, floor, room, guest,
    // start, end, then the copy flag.
    return {std::move(registerId),
            std::move(building),
            std::move(floor),
            std::move(room),
            std::move(guest),
            start,
            end,
            copy};
}

} // namespace

// All cases share one device, so a changed answer after the file is rewritten shows the settings
// are read at every call. Section and key names match in any case, spaces around '=' are allowed,
// and "+12" gives 12. A value that is not exactly 0/1 or a whole 64-bit number, such as
// "Result=2", an empty CardNo or 2^63, keeps its default.
TEST(DoorlockSimulatorUnit, AnswersFromTheSettingsReadAtEveryCall) {
    struct Case {
        const char* Ini; // nullptr: no file
        bool Result;
        std::int64_t CardNo;
    } cases[] = {
        {nullptr, true, 1},
        {"[Other]\nResult=0\n", true, 1},
        {"[Doorlock]\nResult=0\nCardNo=77\n", false, 77},
        {"[Doorlock]\nResult=1\nCardNo=-5\n", true, -5},
        {"[doorlock]\nresult = 0\ncardno = 9223372036854775807\n", false, 9223372036854775807},
        {"[Doorlock]\nCardNo=+12\n", true, 12},
        {"[Doorlock]\nResult=yes\nCardNo=12x\n", true, 1},     // ill-formed values keep the defaults
        {"[Doorlock]\nCardNo=9223372036854775808\n", true, 1}, // beyond 64 bits
        {"[Doorlock]\nResult=2\nCardNo=\n", true, 1},
    };
    testsupport::TTempDir dir;
    TDoorlockSimulator device(dir.Dir());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Ini ? c.Ini : "no file");
        // Removing the file first means a case without a file cannot see the previous case's
        // settings.
        std::remove(dir.File("DeviceSimulator.ini").c_str());
        if (c.Ini)
            testsupport::WriteFileBytes(dir.File("DeviceSimulator.ini"), c.Ini);
        std::int64_t written = 0, read = 0;
        // WriteCard and ReadCard both put CardNo in their out parameter; EraseCard only returns
        // Result.
        EXPECT_EQ(device.WriteCard(Order("", "00", "01", "01", "", 1, 2, false), written), c.Result);
        EXPECT_EQ(written, c.CardNo);
        EXPECT_EQ(device.ReadCard(read), c.Result);
        EXPECT_EQ(read, c.CardNo);
        EXPECT_EQ(device.EraseCard(), c.Result);
    }
}

// A WriteCard line holds the order's fields, each of the two times written twice in milliseconds,
// and the copy flag as 1 or 0. The other calls, Configure included, trace just their names, and
// the guest's code-page bytes pass through unchanged.
TEST(DoorlockSimulatorUnit, TracesEachCallAsOneTabSeparatedLine) {
    testsupport::TTempDir dir;
    TDoorlockSimulator device(dir.Dir());
    const core::TDateTime start = core::EncodeDateTime({2024, 3, 5, 13, 30, 7, 25});
    const core::TDateTime end = core::EncodeDateTime({2024, 3, 7, 13, 0, 0, 0});
    std::int64_t cardNo = 0;
    device.OpenPort();
    device.Beep();
    device.WriteCard(Order("R-1", "00", "01", "02", core::Ansi(u"张三"), start, end, true), cardNo);
    device.WriteCard(Order("", "A", "B", "C", "Test", start, end, false), cardNo);
    device.ReadCard(cardNo);
    device.EraseCard();
    device.ClosePort();
    device.Configure();
    EXPECT_EQ(TraceLines(dir),
              (std::vector<std::string>{
                  "OpenPort",
                  "Beep",
                  "WriteCard\tR-1\t00\t01\t02\t" + core::Ansi(u"张三") +
                      "\t2024-03-05 13:30:07.025\t2024-03-05 13:30:07.025\t2024-03-07 13:00:00.000\t"
                      "2024-03-07 13:00:00.000\t1",
                  "WriteCard\t\tA\tB\tC\tTest\t2024-03-05 13:30:07.025\t2024-03-05 13:30:07.025\t"
                  "2024-03-07 13:00:00.000\t2024-03-07 13:00:00.000\t0",
                  "ReadCard",
                  "EraseCard",
                  "ClosePort",
                  "Configure",
              }));
}

// 4 threads making 50 pairs of calls give 400 lines. Each WriteCard line must have exactly 10
// TABs, so two interleaved writes would show up as a wrong count.
TEST(DoorlockSimulatorUnit, CallsFromSeveralThreadsKeepTheirLinesWhole) {
    testsupport::TTempDir dir;
    TDoorlockSimulator device(dir.Dir());
    constexpr int Threads = 4, PerThread = 50;
    std::vector<std::thread> workers;
    for (int t = 0; t < Threads; ++t)
        workers.emplace_back([&device, t] {
            for (int i = 0; i < PerThread; ++i) {
                std::int64_t cardNo = 0;
                device.WriteCard(
                    Order(std::to_string(t), "00", "01", std::to_string(i), "Guest", 1, 2, false), cardNo);
                device.ReadCard(cardNo);
            }
        });
    for (std::thread& worker : workers)
        worker.join();
    std::vector<std::string> lines = TraceLines(dir);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(Threads * PerThread * 2));
    for (const std::string& line : lines) {
        if (line != "ReadCard") {
            EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 10) << line;
        }
    }
}

TEST(DoorlockSimulatorUnit, DelayMsMakesEachCardCallThatSlow) {
    testsupport::TTempDir dir;
    // The file uses CRLF line endings, and Result is absent, so it defaults to true.
    testsupport::WriteFileBytes(dir.File("DeviceSimulator.ini"), "[Doorlock]\r\nDelayMs=200\r\nCardNo=5\r\n");
    TDoorlockSimulator device(dir.Dir());
    std::int64_t cardNo = 0;
    const std::function<bool()> calls[] = {
        [&] { return device.WriteCard(Order("R", "00", "01", "01", "G", 1, 2, false), cardNo); },
        [&] { return device.ReadCard(cardNo); },
        [&] { return device.EraseCard(); },
    };
    for (const auto& call : calls) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(call());
        // All three card calls wait at least the 200 ms of DelayMs, and the last one, ReadCard,
        // leaves the configured number 5.
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    }
    EXPECT_EQ(cardNo, 5);
}
