#include "support/PostgresSupport.h"

#include "support/TestSupport.h"

#include <libpq-fe.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <thread>

namespace testsupport {

namespace {

namespace fs = std::filesystem;

// The bin folder of the newest server installed, the Debian layout /usr/lib/postgresql/<version>/bin.
std::string NewestServerBin() {
    std::string best;
    double bestVersion = -1;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ignored)) {
        std::string name = entry.path().filename().string();
        char* end = nullptr;
        double version = std::strtod(name.c_str(), &end);
        if (end == name.c_str() || *end != '\0')
            continue;
        fs::path bin = entry.path() / "bin";
        if (version > bestVersion && fs::exists(bin / "initdb") && fs::exists(bin / "pg_ctl") &&
            fs::exists(bin / "postgres")) {
            bestVersion = version;
            best = bin.string();
        }
    }
    if (best.empty())
        throw std::runtime_error("no PostgreSQL server under /usr/lib/postgresql (run scripts/install-deps)");
    return best;
}

// A value for postgresql.conf.
std::string ConfQuoted(const std::string& value) {
    std::string quoted = "'";
    for (char c : value)
        quoted += c == '\'' ? std::string("''") : std::string(1, c);
    return quoted + "'";
}

// A value for a libpq key/value connection string.
std::string ConnQuoted(const std::string& value) {
    std::string quoted = "'";
    for (char c : value) {
        if (c == '\'' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "'";
}

// The state letter of /proc/<pid>/stat ('Z': a zombie, not yet reaped); 0 when there is no such process.
char ProcessState(long pid) {
    std::string stat = ReadFileBytes("/proc/" + std::to_string(pid) + "/stat");
    std::size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

bool IsServerProcess(long pid) {
    std::string comm = ReadFileBytes("/proc/" + std::to_string(pid) + "/comm");
    return comm.rfind("postgres", 0) == 0 || comm.rfind("postmaster", 0) == 0;
}

// pg_ctl starts the server in a session of its own, so its process id names the group of all its processes.
void KillGroup(long pid) {
    ::kill(-static_cast<pid_t>(pid), SIGKILL);
    for (int i = 0; i < 1500 && ::kill(-static_cast<pid_t>(pid), 0) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

std::string Tail(const std::string& path, std::size_t bytes = 4000) {
    std::string text = ReadFileBytes(path);
    return text.size() > bytes ? text.substr(text.size() - bytes) : text;
}

struct TConnCloser {
    void operator()(PGconn* c) const { PQfinish(c); }
};
struct TResultClearer {
    void operator()(PGresult* r) const { PQclear(r); }
};
using TConnection = std::unique_ptr<PGconn, TConnCloser>;
using TResult = std::unique_ptr<PGresult, TResultClearer>;

TResult Query(const std::string& connection, const std::string& sql) {
    TConnection conn(PQconnectdb(connection.c_str()));
    if (!conn || PQstatus(conn.get()) != CONNECTION_OK)
        throw std::runtime_error("PostgreSQL connection failed: " +
                                 std::string(conn ? PQerrorMessage(conn.get()) : "out of memory"));
    // Notices (e.g. "table does not exist, skipping") would only clutter the test output.
    PQsetNoticeProcessor(
        conn.get(), [](void*, const char*) {}, nullptr);
    TResult result(PQexec(conn.get(), sql.c_str()));
    ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throw std::runtime_error("PostgreSQL error: " + std::string(PQerrorMessage(conn.get())) +
                                 " in: " + sql);
    return result;
}

} // namespace

TPostgresCluster::TPostgresCluster() {
    BinDir = NewestServerBin();
    // initdb and the server refuse root: as root, the cluster belongs to the postgres system user, in a
    // folder under /tmp (which that user can reach whatever TMPDIR says).
    AsPostgresUser = ::geteuid() == 0;
    std::string base = fs::temp_directory_path().string();
    if (AsPostgresUser) {
        passwd* user = ::getpwnam("postgres");
        if (!user)
            throw std::runtime_error("running as root but there is no postgres system user");
        RunUid = user->pw_uid;
        RunGid = user->pw_gid;
        base = "/tmp";
    }
    std::string pattern = base + "/tolvane-pg-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    Folder = pattern + "/";
    try {
        if (AsPostgresUser && ::chown(pattern.c_str(), RunUid, RunGid) != 0)
            throw std::runtime_error("chown of the cluster folder failed");
        // --no-sync only spares initdb's final flush; the server itself keeps fsync on.
        Run(BinDir + "/initdb",
            {"-D", DataDir(), "-U", "postgres", "--auth=trust", "-E", "UTF8", "--locale=C", "--no-sync"},
            120000);
        ServerPort = FreePort();
        // In the configuration rather than pg_ctl -o, so no shell quoting is involved and Start() needs none.
        std::ofstream conf(DataDir() + "/postgresql.conf", std::ios::app);
        conf << "\nlisten_addresses = '127.0.0.1'\n"
             << "port = " << ServerPort << "\n"
             << "unix_socket_directories = " << ConfQuoted(pattern) << "\n"
             << "max_connections = 100\n";
        conf.close();
        if (!conf)
            throw std::runtime_error("could not write postgresql.conf");
        Start();
    } catch (...) {
        Discard();
        throw;
    }
}

TPostgresCluster::~TPostgresCluster() {
    Discard();
}

void TPostgresCluster::Discard() {
    // No pg_ctl for a killed server's pid file (gone or a zombie): it would wait on it in vain.
    long pid = PostmasterPid();
    if (pid > 0 && IsServerProcess(pid) && ProcessState(pid) != 'Z') {
        try {
            PgCtl({"-m", "immediate", "stop"}, 60000);
        } catch (const std::exception&) {
            // A server that would not stop goes by force, so nothing outlives the test.
            KillGroup(pid);
        }
    }
    std::error_code ignored;
    fs::remove_all(Folder, ignored);
}

long TPostgresCluster::PostmasterPid() const {
    std::ifstream in(DataDir() + "/postmaster.pid");
    long pid = 0;
    return in >> pid && pid > 0 ? pid : 0;
}

std::string TPostgresCluster::ConnectionString(const std::string& dbname) const {
    return "host=127.0.0.1 port=" + std::to_string(ServerPort) +
           " user=postgres dbname=" + ConnQuoted(dbname) + " connect_timeout=3";
}

std::string TPostgresCluster::CreateDatabase(const std::string& name) {
    std::string identifier = "\"";
    for (char c : name)
        identifier += c == '"' ? std::string("\"\"") : std::string(1, c);
    Execute(ConnectionString(), "CREATE DATABASE " + identifier + "\"");
    return ConnectionString(name);
}

void TPostgresCluster::Stop(bool immediate) {
    PgCtl({"-m", immediate ? "immediate" : "fast", "stop"}, 60000);
}

void TPostgresCluster::Kill() {
    long pid = PostmasterPid();
    if (pid <= 0 || !IsServerProcess(pid))
        throw std::runtime_error("no server running to kill");
    KillGroup(pid);
}

void TPostgresCluster::Start() {
    // A killed server stays a zombie until init reaps it, and the server counts that as still running.
    for (int i = 0; i < 1500 && PostmasterPid() > 0 && ProcessState(PostmasterPid()) == 'Z'; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    try {
        PgCtl({"-l", ServerLog(), "start"}, 70000);
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(std::string(e.what()) + "\nserver log:\n" + Tail(ServerLog()));
    }
}

void TPostgresCluster::Execute(const std::string& connection, const std::string& sql) {
    Query(connection, sql);
}

std::vector<std::vector<std::string>> TPostgresCluster::Rows(const std::string& connection,
                                                             const std::string& sql) {
    TResult result = Query(connection, sql);
    std::vector<std::vector<std::string>> rows;
    for (int r = 0; r < PQntuples(result.get()); ++r) {
        std::vector<std::string>& row = rows.emplace_back();
        for (int c = 0; c < PQnfields(result.get()); ++c)
            row.emplace_back(PQgetvalue(result.get(), r, c), PQgetlength(result.get(), r, c));
    }
    return rows;
}

void TPostgresCluster::PgCtl(const std::vector<std::string>& arguments, int timeoutMs) {
    std::vector<std::string> all{"-D", DataDir(), "-w", "-t", "60"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    Run(BinDir + "/pg_ctl", all, timeoutMs);
}

// fork/exec rather than a shell: no quoting, and the child can change user and folder itself.
void TPostgresCluster::Run(const std::string& program, const std::vector<std::string>& arguments,
                           int timeoutMs) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    pid_t child = ::fork();
    if (child < 0) {
        ::close(out[0]);
        ::close(out[1]);
        throw std::runtime_error("fork failed");
    }
    if (child == 0) {
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        // The server outlives this call: it must not keep the test's sockets or files open.
        ::close_range(3, ~0U, 0);
        if (::chdir(Folder.c_str()) != 0)
            ::_exit(126);
        if (AsPostgresUser &&
            (::setgroups(0, nullptr) != 0 || ::setgid(RunGid) != 0 || ::setuid(RunUid) != 0))
            ::_exit(126);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    std::string output;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buffer[4096];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        pollfd p{out[0], POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            break;
        ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    pid_t done = 0;
    while (std::chrono::steady_clock::now() < deadline && (done = ::waitpid(child, &status, WNOHANG)) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (done != child) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        throw std::runtime_error(program + " timed out: " + output);
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(program + " failed (status " + std::to_string(status) + "): " + output);
}

} // namespace testsupport
