// Option.ini as hotels have it: saved by Windows editors in other encodings, replaced by something
// that is no file, grown huge, and saves cut off by a kill.
#include "core/SysOptionUnit.h"
#include "support/ProcessSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

using namespace testsupport;

namespace {

// This is the line the program prints once start-up has gone far enough. The no-options cases wait
// for it, because the default port may not be free.
const std::string PoliceStart = "公安接口监听服务器已经启动...";

// Each ASCII byte becomes two after the byte-order mark: "A" gives FE FF 00 41 big-endian and FF
// FE 41 00 little-endian. Only ASCII input comes out right.
std::string Utf16(std::string_view ascii, bool bigEndian) {
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char c : ascii) {
        out += bigEndian ? '\0' : c;
        out += bigEndian ? c : '\0';
    }
    return out;
}

// The search resumes one byte after each match, so overlapping matches count: "aa" occurs twice in
// "aaa".
std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

/// The entries of the run's daily log (the only *.LOG in `dir`).
std::vector<std::string> DailyLogEntries(const std::string& dir) {
    // Returns the entries of the first .LOG file the iterator yields, or an empty list if there is
    // none.
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().extension() == ".LOG")
            return LogEntries(entry.path().string());
    return {};
}

} // namespace

TEST(OptionsFile, StartUpReadsEveryKindOfFileOnceAndTellsWhenItGaveNoOptions) {
    struct Case {
        const char* Name;
        std::function<void(const std::string& path, const std::string& options)> Make;
        bool Read; // the file's own port is listened on; otherwise it is reported and defaults apply
    } cases[] = {
        {"UTF-8 with a byte-order mark",
         [](const std::string& path, const std::string& options) {
             WriteFileBytes(path, "\xEF\xBB\xBF" + options);
         },
         true},
        {"UTF-16 LE with a byte-order mark",
         [](const std::string& path, const std::string& options) {
             WriteFileBytes(path, Utf16(options, false));
         },
         true},
        {"UTF-16 BE with a byte-order mark",
         [](const std::string& path, const std::string& options) {
             WriteFileBytes(path, Utf16(options, true));
         },
         true},
        {"50 MB of empty lines before the options",
         [](const std::string& path, const std::string& options) {
             std::string text;
             // 25,000,000 CRLF pairs make 50,000,000 bytes. Reserving them up front avoids
             // repeated growth of the buffer.
             text.reserve(50'000'000 + options.size());
             for (int i = 0; i < 25'000'000; ++i)
                 text += "\r\n";
             WriteFileBytes(path, text + options);
         },
         true},
        {"a FIFO",
         [](const std::string& path, const std::string&) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
         false},
        {"a folder",
         [](const std::string& path, const std::string&) { std::filesystem::create_directory(path); }, false},
        {"UTF-16 without its mark: no section the program knows",
         [](const std::string& path, const std::string& options) {
             // Dropping the two mark bytes leaves bare UTF-16 LE, in which no section name
             // matches.
             WriteFileBytes(path, Utf16(options, false).substr(2));
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempDir dir;
        const std::uint16_t port = FreePort();
        const std::string path = dir.File("Option.ini");
        // The options name a free port, so listening on it proves the file was read.
        c.Make(path, "[SysOption]\r\nPolicePortNo=" + std::to_string(port) + "\r\n");
        TChildProcess child(InstallServer(dir.Dir()), {"--headless"});
        // Generous: only a hang fails here.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        if (c.Read) {
            ASSERT_TRUE(WaitForPort(port, 60000)) << child.Errors();
        } else {
            // The default port may be taken on this machine: started either way once the start line is
            // out or the program has ended.
            while (child.Output().find(PoliceStart) == std::string::npos && child.Wait(0) == -1) {
                ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "start-up hangs";
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        child.Signal(SIGTERM);
        // Waiting up to 60 s; -1 means the process never ended after SIGTERM.
        EXPECT_NE(child.Wait(60000), -1) << "no stop";

        const std::string errors = child.Errors();
        std::size_t logged = 0;
        // Counts every mention of the file's path across all entries of the run's log.
        for (const std::string& entry : DailyLogEntries(dir.Dir()))
            logged += Count(entry, path);
        // A file that was read is never reported. One that was not is reported exactly once on
        // stderr and once in the log.
        EXPECT_EQ(Count(errors, path), c.Read ? 0u : 1u) << errors;
        EXPECT_EQ(logged, c.Read ? 0u : 1u);
        if (!c.Read) {
            // The report begins with the program's name and mentions the administrator password
            // too.
            EXPECT_NE(errors.find("tolvane-server: "), std::string::npos) << errors;
            EXPECT_NE(errors.find("the administrator password too"), std::string::npos) << errors;
        }
    }
}

TEST(OptionsFile, ASaveKilledAnywhereLeavesTheOldFileOrTheNew) {
    TTempDir dir;
    const std::string path = dir.File("Option.ini");
    WriteFileBytes(path,
                   "; desk 2\r\n[SysOption]\r\nPolicePortNo=9000\r\n[DoorlockOption]\r\nPortName=USB2\r\n");
    // Two sets of options that differ in every key, so that a file holding part of each shows.
    core::TSysOption first(path), second(path);
    first.Load();
    second.Load();
    first.Password = core::HashPassword("first", 1);
    second.Password = core::HashPassword("second", 1);
    first.PolicePortNo = 9001;
    second.PolicePortNo = 9002;
    first.DoorlockPortNo = 9011;
    second.DoorlockPortNo = 9012;
    first.MemberPortNo = 9021;
    second.MemberPortNo = 9022;
    first.ScanPortNo = 9031;
    second.ScanPortNo = 9032;
    first.DelayMinutes = first.DelayMinutes2 = 1;
    second.DelayMinutes = second.DelayMinutes2 = 2;
    // The two booleans are set only on first.
    first.UseNativeDoorlockDb = first.SaveDoorlockRecord = true;
    // Each object is saved once to capture its complete text. The ASSERT makes sure the two texts
    // differ, or the check in the loop would prove nothing.
    second.Save();
    const std::string secondText = ReadFileBytes(path);
    first.Save();
    const std::string firstText = ReadFileBytes(path);
    ASSERT_NE(firstText, secondText);

    for (int round = 0; round < 80; ++round) {
        // The child saves both sets in turn until it is killed. An exception ends it through
        // _exit(1), which WIFSIGNALED then reports as a failure.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            try {
                for (;;) {
                    second.Save();
                    first.Save();
                }
            } catch (...) {
            }
            ::_exit(1);
        }
        // The delay grows by 173 µs per round, from 300 µs up to 300 + 173 × 79 = 13,967 µs, so
        // the kills land at many points within a save.
        std::this_thread::sleep_for(std::chrono::microseconds(300 + 173 * round));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child ended by itself in round " << round;
        const std::string now = ReadFileBytes(path);
        // The file must match one complete text; any mix or cut-off file fails here.
        ASSERT_TRUE(now == firstText || now == secondText) << "round " << round << ":\n" << now;
    }
}
