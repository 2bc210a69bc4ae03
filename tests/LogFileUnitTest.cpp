/*
 * Checks the log file object: each Write appends one entry stamped with date and time and ended by
 * CRLF, concurrent writers never interleave, and an entry that cannot be written whole is dropped
 * without an error. The retention fixture gives the log a clock it controls and a folder of daily
 * logs and decoys. ApplyOptions with LogKeepDays deletes old daily logs at once and again on the
 * first entry of each new day, and it logs every deletion or failure into the same log.
 */
#include "core/LogFileUnit.h"
#include "core/SysOptionUnit.h"
#include "core/TextCodecUnit.h"
#include "support/SmallDiskSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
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
    // An empty entry still gets its stamp, the single space and the CRLF; an entry's own CRLF is
    // kept, so one entry can span two lines.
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
    // 16 threads write 500 entries each, every entry two lines with a tail of i % 7 * 50 x's (0 to
    // 300), so a torn or mixed entry would fail the regex or the length check.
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
    // The set has one key per writer and index, so its size shows that no entry was lost or
    // written twice.
    EXPECT_EQ(seen.size(), 16u * 500u);
}

TEST(LogFileUnit, UnwritableFileOrFolderDropsTheEntrySilently) {
    TTempDir dir;
    TLogFile log(dir.File("ro.LOG"));
    log.Write("first");
    const std::string before = ReadFileBytes(log.FileName);
    if (!testsupport::MakeReadOnly(log.FileName))
        GTEST_SKIP() << "cannot make a file read-only here";
    // Writing to a read-only file raises nothing and leaves the earlier bytes untouched.
    log.Write("second");
    EXPECT_EQ(ReadFileBytes(log.FileName), before);

    TTempDir folder;
    ASSERT_TRUE(testsupport::MakeReadOnly(folder.Dir()));
    TLogFile inReadOnlyFolder(folder.File("new.LOG"));
    inReadOnlyFolder.Write("dropped");
    EXPECT_FALSE(testsupport::FileExists(inReadOnlyFolder.FileName));
}

TEST(LogFileUnit, DailyNameIsTheStartDay) {
    // The folder string is used as given, trailing '/' included, and is followed by the
    // eight-digit start day and ".LOG"; the regex pins the first two digits to 20.
    std::string name = DailyLogFileName("/some/dir/");
    EXPECT_TRUE(std::regex_match(name, std::regex("/some/dir/20\\d{6}\\.LOG"))) << name;
}

TEST(LogFileUnit, EntryThatDoesNotFitOnAFullDiskLeavesNoTornLine) {
    TTempDir dir;
    testsupport::TSmallDisk disk(dir.File("disk"), "64k");
    ASSERT_TRUE(disk.Mounted) << disk.Reason;
    TLogFile log(disk.Dir + "/20240310.LOG");
    log.Write("first");
    const std::string before = ReadFileBytes(log.FileName);
    ASSERT_TRUE(testsupport::TSmallDisk::Fill(disk.Dir + "/filler"));
    // The file's last block has room for the start of the entry, not for all of it.
    log.Write("big " + std::string(20000, 'x'));
    // The file is byte for byte as it was before, with no part of the big entry in it.
    EXPECT_EQ(ReadFileBytes(log.FileName), before);

    std::filesystem::remove(disk.Dir + "/filler");
    // Once there is space again the writes resume, and the dropped entry never shows up later.
    log.Write("after");
    EXPECT_EQ(LogEntries(log.FileName), (std::vector<std::string>{"first", "after"}));
}

namespace {

/// A log in its own folder beside daily logs and other files, on a clock the test sets.
class LogRetention : public ::testing::Test {
protected:
    void SetUp() override {
        // The clock reads Today, so a test moves the log's day by changing that field.
        Log.Clock = [this] { return Today; };
        for (const char* name : Files)
            testsupport::WriteFileBytes(Dir.File(name), "old\r\n");
        // A folder named like a daily log, which retention must leave alone.
        std::filesystem::create_directory(Dir.File("20240102.LOG"));
    }

    void Apply(int keepDays) {
        core::TSysOption options(Dir.File("Option.ini"));
        options.LogKeepDays = keepDays;
        Log.ApplyOptions(options);
    }
    std::set<std::string> Remaining() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(Dir.Dir()))
            names.insert(entry.path().filename().string());
        return names;
    }
    std::set<std::string> AllBut(std::initializer_list<std::string> gone) const {
        std::set<std::string> names(std::begin(Files), std::end(Files));
        names.insert("20240102.LOG");
        names.insert("20240301.LOG");
        for (const std::string& name : gone)
            names.erase(name);
        return names;
    }
    static std::string Deleted(const std::string& name) { return Ansi(u"删除旧日志: ") + name; }

    TTempDir Dir;
    // The run began on 2024-03-01: its own file is older than the others kept, and stays.
    TLogFile Log{Dir.File("20240301.LOG")};
    TDateTime Today = EncodeDateTime({2024, 3, 10, 12, 0, 0, 0});
    // Decoys beside the real daily logs: a wrong digit count, a lower-case extension, an extra
    // suffix or prefix, a letter in the date, and impossible dates; none of the decoys is removed
    // in any test.
    static constexpr const char* Files[] = {
        "20240101.LOG",  "20240306.LOG",  "20240307.LOG", "20240310.LOG", "20240311.LOG",
        "2024010.LOG",   "202401011.LOG", "20240101.log", "notes.txt",    "20240101.LOG.bak",
        "x20240101.LOG", "2024O101.LOG",  "20240230.LOG", "20241301.LOG",
    };
};

} // namespace

TEST_F(LogRetention, AtStartOnlyDailyLogsOlderThanTheKeptDaysGo) {
    Apply(0); // the default keeps everything
    Log.Write("entry");
    EXPECT_EQ(Remaining(), AllBut({}));

    // 2024-03-07 is three days old and stays; 2024-03-06 is four.
    Apply(3);
    // The deletions are logged after the entry written earlier; 20240311, which lies after Today,
    // and the run's own file are kept.
    EXPECT_EQ(Remaining(), AllBut({"20240101.LOG", "20240306.LOG"}));
    EXPECT_EQ(LogEntries(Log.FileName),
              (std::vector<std::string>{"entry", Deleted("20240101.LOG"), Deleted("20240306.LOG")}));
}

TEST_F(LogRetention, FirstEntryOfEachNewDayDeletesAgain) {
    Apply(1);
    // With one day kept on the 10th, the dated files that remain are only the 10th, the 11th and
    // the run's own file.
    EXPECT_EQ(Remaining(), AllBut({"20240101.LOG", "20240306.LOG", "20240307.LOG"}));
    Log.Write("same day");
    Today += 1; // 2024-03-11: 2024-03-10 becomes one day old and stays
    Log.Write("next day");
    EXPECT_EQ(Remaining(), AllBut({"20240101.LOG", "20240306.LOG", "20240307.LOG"}));
    Today += 1.4; // 2024-03-12 21:36
    Log.Write("day after");
    // On the 12th the 10th is two days old and goes, while the 11th stays; the check runs on the
    // first entry of the day, so its deletion is logged just before "day after".
    EXPECT_EQ(Remaining(), AllBut({"20240101.LOG", "20240306.LOG", "20240307.LOG", "20240310.LOG"}));
    EXPECT_EQ(
        LogEntries(Log.FileName),
        (std::vector<std::string>{Deleted("20240101.LOG"), Deleted("20240306.LOG"), Deleted("20240307.LOG"),
                                  "same day", "next day", Deleted("20240310.LOG"), "day after"}));
}

TEST_F(LogRetention, FileThatCannotBeDeletedIsLoggedAndKept) {
    ASSERT_TRUE(testsupport::MakeReadOnly(Dir.File("20240101.LOG")));
    Apply(3);
    testsupport::MakeWritable(Dir.File("20240101.LOG"));
    EXPECT_EQ(Remaining(), AllBut({"20240306.LOG"}));
    const std::vector<std::string> entries = LogEntries(Log.FileName);
    ASSERT_EQ(entries.size(), 2u);
    // The failure entry names the file and then gives a reason in parentheses, and deletion goes
    // on with the next file.
    EXPECT_EQ(entries[0].rfind(Ansi(u"删除旧日志失败: 20240101.LOG ("), 0), 0u) << entries[0];
    EXPECT_EQ(entries[1], Deleted("20240306.LOG"));
}
