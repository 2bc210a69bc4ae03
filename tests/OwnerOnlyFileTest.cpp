// The files that hold the password hash, guests' names and ID numbers are for their owner alone,
// whatever the umask the program was started with.
#include "core/DeviceSimulatorTraceUnit.h"
#include "core/LogFileUnit.h"
#include "core/OwnerOnlyFileUnit.h"
#include "core/SysOptionUnit.h"
#include "modes/doorlock/DoorlockRecordManagerUnit.h"
#include "modes/police/OptionUnit.h"
#include "modes/police/RoutonPoliceUnit.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

using testsupport::TTempDir;

namespace {

/// The umask of the test while it lives.
class TUmask {
public:
    // umask returns the mask it replaces, and the destructor restores it.
    explicit TUmask(mode_t mask) : Saved(::umask(mask)) {}
    ~TUmask() { ::umask(Saved); }

private:
    mode_t Saved;
};

mode_t ModeOf(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return 07777; // no such file: no mode a test expects
    // Keeps the permission bits and the setuid, setgid and sticky bits, and drops the file type.
    return status.st_mode & 07777;
}

void Execute(sqlite3* db, const char* sql) {
    char* message = nullptr;
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
}

} // namespace

TEST(OwnerOnlyFiles, AreCreatedForTheOwnerAloneWhateverTheUmask) {
    TTempDir dir;
    // With umask 0 a created file keeps whatever mode its creator asked for, so 0600 must come
    // from the code under test.
    const TUmask anyone(0);
    // Each case creates its file and gives the mode it has then (the journal lives only inside a
    // transaction).
    struct Case {
        const char* Name;
        std::function<mode_t()> Create;
    } cases[] = {
        {"daily log",
         [&] {
             core::TLogFile log(core::DailyLogFileName(dir.Dir()));
             log.Write("entry");
             return ModeOf(log.FileName);
         }},
        {"Option.ini saved by the options",
         [&] {
             core::TSysOption options(dir.File("Option.ini"));
             options.Password = core::HashPassword("p", 1);
             options.Save();
             return ModeOf(options.FileName);
         }},
        {"Option.ini saved by the reader port dialog",
         [&] {
             // Port.ini does not exist yet, so this Save creates the file rather than rewriting
             // the Option.ini made above.
             police::TOption port(dir.File("Port.ini"));
             port.Save();
             return ModeOf(port.FileName);
         }},
        {"Client.mdb",
         [&] {
             doorlock::CreateDatabase(doorlock::DatabaseFileName(dir.Dir()));
             return ModeOf(doorlock::DatabaseFileName(dir.Dir()));
         }},
        {"Client.mdb-journal",
         [&] {
             // The cases run in order: T_Room exists only because the previous case created the
             // database.
             const std::string path = doorlock::DatabaseFileName(dir.Dir());
             sqlite3* db = nullptr;
             EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
             // In DELETE journal mode the journal file exists only while the transaction is open,
             // so its mode is read before the ROLLBACK.
             Execute(db, "PRAGMA journal_mode=DELETE;BEGIN;INSERT INTO T_Room VALUES('101', 1);");
             const mode_t mode = ModeOf(path + "-journal");
             Execute(db, "ROLLBACK;");
             sqlite3_close(db);
             return mode;
         }},
        {"DeviceSimulator.log of the encoder and member card simulators",
         [&] {
             core::AppendSimulatorTrace(dir.Dir(), {"WriteCard", "1"});
             return ModeOf(dir.File("DeviceSimulator.log"));
         }},
        {"DeviceSimulator.log of the reader simulator library",
         [&] {
             TTempDir readerDir;
             core::TLogFile log(readerDir.File("test.LOG"));
             police::TOption port(readerDir.File("Option.ini"));
             // The environment variable points at readerDir for this one read, and the trace is
             // then looked for there.
             police::TRoutonPolice reader(TOLVANE_READER_SIMULATOR, readerDir.Dir(), port, log);
             ::setenv("TOLVANE_SIMULATOR_DIR", readerDir.Dir().c_str(), 1);
             reader.ReadCard();
             ::unsetenv("TOLVANE_SIMULATOR_DIR");
             return ModeOf(readerDir.File("DeviceSimulator.log"));
         }},
        {"a file OpenOwnerOnly creates under a umask that takes the owner's own bits",
         [&] {
             // A mask of 0777 would strip every bit a plain creation asks for, so 0600 shows that
             // OpenOwnerOnly sets the mode itself.
             const TUmask closed(0777);
             const std::string path = dir.File("closed");
             const int fd = core::OpenOwnerOnly(path, O_WRONLY);
             // Because of the &&, no write or close is tried when the open failed.
             EXPECT_TRUE(fd >= 0 && core::WriteAll(fd, "x") && core::CloseFile(fd));
             return ModeOf(path);
         }},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.Create(), 0600u) << c.Name;
}

TEST(OwnerOnlyFiles, AnExistingFileKeepsItsModeAndExclusiveCreationRefusesIt) {
    TTempDir dir;
    const std::string path = dir.File("existing");
    testsupport::WriteFileBytes(path, "old");
    // The mode 0640 is set by hand and must survive opening, writing and closing.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    // O_APPEND adds to the old bytes, giving "old+new".
    int fd = core::OpenOwnerOnly(path, O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(core::WriteAll(fd, "+new"));
    EXPECT_TRUE(core::CloseFile(fd));
    EXPECT_EQ(ModeOf(path), 0640u);
    EXPECT_EQ(testsupport::ReadFileBytes(path), "old+new");

    // With O_EXCL an existing path is refused: -1 is returned and errno is EEXIST.
    EXPECT_EQ(core::OpenOwnerOnly(path, O_WRONLY | O_EXCL), -1);
    EXPECT_EQ(errno, EEXIST);
}
