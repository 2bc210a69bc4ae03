#include "core/InterfaceServerUnit.h"

#include "core/FramingUnit.h"
#include "core/TextCodecUnit.h"

#include <asio.hpp>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace core {

using asio::ip::tcp;

namespace {

// Wakes a thread blocked on the socket (accept or read) from another thread without touching the
// Asio object itself, which is not safe to use from two threads at once.
void ShutdownNative(tcp::socket::native_handle_type handle) {
#ifdef _WIN32
    ::shutdown(handle, SD_BOTH);
#else
    ::shutdown(handle, SHUT_RDWR);
#endif
}

// Workers run a little below the listener, so that under load the listener still empties its short
// pending queue in time instead of leaving clients to retry their connect a second later.
void YieldToListener() {
#ifdef _WIN32
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
#elif defined(__linux__)
    // On Linux the nice value belongs to the thread.
    errno = 0;
    int current = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    if (errno == 0)
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), current + 3);
#endif
}

class TSocketConnection : public TConnection {
public:
    explicit TSocketConnection(tcp::socket& socket) : Socket(socket) {}

    std::size_t ReadSome(char* buffer, std::size_t size) override {
        std::error_code ec;
        std::size_t got = Socket.read_some(asio::buffer(buffer, size), ec);
        if (ec == asio::error::eof)
            return 0;
        if (ec)
            throw std::system_error(ec);
        return got;
    }

    void Write(std::string_view bytes) override {
        asio::write(Socket, asio::buffer(bytes.data(), bytes.size()));
    }

private:
    tcp::socket& Socket;
};

} // namespace

struct TInterfaceServer::TState {
    explicit TState(TRequestHandler handler) : Handler(std::move(handler)) {}

    TRequestHandler Handler;
    asio::io_context Context;
    std::unique_ptr<tcp::acceptor> Acceptor;

    mutable std::mutex Lock;
    std::condition_variable WorkerEnded;
    bool Stopping = false;
    std::size_t Workers = 0;
    std::uint64_t NextId = 0;
    std::unordered_map<std::uint64_t, std::shared_ptr<tcp::socket>> Connections;

    void Accept(const std::shared_ptr<TState>& self);
    void StartWorker(const std::shared_ptr<TState>& self, const std::shared_ptr<tcp::socket>& socket);
    void Serve(std::uint64_t id, const std::shared_ptr<tcp::socket>& socket);
};

void TInterfaceServer::TState::Accept(const std::shared_ptr<TState>& self) {
    std::vector<std::shared_ptr<tcp::socket>> accepted;
    for (;;) {
        auto socket = std::make_shared<tcp::socket>(Context);
        std::error_code ec;
        Acceptor->accept(*socket, ec);
        if (!ec) {
            // Empty the pending queue before starting workers: with only 15 places in it, a
            // connection that finds it full waits for its client's retry (a second or more).
            accepted.push_back(socket);
            Acceptor->non_blocking(true, ec);
            for (std::error_code more; !ec && !more;) {
                auto next = std::make_shared<tcp::socket>(Context);
                Acceptor->accept(*next, more);
                if (!more)
                    accepted.push_back(next);
            }
            Acceptor->non_blocking(false, ec);
            ec.clear();
        }
        {
            std::lock_guard guard(Lock);
            if (Stopping)
                return;
        }
        if (ec) {
            // Out of descriptors or a connection reset before accept: go on serving.
            if (ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        for (auto& connection : accepted)
            StartWorker(self, connection);
        accepted.clear();
    }
}

void TInterfaceServer::TState::StartWorker(const std::shared_ptr<TState>& self,
                                           const std::shared_ptr<tcp::socket>& socket) {
    std::uint64_t id = 0;
    {
        std::lock_guard guard(Lock);
        if (Stopping) {
            std::error_code ignored;
            socket->close(ignored);
            return;
        }
        id = ++NextId;
        Connections.emplace(id, socket);
        ++Workers;
    }
    try {
        std::thread([self, id, socket] { self->Serve(id, socket); }).detach();
    } catch (...) {
        // No thread for it: close this connection and go on serving the others.
        std::error_code ignored;
        socket->close(ignored);
        std::lock_guard guard(Lock);
        Connections.erase(id);
        --Workers;
        WorkerEnded.notify_all();
    }
}

void TInterfaceServer::TState::Serve(std::uint64_t id, const std::shared_ptr<tcp::socket>& socket) {
    YieldToListener();
    {
        TSocketConnection connection(*socket);
        try {
            if (std::optional<std::string> request = ReadRequest(connection))
                if (Handler)
                    if (TReply reply = Handler(Utf16ToAnsi(DecodeRequest(*request))))
                        SendReply(connection, *reply);
        } catch (...) {
            // A failed exchange ends without a reply; the server neither shows nor logs it.
        }
    }
    {
        // Unlisted before it is closed, so that Stop never shuts down a reused descriptor.
        std::lock_guard guard(Lock);
        Connections.erase(id);
    }
    std::error_code ignored;
    socket->shutdown(tcp::socket::shutdown_both, ignored);
    socket->close(ignored);
    std::lock_guard guard(Lock);
    --Workers;
    WorkerEnded.notify_all();
}

TInterfaceServer::TInterfaceServer(TRequestHandler handler)
    : State(std::make_shared<TState>(std::move(handler))) {
#ifndef _WIN32
    // A write to a connection the client has reset must fail, not end the process.
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

TInterfaceServer::~TInterfaceServer() {
    Stop();
}

void TInterfaceServer::Start(std::uint16_t port) {
    if (Active())
        return;
    auto acceptor = std::make_unique<tcp::acceptor>(State->Context);
    std::error_code ec;
    tcp::endpoint endpoint(tcp::v4(), port);
    acceptor->open(endpoint.protocol(), ec);
    if (!ec)
        acceptor->set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec)
        acceptor->bind(endpoint, ec);
    if (!ec)
        acceptor->listen(Backlog, ec);
    if (ec) {
        if (ec == asio::error::address_in_use)
            throw std::runtime_error("Could not bind socket. Address and port are already in use. (port " +
                                     std::to_string(port) + ")");
        throw std::runtime_error("Could not open port " + std::to_string(port) + ": " + ec.message());
    }
    {
        std::lock_guard guard(State->Lock);
        State->Stopping = false;
        State->Acceptor = std::move(acceptor);
    }
    Listener = std::thread([state = State] { state->Accept(state); });
}

bool TInterfaceServer::Stop() {
    if (!Listener.joinable())
        return true;
    {
        std::lock_guard guard(State->Lock);
        State->Stopping = true;
        ShutdownNative(State->Acceptor->native_handle());
        for (auto& [id, socket] : State->Connections)
            ShutdownNative(socket->native_handle());
    }
    Listener.join();
    std::error_code ignored;
    State->Acceptor->close(ignored);

    std::unique_lock guard(State->Lock);
    for (int waited = 0; State->Workers > 0 && waited < StopWaitMs; waited += StopWaitStepMs)
        State->WorkerEnded.wait_for(guard, std::chrono::milliseconds(StopWaitStepMs),
                                    [this] { return State->Workers == 0; });
    return State->Workers == 0;
}

bool TInterfaceServer::Active() const {
    return Listener.joinable();
}

std::uint16_t TInterfaceServer::Port() const {
    std::lock_guard guard(State->Lock);
    std::error_code ec;
    if (!State->Acceptor)
        return 0;
    auto endpoint = State->Acceptor->local_endpoint(ec);
    return ec ? 0 : endpoint.port();
}

std::size_t TInterfaceServer::WorkerCount() const {
    std::lock_guard guard(State->Lock);
    return State->Workers;
}

} // namespace core
