#include "core/InterfaceServerUnit.h"

#include "core/AddressFilterUnit.h"
#include "core/FramingUnit.h"
#include "core/LogThrottleUnit.h"
#include "core/TextCodecUnit.h"
#include "core/TrimUnit.h"

#include <asio.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace core {

using asio::ip::tcp;
using TClock = std::chrono::steady_clock;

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

// False when `deadline` passes before `handle` has something to read (or has been shut down).
bool WaitReadable(tcp::socket::native_handle_type handle, TClock::time_point deadline) {
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count();
        if (left <= 0)
            return false;
        // In slices of at most an hour, so that the count fits poll's int.
        const int slice = static_cast<int>(std::min<long long>(left, 3600 * 1000));
#ifdef _WIN32
        WSAPOLLFD p{handle, POLLRDNORM, 0};
        if (::WSAPoll(&p, 1, slice) != 0)
            return true;
#else
        pollfd p{handle, POLLIN, 0};
        int ready = ::poll(&p, 1, slice);
        // An error other than a signal is for the read to report.
        if (ready > 0 || (ready < 0 && errno != EINTR))
            return true;
#endif
    }
}

class TSocketConnection : public TConnection {
public:
    TSocketConnection(tcp::socket& socket, std::optional<TClock::time_point> deadline)
        : Socket(socket), Deadline(deadline) {}

    std::size_t ReadSome(char* buffer, std::size_t size) override {
        if (Deadline && !WaitReadable(Socket.native_handle(), *Deadline))
            throw std::system_error(std::make_error_code(std::errc::timed_out));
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
    std::optional<TClock::time_point> Deadline;
};

std::string PeerAddress(const tcp::socket& socket) {
    std::error_code ec;
    tcp::endpoint peer = socket.remote_endpoint(ec);
    return ec ? std::string("?") : peer.address().to_string();
}

void StartDetachedThread(std::function<void()> worker) {
    std::thread(std::move(worker)).detach();
}

} // namespace

struct TInterfaceServer::TState {
    TState(TRequestHandler handler, TListenSettings settings)
        : Handler(std::move(handler)), Settings(std::move(settings)) {
        if (!Settings.StartThread)
            Settings.StartThread = StartDetachedThread;
    }

    /// One open connection. Handling: its whole request has arrived and the handler has it, so a stop
    /// lets it finish.
    struct TOpen {
        std::shared_ptr<tcp::socket> Socket;
        bool Handling = false;
    };

    TRequestHandler Handler;
    TListenSettings Settings;
    TAddressFilter Allowed;
    asio::io_context Context;
    std::unique_ptr<tcp::acceptor> Acceptor;
    // Used by the listener thread alone.
    TLogThrottle Throttle;

    mutable std::mutex Lock;
    std::condition_variable WorkerEnded;
    bool Stopping = false;
    std::uint64_t NextId = 0;
    /// Every open connection, each with its worker.
    std::unordered_map<std::uint64_t, TOpen> Connections;

    void Accept(const std::shared_ptr<TState>& self);
    bool Admit(tcp::socket& socket);
    void StartWorker(const std::shared_ptr<TState>& self, const std::shared_ptr<tcp::socket>& socket);
    void Serve(std::uint64_t id, const std::shared_ptr<tcp::socket>& socket,
               std::optional<TClock::time_point> deadline);
    bool BeginHandling(std::uint64_t id);
    void Unlist(std::uint64_t id);
    void LogOnce(const std::string& key, const std::string& entry);
};

void TInterfaceServer::TState::Accept(const std::shared_ptr<TState>& self) {
    std::vector<std::shared_ptr<tcp::socket>> accepted;
    for (;;) {
        auto socket = std::make_shared<tcp::socket>(Context);
        std::error_code ec;
        Acceptor->accept(*socket, ec);
        if (!ec) {
            // Empty the pending queue before starting workers: with only a few places in it, a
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
            if (Admit(*connection))
                StartWorker(self, connection);
        accepted.clear();
    }
}

bool TInterfaceServer::TState::Admit(tcp::socket& socket) {
    if (Allowed.AdmitsEveryone())
        return true;
    std::error_code ec;
    tcp::endpoint peer = socket.remote_endpoint(ec);
    if (!ec && peer.address().is_v4() && Allowed.Admits(peer.address().to_v4().to_uint()))
        return true;
    // Logged before the close, so the entry is there by the time the client sees it.
    if (!ec) {
        const std::string address = peer.address().to_string();
        LogOnce("refused " + address, Ansi(u"拒绝连接: ") + address);
    }
    socket.close(ec);
    return false;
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
        if (Settings.MaxConnections <= 0 ||
            Connections.size() < static_cast<std::size_t>(Settings.MaxConnections)) {
            id = ++NextId;
            Connections.emplace(id, TOpen{socket});
        }
    }
    std::error_code ignored;
    if (id == 0) {
        LogOnce("full", Ansi(u"连接数已满, 关闭连接: ") + PeerAddress(*socket));
        socket->close(ignored);
        return;
    }
    std::optional<TClock::time_point> deadline;
    if (Settings.IdleSeconds > 0)
        deadline = TClock::now() + std::chrono::seconds(Settings.IdleSeconds);
    std::string failure;
    try {
        Settings.StartThread([self, id, socket, deadline] { self->Serve(id, socket, deadline); });
        return;
    } catch (const std::exception& error) {
        failure = error.what();
    } catch (...) {
        failure = "?";
    }
    // No thread for it: close this connection and go on serving the others.
    Unlist(id);
    socket->close(ignored);
    LogOnce("thread", Ansi(u"无法启动连接线程: ") + failure);
}

bool TInterfaceServer::TState::BeginHandling(std::uint64_t id) {
    std::lock_guard guard(Lock);
    // Once the stop has begun no request is started: the stop has closed this connection already,
    // or is about to.
    if (Stopping)
        return false;
    Connections.at(id).Handling = true;
    return true;
}

void TInterfaceServer::TState::Serve(std::uint64_t id, const std::shared_ptr<tcp::socket>& socket,
                                     std::optional<TClock::time_point> deadline) {
    YieldToListener();
    {
        TSocketConnection connection(*socket, deadline);
        try {
            if (std::optional<std::string> request = ReadRequest(connection))
                if (BeginHandling(id) && Handler)
                    if (TReply reply = Handler(RequestText(*request)))
                        SendReply(connection, *reply);
        } catch (...) {
            // A failed exchange ends without a reply; the server neither shows nor logs it.
        }
    }
    Unlist(id);
    std::error_code ignored;
    socket->shutdown(tcp::socket::shutdown_both, ignored);
    socket->close(ignored);
}

void TInterfaceServer::TState::Unlist(std::uint64_t id) {
    // Before the close: Stop never shuts down a reused descriptor, and a client that sees its
    // connection end finds its place free under MaxConnections.
    std::lock_guard guard(Lock);
    Connections.erase(id);
    WorkerEnded.notify_all();
}

void TInterfaceServer::TState::LogOnce(const std::string& key, const std::string& entry) {
    if (Settings.Log && Throttle.Pass(key, TClock::now()))
        Settings.Log(entry);
}

TInterfaceServer::TInterfaceServer(TRequestHandler handler, TListenSettings settings)
    : State(std::make_shared<TState>(std::move(handler), std::move(settings))) {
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
    const TListenSettings& settings = State->Settings;
    asio::ip::address_v4 address = asio::ip::address_v4::any();
    if (const std::string text = Trim(settings.Address); !text.empty()) {
        std::optional<std::uint32_t> parsed = ParseIpv4(text);
        if (!parsed)
            throw std::runtime_error("ListenAddress \"" + text + "\" is not an IPv4 address");
        address = asio::ip::address_v4(*parsed);
    }
    TAddressFilter allowed;
    try {
        allowed = TAddressFilter::Parse(settings.AllowedClients);
    } catch (const std::invalid_argument& error) {
        throw std::runtime_error(std::string("AllowedClients: ") + error.what());
    }
    auto acceptor = std::make_unique<tcp::acceptor>(State->Context);
    std::error_code ec;
    tcp::endpoint endpoint(address, port);
    acceptor->open(endpoint.protocol(), ec);
    if (!ec)
        acceptor->set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec)
        acceptor->bind(endpoint, ec);
    if (!ec)
        acceptor->listen(settings.Backlog > 0 ? settings.Backlog : TSysOption::DefaultListenBacklog, ec);
    if (ec) {
        if (ec == asio::error::address_in_use)
            throw std::runtime_error("Could not bind socket. Address and port are already in use. (port " +
                                     std::to_string(port) + ")");
        throw std::runtime_error("Could not open port " + std::to_string(port) + ": " + ec.message());
    }
    {
        std::lock_guard guard(State->Lock);
        State->Stopping = false;
        State->Allowed = std::move(allowed);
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
        // A connection still short of its whole request goes now; one whose request is with the
        // handler gets the wait below to send its reply.
        for (auto& [id, open] : State->Connections)
            if (!open.Handling)
                ShutdownNative(open.Socket->native_handle());
    }
#ifdef _WIN32
    // Windows does not end a blocking accept when its socket is shut down; a connection of our own
    // does, and the listener then sees the stop.
    std::error_code wakeError;
    tcp::endpoint listening = State->Acceptor->local_endpoint(wakeError);
    if (!wakeError) {
        if (listening.address().is_unspecified())
            listening.address(asio::ip::address_v4::loopback());
        tcp::socket wake(State->Context);
        wake.connect(listening, wakeError);
    }
#endif
    Listener.join();
    std::error_code ignored;
    State->Acceptor->close(ignored);

    std::unique_lock guard(State->Lock);
    for (int waited = 0; !State->Connections.empty() && waited < StopWaitMs; waited += StopWaitStepMs)
        State->WorkerEnded.wait_for(guard, std::chrono::milliseconds(StopWaitStepMs),
                                    [this] { return State->Connections.empty(); });
    for (auto& [id, open] : State->Connections)
        ShutdownNative(open.Socket->native_handle());
    return State->Connections.empty();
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
    return State->Connections.size();
}

} // namespace core
