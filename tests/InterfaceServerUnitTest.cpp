// The listener and the wire framing over a real loopback socket.
#include "core/InterfaceServerUnit.h"
#include "core/TextCodecUnit.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

using namespace core;
using testsupport::Exchange;

namespace {

/// Records every request and answers with it, so a test sees both directions.
struct TRecorder {
    std::mutex Lock;
    std::vector<std::string> Requests;

    // The request is recorded under the lock before answering, so it is seen even when the handler
    // then throws. The lock is already released when that happens.
    TReply Echo(const std::string& request) {
        {
            std::lock_guard guard(Lock);
            Requests.push_back(request);
        }
        // A request of exactly throw makes the handler fail, so tests can see how the server
        // copes.
        if (request == "throw")
            throw std::runtime_error("handler failure");
        return request;
    }
};

// Each test gets a fresh TTestServer that answers through Recorder. SetUp reads the port it
// listens on and stops the test when there is none.
class InterfaceServer : public ::testing::Test {
protected:
    void SetUp() override {
        Port = Server.Port();
        ASSERT_NE(Port, 0);
    }

    std::vector<std::string> Requests() {
        std::lock_guard guard(Recorder.Lock);
        return Recorder.Requests;
    }

    // Declared before Server, so it exists when the handler first runs and is destroyed only after
    // the server.
    TRecorder Recorder;
    testsupport::TTestServer Server{[this](const std::string& request) { return Recorder.Echo(request); }};
    std::uint16_t Port = 0;
};

// A refused connection records a failure but still returns the descriptor, -1, so the test goes
// on.
int Connect(std::uint16_t port) {
    int fd = testsupport::Connect(port);
    EXPECT_GE(fd, 0);
    return fd;
}

/// Every byte up to the server's close of `fd`.
std::string ReadToClose(int fd) {
    // Each poll waits up to 10000 ms. A timeout, end of stream or error ends the read with
    // whatever arrived so far.
    std::string bytes;
    char buffer[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0)
            break;
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

} // namespace

// Requests are UTF-8 ended by a NUL, and the server answers one request per connection, then
// closes. Raw code page 936 bytes and a cut UTF-8 group do not decode: the handler gets an empty
// request and the reply is the terminator alone. 16384 bytes before the terminator is the most
// that is served. One more, or 40000 with no terminator, closes with no reply. Bytes after the
// first terminator are dropped.
TEST_F(InterfaceServer, FramesRequestsAndReplies) {
    const std::string nul(1, '\0');
    struct Case {
        const char* What;
        std::string Sent;
        std::string Reply; // what the client receives before the close
    } cases[] = {
        {"ascii", "abc" + nul, "abc" + nul},
        {"lone terminator", nul, nul},
        {"utf-8 character", "\xE4\xB8\xAD" + nul, "\xE4\xB8\xAD" + nul},
        {"code page 936 bytes", "\xD6\xD0" + nul, nul},
        {"cut group", "\xE4\xB8" + nul, nul},
        {"largest request", std::string(16384, 'a') + nul, std::string(16384, 'a') + nul},
        {"one byte too many", std::string(16385, 'a') + nul, ""},
        {"too many and no terminator", std::string(40000, 'a'), ""},
        {"two requests", "first" + nul + "second" + nul, "first" + nul},
        {"Chinese before ascii",
         "\xE4\xB8\xAD"
         "a" +
             nul,
         "\xE4\xB8\xAD"
         "a" +
             nul},
    };
    for (const Case& c : cases) {
        testsupport::TReply reply = Exchange(Port, c.Sent);
        ASSERT_TRUE(reply.Connected) << c.What;
        EXPECT_EQ(reply.Bytes, c.Reply) << c.What;
    }
    // The handler gets each request decoded once, as code page 936 text.
    std::vector<std::string> requests = Requests();
    ASSERT_EQ(requests.size(), 8u); // the two refused requests never reach the handler
    EXPECT_EQ(requests[0], "abc");
    EXPECT_EQ(requests[1], "");
    // Ansi gives the code page 936 form of a UTF-16 string, which is how the handler sees the
    // UTF-8 character. The echo goes back out as UTF-8.
    EXPECT_EQ(requests[2], Ansi(u"\u4E2D"));
    EXPECT_EQ(requests[3], "");
    EXPECT_EQ(requests[4], "");
    EXPECT_EQ(requests[6], "first");
    EXPECT_EQ(requests[7], Ansi(u"\u4E2D") + "a");
}

// One client closes and one resets before sending the terminator; neither partial request reaches
// the handler.
TEST_F(InterfaceServer, ClientLeavingBeforeTheTerminatorRunsNoHandler) {
    int fd = Connect(Port);
    ::send(fd, "partial", 7, MSG_NOSIGNAL);
    ::close(fd);
    int reset = Connect(Port);
    ::send(reset, "partial", 7, MSG_NOSIGNAL);
    testsupport::ResetConnection(reset);
    // The listener is unharmed and the next client is answered.
    EXPECT_EQ(Exchange(Port, std::string("next") + '\0').Bytes, std::string("next") + '\0');
    EXPECT_EQ(Requests(), std::vector<std::string>{"next"});
}

// An exception from the handler closes the connection with no bytes sent, and the server keeps
// accepting.
TEST_F(InterfaceServer, FailingHandlerClosesWithoutReplyAndServingGoesOn) {
    testsupport::TReply reply = Exchange(Port, std::string("throw") + '\0');
    EXPECT_TRUE(reply.Connected);
    EXPECT_EQ(reply.Bytes, "");
    EXPECT_EQ(Exchange(Port, std::string("ok") + '\0').Bytes, std::string("ok") + '\0');
}

// std::nullopt from the handler means no reply: the connection closes empty after exactly one
// call.
TEST(InterfaceServerNoReply, HandlerReturningNothingClosesWithoutReply) {
    std::atomic<int> calls{0};
    testsupport::TTestServer server([&calls](const std::string&) -> TReply {
        ++calls;
        return std::nullopt;
    });
    testsupport::TReply reply = server.Exchange(std::string("x") + '\0');
    EXPECT_TRUE(reply.Connected);
    EXPECT_EQ(reply.Bytes, "");
    EXPECT_EQ(calls, 1);
}

// Twenty clients each send a full 8000-byte request and reset at once, so each reply meets a dead
// socket; the server must keep serving.
TEST_F(InterfaceServer, ClientResettingBeforeTheReplyHarmsNothing) {
    for (int i = 0; i < 20; ++i) {
        int fd = Connect(Port);
        std::string request = std::string(8000, 'x') + '\0';
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        testsupport::ResetConnection(fd);
    }
    EXPECT_EQ(Exchange(Port, std::string("alive") + '\0').Bytes, std::string("alive") + '\0');
}

// Twenty connections that send nothing are opened before 16 threads exchange in parallel, and each
// of the 16 must still be answered.
TEST_F(InterfaceServer, ServesClientsInParallel) {
    // Idle clients that never send their terminator do not hold up others.
    std::vector<int> idle;
    for (int i = 0; i < 20; ++i)
        idle.push_back(Connect(Port));
    std::vector<std::thread> clients;
    std::atomic<int> answered{0};
    for (int i = 0; i < 16; ++i)
        clients.emplace_back([&, i] {
            std::string text = "client" + std::to_string(i);
            if (Exchange(Port, text + '\0').Bytes == text + '\0')
                ++answered;
        });
    for (auto& client : clients)
        client.join();
    EXPECT_EQ(answered, 16);
    EXPECT_EQ(Requests().size(), 16u);
    // Each idle connection has a worker of its own waiting: it is answered once it sends.
    for (std::size_t i = 0; i < idle.size(); ++i) {
        const std::string text = "idle" + std::to_string(i) + '\0';
        ::send(idle[i], text.data(), text.size(), MSG_NOSIGNAL);
        EXPECT_EQ(ReadToClose(idle[i]), text);
        ::close(idle[i]);
    }
    // The idle connections' requests arrive after the 16, bringing the handler's count to 36.
    EXPECT_EQ(Requests().size(), 16u + 20u);
}

TEST_F(InterfaceServer, StopClosesIdleConnectionsAndTheListener) {
    int fd = Connect(Port);
    // Connections are accepted in order: once a later client is answered, the idle one has its worker.
    ASSERT_EQ(Exchange(Port, std::string("x") + '\0').Bytes, std::string("x") + '\0');
    EXPECT_GE(Server.Server().WorkerCount(), 1u);
    // Stop returns true when every worker has ended within its wait. Here that includes the idle
    // one's worker, which is closed rather than answered.
    EXPECT_TRUE(Server.Server().Stop());
    char byte;
    EXPECT_LE(::recv(fd, &byte, 1, 0), 0); // closed by the server
    ::close(fd);
    // After Stop nothing listens, so a new client cannot connect.
    EXPECT_FALSE(Exchange(Port, std::string("x") + '\0', 1000).Connected);
}

// Start(0) takes a free port. A second server asked for that same port must throw with already in
// use in its message and stay inactive.
TEST(InterfaceServerStart, PortInUseIsReported) {
    TInterfaceServer first(TRequestHandler{});
    first.Start(0);
    TInterfaceServer second(TRequestHandler{});
    try {
        second.Start(first.Port());
        FAIL() << "the second listener started";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("already in use"), std::string::npos) << error.what();
    }
    EXPECT_FALSE(second.Active());
}

namespace {
/// Holds a handler until released: a worker that outlives the stop wait.
struct TGate {
    std::mutex Lock;
    std::condition_variable Changed;
    // Set by the test to let the held handler return.
    bool Open = false;
    // Set by the handler once it runs, so the test knows a worker is inside it before it acts.
    bool Entered = false;
};
} // namespace

// Stop returns false while a worker is still inside the handler after the wait. The server is then
// destroyed while that worker runs, and the worker must still finish and reply without touching
// freed state.
TEST(InterfaceServerStop, ReportsWorkersThatOutliveTheWaitAndKeepsThemSafe) {
    auto gate = std::make_shared<TGate>();
    // The handler holds the gate itself: it must outlive the server for the late worker.
    auto server = std::make_unique<TInterfaceServer>([gate](const std::string&) -> TReply {
        std::unique_lock guard(gate->Lock);
        gate->Entered = true;
        gate->Changed.notify_all();
        gate->Changed.wait(guard, [&] { return gate->Open; });
        return "late";
    });
    server->Start(0);
    // The client runs on a thread of its own because Exchange blocks until the held handler
    // replies.
    std::thread client([port = server->Port()] { Exchange(port, std::string("x") + '\0', 20000); });
    {
        // Waiting for Entered means Stop is called with a worker inside the handler.
        std::unique_lock guard(gate->Lock);
        gate->Changed.wait(guard, [&] { return gate->Entered; });
    }
    EXPECT_FALSE(server->Stop());
    server.reset(); // the worker still runs; nothing it uses may be gone
    {
        std::lock_guard guard(gate->Lock);
        gate->Open = true;
    }
    gate->Changed.notify_all();
    client.join();
}

namespace {

/// The listener's own log entries, as a test sees them.
struct TLogRecorder {
    std::mutex Lock;
    std::vector<std::string> Entries;

    // The writer captures this, so the recorder must outlive any server it is given. TSetUpServer
    // meets that by declaring Log before Server.
    std::function<void(const std::string&)> Writer() {
        return [this](const std::string& entry) {
            std::lock_guard guard(Lock);
            Entries.push_back(entry);
        };
    }
    std::vector<std::string> Read() {
        std::lock_guard guard(Lock);
        return Entries;
    }
};

/// A client socket bound to the loopback address `from`, connected to `to`:port; -1 when refused.
/// The whole of 127.0.0.0/8 is this machine, so a test can be several clients.
int ConnectFrom(const char* from, const char* to, std::uint16_t port) {
    // Binding to a chosen loopback address before connecting makes the server see that address as
    // the client's.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &local.sin_addr);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    ::inet_pton(AF_INET, to, &remote.sin_addr);
    // If either bind or connect fails, the socket is closed and -1 is returned.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

testsupport::TReply ExchangeFrom(const char* from, const char* to, std::uint16_t port,
                                 const std::string& request) {
    testsupport::TReply reply;
    int fd = ConnectFrom(from, to, port);
    if (fd < 0)
        return reply;
    // Connected is set only after the connect succeeded, which tells a refused connection apart
    // from one closed without a reply.
    reply.Connected = true;
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    reply.Bytes = ReadToClose(fd);
    ::close(fd);
    return reply;
}

/// True when the server closes `fd` (end of stream or reset) within `timeoutMs`; bytes it sends first
/// are skipped.
bool ClosedWithin(int fd, int timeoutMs) {
    // The remaining time is recomputed on each pass, so skipping incoming bytes never stretches
    // the total wait past timeoutMs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buffer[256];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            return false;
        // A recv of 0 or an error means the server closed or reset the connection.
        if (::recv(fd, buffer, sizeof buffer, 0) <= 0)
            return true;
    }
}

/// Polls `condition` until it holds; false after `timeoutMs` (a hang).
template <class F> bool Eventually(F condition, int timeoutMs = 10000) {
    // Checks every 10 ms. It is used where a worker ends on its own thread, so a count drops only
    // some time later.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

/// A listener with settings of the test's own, on a free port, answering with the request.
struct TSetUpServer {
    // The lambda that runs at once puts the log writer into the settings before the server is
    // built. It needs Log already constructed, which the member order Recorder, Log, Server
    // provides. Start(0) picks a free port, which Server.Port() reports.
    explicit TSetUpServer(TListenSettings settings)
        : Server([this](const std::string& request) { return Recorder.Echo(request); },
                 [&] {
                     settings.Log = Log.Writer();
                     return settings;
                 }()) {
        Server.Start(0);
    }
    std::size_t Handled() {
        std::lock_guard guard(Recorder.Lock);
        return Recorder.Requests.size();
    }

    TRecorder Recorder;
    TLogRecorder Log;
    TInterfaceServer Server;
};

// The log prefix for a refused client in code page 936 form; each entry is this prefix followed by
// the client's address.
const std::string Refused = Ansi(u"拒绝连接: ");

} // namespace

TEST(InterfaceServerAccess, ListenAddressAndAllowedClients) {
    enum TOutcome { Served, Closed, NoConnection };
    struct Case {
        const char* ListenAddress;
        const char* AllowedClients;
        const char* From;
        const char* To;
        TOutcome Outcome;
    } cases[] = {
        {"", "", "127.0.0.1", "127.0.0.1", Served},
        {"", "", "127.0.0.3", "127.0.0.2", Served},
        {"127.0.0.1", "", "127.0.0.1", "127.0.0.1", Served},
        {"127.0.0.1", "", "127.0.0.2", "127.0.0.1", Served},
        {" 127.0.0.1 ", "", "127.0.0.1", "127.0.0.1", Served},
        {"127.0.0.2", "", "127.0.0.1", "127.0.0.1", NoConnection},
        {"127.0.0.2", "", "127.0.0.1", "127.0.0.2", Served},
        {"", "127.0.0.2", "127.0.0.1", "127.0.0.1", Closed},
        {"", "127.0.0.2", "127.0.0.2", "127.0.0.1", Served},
        {"127.0.0.1", "127.0.0.1", "127.0.0.1", "127.0.0.1", Served},
        {"", "127.0.0.0/8", "127.0.0.1", "127.0.0.1", Served},
        {"", "127.0.0.0/30", "127.0.0.3", "127.0.0.1", Served},
        {"", "127.0.0.0/30", "127.0.0.4", "127.0.0.1", Closed},
        {"", "10.0.0.0/8", "127.0.0.1", "127.0.0.1", Closed},
        {"", " 10.0.0.0/8 ,\t127.0.0.1 ", "127.0.0.1", "127.0.0.1", Served},
        {"", "10.0.0.0/8, 127.0.0.1", "127.0.0.5", "127.0.0.1", Closed},
    };
    for (const Case& c : cases) {
        const std::string what = std::string("ListenAddress=") + c.ListenAddress +
                                 " AllowedClients=" + c.AllowedClients + " from " + c.From + " to " + c.To;
        TListenSettings settings;
        settings.Address = c.ListenAddress;
        settings.AllowedClients = c.AllowedClients;
        // A new server for each case, so its log and handled count start empty.
        TSetUpServer server(settings);
        testsupport::TReply reply =
            ExchangeFrom(c.From, c.To, server.Server.Port(), std::string("hello") + '\0');
        EXPECT_EQ(reply.Connected, c.Outcome != NoConnection) << what;
        EXPECT_EQ(reply.Bytes, c.Outcome == Served ? std::string("hello") + '\0' : "") << what;
        EXPECT_EQ(server.Handled(), c.Outcome == Served ? 1u : 0u) << what;
        // A refused client is logged; nothing else is.
        EXPECT_EQ(server.Log.Read(), c.Outcome == Closed ? std::vector<std::string>{Refused + c.From}
                                                         : std::vector<std::string>{})
            << what;
    }
}

// Three attempts each from two refused addresses give one log entry per address, in the order they
// were first refused.
TEST(InterfaceServerAccess, RefusalsAreLoggedOncePerAddress) {
    TListenSettings settings;
    settings.AllowedClients = "127.0.0.2";
    TSetUpServer server(settings);
    const std::uint16_t port = server.Server.Port();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ExchangeFrom("127.0.0.1", "127.0.0.1", port, std::string("x") + '\0').Bytes, "");
        EXPECT_EQ(ExchangeFrom("127.0.0.3", "127.0.0.1", port, std::string("x") + '\0').Bytes, "");
    }
    EXPECT_EQ(ExchangeFrom("127.0.0.2", "127.0.0.1", port, std::string("x") + '\0').Bytes,
              std::string("x") + '\0');
    EXPECT_EQ(server.Log.Read(), (std::vector<std::string>{Refused + "127.0.0.1", Refused + "127.0.0.3"}));
    EXPECT_EQ(server.Handled(), 1u);
}

// Each bad setting makes Start throw with the setting's name and the offending entry quoted. The
// cases are a host name, a three-part address, an address with a port, a prefix length past 32, an
// empty entry after a trailing comma, and a word.
TEST(InterfaceServerAccess, SettingsThatDoNotParseFailTheStart) {
    struct Case {
        const char* ListenAddress;
        const char* AllowedClients;
        const char* Named; // in the error text
    } cases[] = {
        {"localhost", "", "ListenAddress \"localhost\""},
        {"127.0.0", "", "ListenAddress \"127.0.0\""},
        {"127.0.0.1:8886", "", "ListenAddress \"127.0.0.1:8886\""},
        {"", "127.0.0.1, 10.0.0.0/33", "AllowedClients: \"10.0.0.0/33\""},
        {"", "127.0.0.1,", "AllowedClients: \"\""},
        {"", "everyone", "AllowedClients: \"everyone\""},
    };
    for (const Case& c : cases) {
        TListenSettings settings;
        settings.Address = c.ListenAddress;
        settings.AllowedClients = c.AllowedClients;
        TInterfaceServer server(TRequestHandler{}, settings);
        try {
            server.Start(0);
            ADD_FAILURE() << c.Named << ": started";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(c.Named), std::string::npos) << error.what();
        }
        EXPECT_FALSE(server.Active()) << c.Named;
    }
}

// MaxConnections counts live workers. Once three idle connections hold every place, a fourth is
// accepted and closed without a reply or handler call, and it is logged.
TEST(InterfaceServerLimits, MaxConnectionsClosesTheNextAndFreesAPlaceWhenOneCloses) {
    TListenSettings settings;
    settings.MaxConnections = 3;
    TSetUpServer server(settings);
    const std::uint16_t port = server.Server.Port();
    // Accepted in order: the three idle ones hold every place before the fourth arrives.
    std::vector<int> idle;
    for (int i = 0; i < 3; ++i)
        idle.push_back(Connect(port));
    testsupport::TReply fourth = Exchange(port, std::string("fourth") + '\0');
    EXPECT_TRUE(fourth.Connected);
    EXPECT_EQ(fourth.Bytes, "");
    EXPECT_EQ(server.Handled(), 0u);
    EXPECT_EQ(server.Server.WorkerCount(), 3u);
    ::close(idle.back());
    idle.pop_back();
    // The worker of a closed connection ends on its own thread, so the drop to 2 is awaited rather
    // than read at once.
    ASSERT_TRUE(Eventually([&] { return server.Server.WorkerCount() == 2; }));
    EXPECT_EQ(Exchange(port, std::string("fifth") + '\0').Bytes, std::string("fifth") + '\0');
    EXPECT_EQ(Exchange(port, std::string("sixth") + '\0').Bytes, std::string("sixth") + '\0');
    // The idle ones were never closed by the limit: they are still answered.
    for (int fd : idle) {
        ::send(fd, "idle", 5, MSG_NOSIGNAL);
        // Sending 5 bytes of the literal idle includes its NUL, which is the request terminator.
        EXPECT_EQ(ReadToClose(fd), std::string("idle") + '\0');
        ::close(fd);
    }
    EXPECT_EQ(server.Log.Read().size(), 1u); // the closed fourth, once
}

// IdleSeconds bounds the time from connecting until the terminator arrives. Bytes sent meanwhile
// do not restart it, and the time spent in the handler is not counted.
TEST(InterfaceServerLimits, IdleSecondsClosesAConnectionShortOfItsRequest) {
    TListenSettings settings;
    settings.IdleSeconds = 1;
    auto server = std::make_unique<TInterfaceServer>(
        [](const std::string& request) -> TReply {
            // A handler slower than the idle time still sends its reply: the time is for the request.
            if (request == "slow")
                std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            return request;
        },
        settings);
    server->Start(0);
    const std::uint16_t port = server->Port();

    int silent = Connect(port);
    int partial = Connect(port);
    ::send(partial, "part", 4, MSG_NOSIGNAL);
    // A client that keeps sending, but never the terminator, has the same time in all.
    int trickle = Connect(port);
    // One byte at most every 100 ms means 40 bytes take about 4 s, so with a 1 s limit the close
    // must come long before the loop ends.
    int sent = 0;
    for (; sent < 40; ++sent) {
        ::send(trickle, "x", 1, MSG_NOSIGNAL);
        if (ClosedWithin(trickle, 100))
            break;
    }
    EXPECT_LT(sent, 40) << "a byte now and then kept the connection open";
    EXPECT_TRUE(ClosedWithin(silent, 10000));
    EXPECT_TRUE(ClosedWithin(partial, 10000));
    for (int fd : {silent, partial, trickle})
        ::close(fd);

    EXPECT_EQ(Exchange(port, std::string("quick") + '\0').Bytes, std::string("quick") + '\0');
    // The handler sleeps 1500 ms, past IdleSeconds, and the reply still arrives.
    EXPECT_EQ(Exchange(port, std::string("slow") + '\0').Bytes, std::string("slow") + '\0');
    EXPECT_TRUE(server->Stop());
}

TEST(InterfaceServerLimits, NoThreadForAWorkerIsLoggedOnceAndServingGoesOn) {
    std::atomic<int> failures{3};
    TListenSettings settings;
    // This replaces how a worker's thread is made. failures-- > 0 holds for 3, 2 and 1, so the
    // first three connections get no thread. Each is closed without a reply and the failure is
    // logged once. From the fourth call on, a real thread is detached and the client is served.
    settings.StartThread = [&failures](std::function<void()> worker) {
        if (failures-- > 0)
            throw std::system_error(EAGAIN, std::generic_category(), "no thread");
        std::thread(std::move(worker)).detach();
    };
    TSetUpServer server(settings);
    for (int i = 0; i < 3; ++i) {
        testsupport::TReply reply = Exchange(server.Server.Port(), std::string("x") + '\0');
        EXPECT_TRUE(reply.Connected);
        EXPECT_EQ(reply.Bytes, "");
    }
    // The failed starts left no worker counted.
    EXPECT_EQ(server.Server.WorkerCount(), 0u);
    EXPECT_EQ(Exchange(server.Server.Port(), std::string("y") + '\0').Bytes, std::string("y") + '\0');
    const std::vector<std::string> entries = server.Log.Read();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].rfind(Ansi(u"无法启动连接线程: ") + "no thread", 0), 0u) << entries[0];
}

// Stop must close idle and partial connections at once, while still waiting for a worker inside
// the handler to send its reply.
TEST(InterfaceServerStop, RequestsWithTheHandlerGetTheirReplyAndTheRestCloseAtOnce) {
    auto gate = std::make_shared<TGate>();
    TInterfaceServer server([gate](const std::string& request) -> TReply {
        std::unique_lock guard(gate->Lock);
        gate->Entered = true;
        gate->Changed.notify_all();
        gate->Changed.wait(guard, [&] { return gate->Open; });
        return request;
    });
    server.Start(0);
    const std::uint16_t port = server.Port();
    testsupport::TReply busyReply;
    std::thread busy([&] { busyReply = Exchange(port, std::string("card") + '\0', 20000); });
    {
        std::unique_lock guard(gate->Lock);
        gate->Changed.wait(guard, [&] { return gate->Entered; });
    }
    int idle = Connect(port);
    int partial = Connect(port);
    ::send(partial, "part", 4, MSG_NOSIGNAL);
    // Three workers, the busy one and the two just connected; the count is awaited because
    // accepting happens on the server's side.
    ASSERT_TRUE(Eventually([&] { return server.WorkerCount() == 3; }));

    bool stopped = false;
    // Stop runs on a thread of its own because it blocks until the held handler returns.
    std::thread stopper([&] { stopped = server.Stop(); });
    // Closed while the handler is still held: the stop did not wait for them.
    EXPECT_TRUE(ClosedWithin(idle, 10000));
    EXPECT_TRUE(ClosedWithin(partial, 10000));
    ::close(idle);
    ::close(partial);
    {
        std::lock_guard guard(gate->Lock);
        gate->Open = true;
    }
    gate->Changed.notify_all();
    stopper.join();
    busy.join();
    // The busy worker ended within the stop wait, so Stop reports true.
    EXPECT_TRUE(stopped);
    EXPECT_EQ(busyReply.Bytes, std::string("card") + '\0');
}
