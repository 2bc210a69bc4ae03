// The listener and the wire framing over a real loopback socket.
#include "core/InterfaceServerUnit.h"
#include "core/TextCodecUnit.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

using namespace core;
using testsupport::Exchange;

namespace {

/// Records every request and answers with it, so a test sees both directions.
struct TRecorder {
    std::mutex Lock;
    std::vector<std::string> Requests;

    TReply Echo(const std::string& request) {
        {
            std::lock_guard guard(Lock);
            Requests.push_back(request);
        }
        if (request == "throw")
            throw std::runtime_error("handler failure");
        return request;
    }
};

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

    TRecorder Recorder;
    testsupport::TTestServer Server{[this](const std::string& request) { return Recorder.Echo(request); }};
    std::uint16_t Port = 0;
};

int Connect(std::uint16_t port) {
    int fd = testsupport::Connect(port);
    EXPECT_GE(fd, 0);
    return fd;
}

/// Every byte up to the server's close of `fd`.
std::string ReadToClose(int fd) {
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
    EXPECT_EQ(requests[2], Ansi(u"\u4E2D"));
    EXPECT_EQ(requests[3], "");
    EXPECT_EQ(requests[4], "");
    EXPECT_EQ(requests[6], "first");
    EXPECT_EQ(requests[7], Ansi(u"\u4E2D") + "a");
}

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

TEST_F(InterfaceServer, FailingHandlerClosesWithoutReplyAndServingGoesOn) {
    testsupport::TReply reply = Exchange(Port, std::string("throw") + '\0');
    EXPECT_TRUE(reply.Connected);
    EXPECT_EQ(reply.Bytes, "");
    EXPECT_EQ(Exchange(Port, std::string("ok") + '\0').Bytes, std::string("ok") + '\0');
}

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

TEST_F(InterfaceServer, ClientResettingBeforeTheReplyHarmsNothing) {
    for (int i = 0; i < 20; ++i) {
        int fd = Connect(Port);
        std::string request = std::string(8000, 'x') + '\0';
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        testsupport::ResetConnection(fd);
    }
    EXPECT_EQ(Exchange(Port, std::string("alive") + '\0').Bytes, std::string("alive") + '\0');
}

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
    EXPECT_EQ(Requests().size(), 16u + 20u);
}

TEST_F(InterfaceServer, StopClosesIdleConnectionsAndTheListener) {
    int fd = Connect(Port);
    // Connections are accepted in order: once a later client is answered, the idle one has its worker.
    ASSERT_EQ(Exchange(Port, std::string("x") + '\0').Bytes, std::string("x") + '\0');
    EXPECT_GE(Server.Server().WorkerCount(), 1u);
    EXPECT_TRUE(Server.Server().Stop());
    char byte;
    EXPECT_LE(::recv(fd, &byte, 1, 0), 0); // closed by the server
    ::close(fd);
    EXPECT_FALSE(Exchange(Port, std::string("x") + '\0', 1000).Connected);
}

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
    bool Open = false;
    bool Entered = false;
};
} // namespace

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
    std::thread client([port = server->Port()] { Exchange(port, std::string("x") + '\0', 20000); });
    {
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
