#include "core/LogFileUnit.h"
#include "core/TextCodecUnit.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <thread>

using namespace core;
using testsupport::LogEntries;
using testsupport::ReadFileBytes;
using testsupport::TTempDir;

TEST(LogFileUnit, EntriesHaveTheStampAndLineEnds) {
    TTempDir dir;
    TLogFile log(dir.File("20261215.LOG"));
    EXPECT_FALSE(testsupport::FileExists(log.FileName)); // the constructor touches nothing
    log.Write("");
    log.Write(Ansi(u"收到消息: \r\n<Req/>"));
    std::string text = ReadFileBytes(log.FileName);
    std::regex shape(
        "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \r\n"
        "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \xCA\xD5\xB5\xBD\xCF\xFB\xCF\xA2: \r\n<Req/>\r\n");
    EXPECT_TRUE(std::regex_match(text, shape)) << text;
}

TEST(LogFileUnit, ConcurrentWritersLoseAndMixNothing) {
    TTempDir dir;
    TLogFile log(dir.File("x.LOG"));
    std::vector<std::thread> writers;
    for (int t = 0; t < 16; ++t)
        writers.emplace_back([&log, t] {
            for (int i = 0; i < 500; ++i)
                log.Write("writer " + std::to_string(t) + " entry " + std::to_string(i) + "\r\nsecond line " +
                          std::string(static_cast<std::size_t>(i % 7) * 50, 'x'));
        });
    for (auto& writer : writers)
        writer.join();
    std::vector<std::string> entries = LogEntries(log.FileName);
    ASSERT_EQ(entries.size(), 16u * 500u);
    std::set<std::string> seen;
    for (const std::string& entry : entries) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(entry, m, std::regex("writer (\\d+) entry (\\d+)\r\nsecond line (x*)")))
            << entry;
        EXPECT_EQ(m[3].length(), std::stoi(m[2]) % 7 * 50);
        seen.insert(m[1].str() + "/" + m[2].str());
    }
    EXPECT_EQ(seen.size(), 16u * 500u);
}

TEST(LogFileUnit, UnwritableFileOrFolderDropsTheEntrySilently) {
    TTempDir dir;
    TLogFile log(dir.File("ro.LOG"));
    log.Write("first");
    const std::string before = ReadFileBytes(log.FileName);
    if (!testsupport::MakeReadOnly(log.FileName))
        GTEST_SKIP() << "cannot make a file read-only here";
    log.Write("second");
    EXPECT_EQ(ReadFileBytes(log.FileName), before);

    TTempDir folder;
    ASSERT_TRUE(testsupport::MakeReadOnly(folder.Dir()));
    TLogFile inReadOnlyFolder(folder.File("new.LOG"));
    inReadOnlyFolder.Write("dropped");
    EXPECT_FALSE(testsupport::FileExists(inReadOnlyFolder.FileName));
}

TEST(LogFileUnit, DailyNameIsTheStartDay) {
    std::string name = DailyLogFileName("/some/dir/");
    EXPECT_TRUE(std::regex_match(name, std::regex("/some/dir/20\\d{6}\\.LOG"))) << name;
}
