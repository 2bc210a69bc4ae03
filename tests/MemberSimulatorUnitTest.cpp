#include "modes/member/MemberSimulatorUnit.h"

#include "core/TextCodecUnit.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <thread>

using namespace member;
using testsupport::SimulatorTraceLines;

TEST(MemberSimulatorUnit, AnswersFromTheSettingsReadAtEveryCall) {
    const std::string name = core::Ansi(u"张三");
    struct TCase {
        std::string Ini; // empty: no file
        bool Result;
        std::vector<std::string> Texts; // CardNo, Password, ExpireDate, GuestName, Score
    } cases[] = {
        {"", true, {"", "", "", "", ""}},
        {"[Other]\nResult=0\nCardNo=1\n", true, {"", "", "", "", ""}},
        {"[Member]\nResult=0\nCardNo=12-34 ab\n", false, {"12-34 ab", "", "", "", ""}},
        {"[member]\nresult = 1\ncardno=8001\npassword=\"pw\"\nExpireDate=2030-01-01\nGuestName=" + name +
             "\nScore=12.5\n",
         true,
         {"8001", "pw", "2030-01-01", name, "12.5"}},
        {"[Member]\nResult=yes\nScore=\n", true, {"", "", "", "", ""}},
        {"[Member]\nResult=2\n", true, {"", "", "", "", ""}},
    };
    // A single device serves every case, so each result can only come from the file as it stands
    // at that call.
    testsupport::TTempDir dir;
    TMemberSimulator device(dir.Dir());
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Ini);
        // The file is deleted first so that an empty Ini really means no file, rather than an
        // empty one.
        std::remove(dir.File("DeviceSimulator.ini").c_str());
        if (!c.Ini.empty())
            testsupport::WriteFileBytes(dir.File("DeviceSimulator.ini"), c.Ini);
        // Result drives WriteCard and ReadCard alike. Only a Result of 0 fails: a missing file,
        // another section, "yes" and 2 all succeed. Section and key names match in any case, and
        // the quotes around "pw" are dropped.
        EXPECT_EQ(device.WriteCard("1", "", "", "", -1), c.Result);
        std::vector<std::string> texts(5);
        // Every text starts empty here, so an empty expected text covers both a missing key and an
        // empty value (Score=).
        EXPECT_EQ(device.ReadCard(true, texts[0], texts[1], texts[2], texts[3], texts[4], 11), c.Result);
        EXPECT_EQ(texts, c.Texts);
    }
}

TEST(MemberSimulatorUnit, TracesEveryCallAsOneLine) {
    testsupport::TTempDir dir;
    TMemberSimulator device(dir.Dir());
    const std::string name = core::Ansi(u"会员");
    device.Configure();
    device.OpenPort();
    device.Beep();
    device.WriteCard("8001", "a", "", name, 11);
    // cardNo starts as "left" to show that ReadCard leaves a caller's text alone when the ini has
    // no key for it.
    std::string cardNo = "left", unused;
    device.ReadCard(false, cardNo, unused, unused, unused, unused, -1);
    device.ReadCard(true, cardNo, unused, unused, unused, unused, 7);
    device.ClosePort();
    EXPECT_EQ(cardNo, "left"); // no key: the caller's text stays
    // A boolean flag is traced as 0 or 1, and the card type is traced as passed, with 7 and -1
    // alike. An empty argument still keeps its tab, which is why "a\t\t" appears.
    EXPECT_EQ(
        SimulatorTraceLines(dir.Dir()),
        (std::vector<std::string>{"Configure", "OpenPort", "Beep", "WriteCard\t8001\ta\t\t" + name + "\t11",
                                  "ReadCard\t0\t-1", "ReadCard\t1\t7", "ClosePort"}));
}

TEST(MemberSimulatorUnit, ConcurrentCallsEachLeaveOneWholeLine) {
    testsupport::TTempDir dir;
    testsupport::WriteFileBytes(dir.File("DeviceSimulator.ini"), "[Member]\nCardNo=8001\n");
    TMemberSimulator device(dir.Dir());
    std::vector<std::thread> threads;
    // 4 threads × 25 rounds × 2 calls gives the 200 lines expected below. A line that was torn or
    // merged would match no entry of `allowed`.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&device, t] {
            for (int i = 0; i < 25; ++i) {
                std::string cardNo, unused;
                // Each thread writes its own index as card number and card type, so every whole
                // line must be one of the eight in `allowed`.
                device.WriteCard(std::to_string(t), "x", "y", "z", t);
                device.ReadCard(true, cardNo, unused, unused, unused, unused, t);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    const std::vector<std::string> lines = SimulatorTraceLines(dir.Dir());
    EXPECT_EQ(lines.size(), 200u);
    const std::set<std::string> allowed = {"WriteCard\t0\tx\ty\tz\t0", "WriteCard\t1\tx\ty\tz\t1",
                                           "WriteCard\t2\tx\ty\tz\t2", "WriteCard\t3\tx\ty\tz\t3",
                                           "ReadCard\t1\t0",           "ReadCard\t1\t1",
                                           "ReadCard\t1\t2",           "ReadCard\t1\t3"};
    for (const std::string& line : lines)
        EXPECT_TRUE(allowed.count(line)) << line;
}
