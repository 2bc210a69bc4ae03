// tolvane-loadgen: load generator for the interface server, and the bare-framing baseline server.
//
//   tolvane-loadgen --port P [--host H] [--request FILE | --builtin police|doorlock|member]
//                   [--clients N] [--count N | --duration SECONDS] [--json FILE] [--label TEXT]
//   tolvane-loadgen --serve P        baseline: thread per connection, read to 0x00, fixed reply, close
//   tolvane-loadgen --idle N --port P [--hold SECONDS]   open N connections that never send 0x00
//   tolvane-loadgen --resets N --port P   N clients that reset mid-request or mid-reply
//   tolvane-loadgen --sqlite-floor FILE [--count N | --duration S]   one committed insert per iteration,
//                   with the record store's durability settings: the floor for door lock issues
//   tolvane-loadgen --postgresql-floor CONNINFO [--count N | --duration S]   the same on PostgreSQL, into
//                   a table of its own (tolvane_floor_record, dropped before and after)
//
// Only loopback or local addresses are meant as targets.
#include <libpq-fe.h>
#include <sqlite3.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Settings from the command line. A zero Serve, Idle or Resets, or an empty SqliteFloor or
// PostgresqlFloor, leaves that mode off. When Count and Duration are both zero, main falls back to
// 1000 exchanges.
struct TOptions {
    std::string Host = "127.0.0.1";
    int Port = 0;
    std::string Request;
    int Clients = 1;
    long Count = 0;
    double Duration = 0;
    std::string Json;
    std::string Label = "run";
    int Serve = 0;
    int Idle = 0;
    double Hold = 0;
    int Resets = 0;
    int TimeoutMs = 10000;
    std::string SqliteFloor;
    std::string PostgresqlFloor;
};

// Returns the request body without its 0x00 terminator, which callers append; an unknown name ends
// the process with exit code 2.
std::string Builtin(const std::string& name) {
    if (name == "police")
        return "<PoliceRequest/>";
    if (name == "doorlock")
        return "<DoorRequest type=\"IssueCard\"><a/><RegisterId>R1</RegisterId><Building>01</Building>"
               "<Floor>02</Floor><Room>03</Room><GuestName>Guest</GuestName><InDate>2026-12-15</InDate>"
               "<InTime>14:00:00</InTime><OutDate>2026-12-17</OutDate><OutTime>12:00:00</OutTime>"
               "<IsCopy>0</IsCopy></DoorRequest>";
    if (name == "member")
        return "<MemberRequest "
               "type=\"ReadMemberCard\"><a/><Flag>1</Flag><CardType>-1</CardType></MemberRequest>";
    std::cerr << "unknown built-in request: " << name << "\n";
    std::exit(2);
}

// Host goes through inet_pton, so only a dotted IPv4 literal works; a name such as localhost
// yields -1, the same as a refused connection.
int Connect(const TOptions& o) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(o.Port));
    if (::inet_pton(AF_INET, o.Host.c_str(), &address.sin_addr) != 1) {
        ::close(fd);
        return -1;
    }
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Loops because send may take only part of the buffer. MSG_NOSIGNAL makes a write to a closed peer
// fail with an error instead of raising SIGPIPE; any error or zero-byte send returns false.
bool SendAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Reply means a 0x00 byte arrived. Missing means the client connected but the send failed, or the
// connection ended, failed or timed out before a terminator. ConnectError means there was no
// connection at all.
enum class TOutcome { Reply, Missing, ConnectError };

/// One exchange: connect, send, read until 0x00 or close.
TOutcome Exchange(const TOptions& o, const std::string& framed) {
    int fd = Connect(o);
    if (fd < 0)
        return TOutcome::ConnectError;
    bool replied = false;
    if (SendAll(fd, framed)) {
        char buffer[4096];
        for (;;) {
            // The timeout applies to each wait, not to the whole exchange, so a server that keeps
            // sending bytes without the terminator keeps it going. A timeout or poll error ends as
            // Missing.
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, o.TimeoutMs) <= 0)
                break;
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            // Only the presence of a zero byte counts; the reply's content and anything after the
            // terminator are not checked.
            if (std::memchr(buffer, 0, static_cast<std::size_t>(n))) {
                replied = true;
                break;
            }
        }
    }
    ::close(fd);
    return replied ? TOutcome::Reply : TOutcome::Missing;
}

// Expects ascending order and picks the element at p*(n-1) rounded to nearest. With 10 samples,
// p=0.9 gives 8.1+0.5=8.6, so index 8; p=0.5 gives index 5. An empty list yields 0.
double Percentile(std::vector<double>& sorted, double p) {
    if (sorted.empty())
        return 0;
    std::size_t index = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(index, sorted.size() - 1)];
}

// Each client thread repeats whole exchanges until the count or the deadline is reached. Outcomes
// are counted in shared atomics, and latencies are collected for replies only.
int RunLoad(const TOptions& o) {
    // Every exchange sends the request followed by a single 0x00 frame terminator.
    const std::string framed = o.Request + std::string(1, '\0');
    std::atomic<long> issued{0};
    std::atomic<long> replies{0}, missing{0}, connectErrors{0};
    std::mutex lock;
    std::vector<double> latencies;
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::duration<double>(o.Duration);
    std::vector<std::thread> clients;
    for (int c = 0; c < o.Clients; ++c)
        clients.emplace_back([&] {
            std::vector<double> mine;
            for (;;) {
                // In count mode each thread claims a slot with fetch_add before exchanging, so
                // exactly Count exchanges run across all threads; issued ends past Count by one
                // per thread. In duration mode the deadline is checked only before an exchange
                // starts, so the last exchanges may end after it.
                if (o.Count > 0 ? issued.fetch_add(1) >= o.Count : Clock::now() >= deadline)
                    break;
                // The latency spans connect, send, reading up to the terminator, and close.
                auto t0 = Clock::now();
                TOutcome outcome = Exchange(o, framed);
                double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
                if (outcome == TOutcome::Reply) {
                    ++replies;
                    mine.push_back(ms);
                } else if (outcome == TOutcome::Missing) {
                    ++missing;
                } else {
                    ++connectErrors;
                }
            }
            // Latencies stay in each thread during the run and are merged once under the lock, so
            // clients never contend for it while timing.
            std::lock_guard guard(lock);
            latencies.insert(latencies.end(), mine.begin(), mine.end());
        });
    for (auto& t : clients)
        t.join();
    // Throughput is replies divided by the wall time up to the last join: 5000 replies in 2.5 s
    // give rps=2000.0. Missing replies and connect errors do not count.
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Percentile needs the sorted order.
    std::sort(latencies.begin(), latencies.end());
    double rps = static_cast<double>(replies) / seconds;
    double p50 = Percentile(latencies, 0.50), p90 = Percentile(latencies, 0.90),
           p99 = Percentile(latencies, 0.99);
    double max = latencies.empty() ? 0 : latencies.back();
    std::printf("%s: clients=%d replies=%ld missing=%ld connect_errors=%ld seconds=%.2f rps=%.1f "
                "p50=%.2fms p90=%.2fms p99=%.2fms max=%.2fms\n",
                o.Label.c_str(), o.Clients, replies.load(), missing.load(), connectErrors.load(), seconds,
                rps, p50, p90, p99, max);
    if (!o.Json.empty()) {
        // Overwrites the file with one JSON object holding the same figures as the printed line.
        std::ofstream out(o.Json);
        out << "{\"label\":\"" << o.Label << "\",\"clients\":" << o.Clients << ",\"replies\":" << replies
            << ",\"missing\":" << missing << ",\"connect_errors\":" << connectErrors
            << ",\"seconds\":" << seconds << ",\"rps\":" << rps << ",\"p50_ms\":" << p50
            << ",\"p90_ms\":" << p90 << ",\"p99_ms\":" << p99 << ",\"max_ms\":" << max << "}\n";
    }
    return 0;
}

// Keeps only the framing: a thread per connection reads until a chunk contains 0x00, sends a fixed
// reply and closes. SIGPIPE is ignored so that writing to a vanished client cannot end the
// process. It binds every interface with a backlog of 15 and returns only when bind or listen
// fails.
int RunBaselineServer(const TOptions& o) {
    ::signal(SIGPIPE, SIG_IGN);
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(o.Serve));
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 15) != 0) {
        std::perror("baseline server");
        return 1;
    }
    std::printf("baseline server listening on %d\n", o.Serve);
    std::fflush(stdout);
    // Built once with its terminator; connection threads only read it.
    static const std::string reply = std::string("<Reply></Reply>") + '\0';
    for (;;) {
        // A failed accept is skipped, and the loop waits for the next connection.
        int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0)
            continue;
        std::thread([fd] {
            std::string pending;
            char buffer[4096];
            for (;;) {
                ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                if (std::memchr(buffer, 0, static_cast<std::size_t>(n))) {
                    SendAll(fd, reply);
                    break;
                }
                // Kept only to cap the request size: past 16384 buffered bytes without a
                // terminator, the connection closes with no reply.
                pending.append(buffer, static_cast<std::size_t>(n));
                if (pending.size() > 16384)
                    break;
            }
            ::close(fd);
        }).detach();
    }
}

// Opens Idle connections that each send a partial request and never the terminator. It holds them
// for Hold seconds, then counts those the server closed.
int RunIdle(const TOptions& o) {
    // Opened from many threads at once: a connect on a busy loopback can take tens of milliseconds.
    std::vector<int> fds;
    std::atomic<int> failed{0};
    std::mutex lock;
    std::vector<std::thread> openers;
    // Uses up to 64 threads, and thread t opens connections t, t+threads and so on. With Idle=200,
    // thread 0 opens 0, 64, 128 and 192, and thread 63 opens 63, 127 and 191.
    const int threads = std::min(64, std::max(1, o.Idle));
    for (int t = 0; t < threads; ++t)
        openers.emplace_back([&, t] {
            for (int i = t; i < o.Idle; i += threads) {
                int fd = Connect(o);
                if (fd < 0) {
                    ++failed;
                    continue;
                }
                ::send(fd, "<idle", 5, MSG_NOSIGNAL); // never the terminator
                std::lock_guard guard(lock);
                fds.push_back(fd);
            }
        });
    for (auto& opener : openers)
        opener.join();
    std::printf("idle: opened=%zu failed=%d\n", fds.size(), failed.load());
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::duration<double>(o.Hold));
    // Report how many the server has closed meanwhile (it closes them only when stopped).
    int closedByServer = 0;
    for (int fd : fds) {
        pollfd p{fd, POLLIN, 0};
        char byte;
        // A non-blocking check: a readable socket whose recv returns 0 was closed in order by the
        // server. Pending data or a reset is not counted.
        if (::poll(&p, 1, 0) > 0 && ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0)
            ++closedByServer;
        ::close(fd);
    }
    std::printf("idle: closed_by_server=%d\n", closedByServer);
    return 0;
}

// Clients alternate. Even ones send half of the framed request, which never reaches the trailing
// terminator; odd ones send all of it and never read. Each then closes with a reset. Refused
// connections are skipped and not counted in sent.
int RunResets(const TOptions& o) {
    const std::string framed = o.Request + std::string(1, '\0');
    int done = 0;
    for (int i = 0; i < o.Resets; ++i) {
        int fd = Connect(o);
        if (fd < 0)
            continue;
        if (i % 2 == 0)
            SendAll(fd, framed.substr(0, framed.size() / 2)); // mid-request
        else
            SendAll(fd, framed); // mid-reply: gone before reading
        // Linger on with a zero timeout makes close drop unsent data and send RST instead of FIN.
        linger hard{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        ::close(fd);
        ++done;
    }
    std::printf("resets: sent=%d\n", done);
    return 0;
}

/// Runs `insertOne` (one committed insert; false when it failed) for the count or the duration and
/// reports inserts per second: the loop and the figures both database floors share.
template <class F> int RunFloor(const TOptions& o, F insertOne) {
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::duration<double>(o.Duration);
    long done = 0;
    // The deadline is checked only between inserts. The first failed insert returns 1 before any
    // report is printed.
    while (o.Count > 0 ? done < o.Count : Clock::now() < deadline) {
        if (!insertOne())
            return 1;
        ++done;
    }
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Here rps is inserts per second: 300 inserts in 2.00 s print rps=150.0.
    std::printf("%s: inserts=%ld seconds=%.2f rps=%.1f\n", o.Label.c_str(), done, seconds,
                static_cast<double>(done) / seconds);
    if (!o.Json.empty()) {
        std::ofstream out(o.Json);
        out << "{\"label\":\"" << o.Label << "\",\"inserts\":" << done << ",\"seconds\":" << seconds
            << ",\"rps\":" << static_cast<double>(done) / seconds << "}\n";
    }
    return 0;
}

// Measures committed single-row inserts into the record store's T_IssueCardRecord layout in
// SQLite.
int RunSqliteFloor(const TOptions& o) {
    sqlite3* db = nullptr;
    ::unlink(o.SqliteFloor.c_str());
    // The file was just unlinked, so each run starts on a new database and CREATE TABLE meets no
    // old table.
    if (sqlite3_open(o.SqliteFloor.c_str(), &db) != SQLITE_OK) {
        std::fprintf(stderr, "sqlite floor: cannot open %s\n", o.SqliteFloor.c_str());
        return 1;
    }
    // Keep in step with the record store's settings.
    sqlite3_exec(db, "PRAGMA journal_mode=DELETE;PRAGMA synchronous=EXTRA;", nullptr, nullptr, nullptr);
    sqlite3_exec(
        db,
        "CREATE TABLE T_IssueCardRecord(RegisterId TEXT, CardNo TEXT, RoomNo TEXT, CardType INTEGER, "
        "LastCheckInTime REAL, CheckInTime REAL, CheckOutTime REAL, IsCopy INTEGER, GuestName TEXT, "
        "OpratingTime REAL)",
        nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(
        db,
        "insert into T_IssueCardRecord(RegisterId, CardNo, RoomNo, CardType, LastCheckInTime, "
        "CheckInTime, CheckOutTime, IsCopy, GuestName, OpratingTime) Values(:RegisterId, :CardNo, "
        ":RoomNo, :CardType, :LastCheckInTime, :CheckInTime, :CheckOutTime, :IsCopy, :GuestName, "
        ":OpratingTime)",
        -1, &insert, nullptr);
    int result = RunFloor(o, [&] {
        // Parameters are bound by position 1 to 10, in the order the named parameters appear.
        // SQLITE_STATIC fits because the texts are string literals.
        sqlite3_bind_text(insert, 1, "R1", -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 2, "1", -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 3, "010203", -1, SQLITE_STATIC);
        sqlite3_bind_int(insert, 4, 1);
        for (int k = 5; k <= 7; ++k)
            sqlite3_bind_double(insert, k, 46371.5);
        sqlite3_bind_int(insert, 8, 0);
        sqlite3_bind_text(insert, 9, "Guest", -1, SQLITE_STATIC);
        sqlite3_bind_double(insert, 10, 46371.5);
        const bool inserted = sqlite3_step(insert) == SQLITE_DONE;
        if (!inserted)
            std::fprintf(stderr, "sqlite floor: %s\n", sqlite3_errmsg(db));
        // The reset makes the statement runnable again for the next iteration.
        sqlite3_reset(insert);
        return inserted;
    });
    sqlite3_finalize(insert);
    sqlite3_close(db);
    return result;
}

// The PostgreSQL counterpart uses the same columns, with timestamps instead of REAL, in
// tolvane_floor_record, which is created afresh and dropped at the end.
int RunPostgresqlFloor(const TOptions& o) {
    // PQfinish runs on every return path, including the early ones.
    std::unique_ptr<PGconn, decltype(&PQfinish)> connection(PQconnectdb(o.PostgresqlFloor.c_str()), PQfinish);
    PGconn* db = connection.get();
    // Takes a result, reads its status and frees it. Command and row results count as success;
    // anything else prints the connection's error message.
    auto run = [&](PGresult* result) {
        const ExecStatusType status = PQresultStatus(result);
        PQclear(result);
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
            return true;
        std::fprintf(stderr, "postgresql floor: %s", PQerrorMessage(db));
        return false;
    };
    // A null connection is reported as out of memory.
    if (!db || PQstatus(db) != CONNECTION_OK) {
        std::fprintf(stderr, "postgresql floor: cannot connect: %s",
                     db ? PQerrorMessage(db) : "out of memory\n");
        return 1;
    }
    // "does not exist, skipping" is expected on a fresh database.
    PQsetNoticeProcessor(
        db, [](void*, const char*) {}, nullptr);
    // Keep in step with the record store's session: a commit returns once its WAL is flushed. The
    // table is the store's T_IssueCardRecord under a name of its own, so no database loses records.
    if (!run(PQexec(db, "SET synchronous_commit = on")) ||
        !run(PQexec(db, "DROP TABLE IF EXISTS tolvane_floor_record")) ||
        !run(PQexec(db, "CREATE TABLE tolvane_floor_record(RegisterId text, CardNo text, RoomNo text, "
                        "CardType integer, LastCheckInTime timestamp(3), CheckInTime timestamp(3), "
                        "CheckOutTime timestamp(3), IsCopy integer, GuestName text, "
                        "OpratingTime timestamp(3))")) ||
        !run(PQprepare(db, "insert",
                       "INSERT INTO tolvane_floor_record(RegisterId, CardNo, RoomNo, CardType, "
                       "LastCheckInTime, CheckInTime, CheckOutTime, IsCopy, GuestName, OpratingTime) "
                       "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10)",
                       0, nullptr)))
        return 1;
    const char* time = "2026-12-15 12:00:00.000";
    // All parameters are sent as text in column order, and the server converts them to the column
    // types, including the fixed time string to timestamp(3).
    const char* const values[] = {"R1", "1", "010203", "1", time, time, time, "0", "Guest", time};
    // Autocommit: each insert is its own committed transaction.
    int result =
        RunFloor(o, [&] { return run(PQexecPrepared(db, "insert", 10, values, nullptr, nullptr, 0)); });
    // The outcome of the drop does not change the returned code.
    run(PQexec(db, "DROP TABLE tolvane_floor_record"));
    return result;
}

void Usage() {
    std::cerr
        << "usage: tolvane-loadgen --port P [--host H] [--request FILE | --builtin police|doorlock|member]\n"
           "                       [--clients N] [--count N | --duration S] [--json FILE] [--label TEXT]\n"
           "       tolvane-loadgen --serve P\n"
           "       tolvane-loadgen --idle N --port P [--hold S]\n"
           "       tolvane-loadgen --resets N --port P [--builtin ...]\n"
           "       tolvane-loadgen --sqlite-floor FILE [--count N | --duration S] [--json FILE] [--label "
           "TEXT]\n"
           "       tolvane-loadgen --postgresql-floor CONNINFO [--count N | --duration S] [--json FILE] "
           "[--label TEXT]\n";
}

} // namespace

// Parses the options in order, with later ones overriding earlier ones, then runs exactly one
// mode.
int main(int argc, char** argv) {
    TOptions o;
    // The police request is the default until --request or --builtin replaces it.
    o.Request = Builtin("police");
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Consumes the option's value; a missing value prints the usage and exits with 2.
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                Usage();
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--host")
            o.Host = next();
        else if (a == "--port")
            o.Port = std::stoi(next());
        else if (a == "--request") {
            // The file's bytes are sent unchanged. A file that cannot be opened leaves an empty
            // request, framed as a lone 0x00.
            std::ifstream in(next(), std::ios::binary);
            o.Request.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        } else if (a == "--builtin")
            o.Request = Builtin(next());
        else if (a == "--clients")
            o.Clients = std::max(1, std::stoi(next()));
        else if (a == "--count")
            o.Count = std::stol(next());
        else if (a == "--duration")
            o.Duration = std::stod(next());
        else if (a == "--json")
            o.Json = next();
        else if (a == "--label")
            o.Label = next();
        else if (a == "--serve")
            o.Serve = std::stoi(next());
        else if (a == "--idle")
            o.Idle = std::stoi(next());
        else if (a == "--hold")
            o.Hold = std::stod(next());
        else if (a == "--resets")
            o.Resets = std::stoi(next());
        else if (a == "--sqlite-floor")
            o.SqliteFloor = next();
        else if (a == "--postgresql-floor")
            o.PostgresqlFloor = next();
        else if (a == "--timeout-ms")
            o.TimeoutMs = std::stoi(next());
        else {
            Usage();
            return 2;
        }
    }
    // Mode precedence is serve, then the SQLite floor, then the PostgreSQL floor, none of which
    // need --port; then idle, resets and finally the load run. So --serve wins over any other mode
    // given with it.
    if (o.Serve)
        return RunBaselineServer(o);
    if (!o.SqliteFloor.empty())
        return RunSqliteFloor(o);
    if (!o.PostgresqlFloor.empty())
        return RunPostgresqlFloor(o);
    if (o.Port <= 0) {
        Usage();
        return 2;
    }
    if (o.Idle)
        return RunIdle(o);
    if (o.Resets)
        return RunResets(o);
    // With neither a count nor a duration, the run makes 1000 exchanges.
    if (o.Count <= 0 && o.Duration <= 0)
        o.Count = 1000;
    return RunLoad(o);
}
