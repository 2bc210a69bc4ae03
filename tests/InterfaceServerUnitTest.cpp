// The listener and the wire framing over a real loopback socket.
#include "core/InterfaceServerUnit.h"
#include "core/TextCodecUnit.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace core;
using testsupport::Exchange;

namespace {

/// Records every request and answers with it, re-encoded, so a test sees both directions.
struct TRecorder {
    std::mutex Lock;
    std::vector<std::u16string> Requests;
    std::atomic<int> Created{0};
};

class TEchoHandler : public TMessageHandler {
public:
    explicit TEchoHandler(TRecorder& recorder) : Recorder(recorder) { ++Recorder.Created; }
    void HandleMessage(TConnection& thread, const std::u16string& request) override {
        {
            std::lock_guard guard(Recorder.Lock);
            Recorder.Requests.push_back(request);
        }
        if (request == u"throw")
            throw std::runtime_error("handler failure");
        SendReply(thread, Utf16ToAnsi(request));
    }

private:
    TRecorder& Recorder;
};

class InterfaceServer : public ::testing::Test {
protected:
    void SetUp() override {
        Server.Start(0);
        Port = Server.Port();
        ASSERT_NE(Port, 0);
    }

    std::vector<std::u16string> Requests() {
        std::lock_guard guard(Recorder.Lock);
        return Recorder.Requests;
    }

    TRecorder Recorder;
    TInterfaceServer Server{[this] { return std::make_unique<TEchoHandler>(Recorder); }};
    std::uint16_t Port = 0;
};

int Connect(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return fd;
}

/// Closes with a reset instead of an orderly shutdown.
void Reset(int fd) {
    linger hard{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(fd);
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
        {"Chinese before ascii", "\xE4\xB8\xAD" "a" + nul, "\xE4\xB8\xAD" "a" + nul},
    };
    for (const Case& c : cases) {
        testsupport::TReply reply = Exchange(Port, c.Sent);
        ASSERT_TRUE(reply.Connected) << c.What;
        EXPECT_EQ(reply.Bytes, c.Reply) << c.What;
    }
    std::vector<std::u16string> requests = Requests();
    ASSERT_EQ(requests.size(), 8u); // the two refused requests never reach a handler
    EXPECT_EQ(requests[0], u"abc");
    EXPECT_EQ(requests[1], u"");
    EXPECT_EQ(requests[2], u"\u4E2D");
    EXPECT_EQ(requests[3], u"");
    EXPECT_EQ(requests[4], u"");
    EXPECT_EQ(requests[6], u"first");
}

TEST_F(InterfaceServer, ClientLeavingBeforeTheTerminatorRunsNoHandler) {
    int fd = Connect(Port);
    ::send(fd, "partial", 7, MSG_NOSIGNAL);
    ::close(fd);
    int reset = Connect(Port);
    ::send(reset, "partial", 7, MSG_NOSIGNAL);
    Reset(reset);
    // The listener is unharmed and the next client is answered.
    EXPECT_EQ(Exchange(Port, std::string("next") + '\0').Bytes, std::string("next") + '\0');
    EXPECT_EQ(Requests(), std::vector<std::u16string>{u"next"});
}

TEST_F(InterfaceServer, FailingHandlerClosesWithoutReplyAndServingGoesOn) {
    testsupport::TReply reply = Exchange(Port, std::string("throw") + '\0');
    EXPECT_TRUE(reply.Connected);
    EXPECT_EQ(reply.Bytes, "");
    EXPECT_EQ(Exchange(Port, std::string("ok") + '\0').Bytes, std::string("ok") + '\0');
}

TEST_F(InterfaceServer, ClientResettingBeforeTheReplyHarmsNothing) {
    for (int i = 0; i < 20; ++i) {
        int fd = Connect(Port);
        std::string request = std::string(8000, 'x') + '\0';
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        Reset(fd);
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
    EXPECT_EQ(Recorder.Created, 16 + 20); // a handler per accepted connection
    for (int fd : idle)
        ::close(fd);
}

TEST_F(InterfaceServer, StopClosesIdleConnectionsAndTheListener) {
    int fd = Connect(Port);
    for (int i = 0; i < 100 && Server.WorkerCount() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(Server.Stop());
    char byte;
    EXPECT_LE(::recv(fd, &byte, 1, 0), 0); // closed by the server
    ::close(fd);
    EXPECT_FALSE(Exchange(Port, std::string("x") + '\0', 1000).Connected);
}

TEST(InterfaceServerStart, PortInUseIsReported) {
    TInterfaceServer first([] { return nullptr; });
    first.Start(0);
    TInterfaceServer second([] { return nullptr; });
    try {
        second.Start(first.Port());
        FAIL() << "the second listener started";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("already in use"), std::string::npos) << error.what();
    }
    EXPECT_FALSE(second.Active());
}

namespace {
/// A handler that blocks until released: a worker that outlives the stop wait.
struct TGate {
    std::mutex Lock;
    std::condition_variable Changed;
    bool Open = false;
    bool Entered = false;
};

class TBlockingHandler : public TMessageHandler {
public:
    explicit TBlockingHandler(std::shared_ptr<TGate> gate) : Gate(std::move(gate)) {}
    void HandleMessage(TConnection& thread, const std::u16string&) override {
        std::unique_lock guard(Gate->Lock);
        Gate->Entered = true;
        Gate->Changed.notify_all();
        Gate->Changed.wait(guard, [this] { return Gate->Open; });
        SendReply(thread, "late");
    }

private:
    std::shared_ptr<TGate> Gate;
};
} // namespace

TEST(InterfaceServerStop, ReportsWorkersThatOutliveTheWaitAndKeepsThemSafe) {
    auto gate = std::make_shared<TGate>();
    auto server = std::make_unique<TInterfaceServer>([gate] { return std::make_unique<TBlockingHandler>(gate); });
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
