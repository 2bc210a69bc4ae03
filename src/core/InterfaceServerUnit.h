#pragma once
// The TCP listener: one thread accepts, one worker thread per connection reads the request, decodes it,
// calls the handler and sends what it returns.
#include "core/MessageHandlerUnit.h"
#include "core/SysOptionUnit.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace core {

/// Where the listener listens, whom it serves and its limits; the defaults listen on every interface
/// for everyone, without limits.
struct TListenSettings {
    /// The IPv4 address to bind, dotted decimal; empty (or blank) for every interface.
    std::string Address;
    /// IPv4 addresses and CIDR ranges that may connect, comma-separated (see TAddressFilter); empty for
    /// everyone. Other clients are closed at once, unread.
    std::string AllowedClients;
    /// A new connection is closed at once while this many are open; 0 (or less) for no limit.
    int MaxConnections = 0;
    /// A connection that has not sent its whole request this many seconds after it was accepted is
    /// closed; 0 (or less) for never.
    int IdleSeconds = 0;
    /// Connections the system holds until the listener accepts them; 0 (or less) for the default.
    int Backlog = TSysOption::DefaultListenBacklog;
    /// Takes the listener's own log entries (code page 936): refused clients, connections over the
    /// limit, no worker thread; each kind at most once a minute (refusals once per address). Empty:
    /// they are dropped.
    std::function<void(const std::string& entry)> Log;
    /// Runs a worker on a thread of its own; throws when no thread can be had. Empty: a detached
    /// std::thread. Tests replace it.
    std::function<void(std::function<void()> worker)> StartThread;
};

class TInterfaceServer {
public:
    static constexpr int StopWaitStepMs = 250;
    static constexpr int StopWaitMs = 5000;

    /// `handler` is shared by every worker; it stays alive until the last worker has ended.
    explicit TInterfaceServer(TRequestHandler handler, TListenSettings settings = {});
    ~TInterfaceServer();
    TInterfaceServer(const TInterfaceServer&) = delete;
    TInterfaceServer& operator=(const TInterfaceServer&) = delete;

    /// Listens at `port` (0: any free port) on the settings' address and starts accepting. Throws
    /// std::runtime_error with a readable message when the address or the list of allowed clients
    /// does not parse, or the port cannot be opened.
    void Start(std::uint16_t port);

    /// Stops accepting and closes every connection that has not sent its whole request; requests
    /// already with the handler finish and send their reply while the stop waits for the workers, in
    /// 250 ms steps, 5000 ms at most. Connections still open after that are closed. False when workers
    /// were still running at the end; they keep what they use alive and end by themselves.
    bool Stop();

    bool Active() const;
    /// The port actually listened on (useful after Start(0)).
    std::uint16_t Port() const;
    /// Workers running now.
    std::size_t WorkerCount() const;

private:
    struct TState;
    std::shared_ptr<TState> State;
    std::thread Listener;
};

} // namespace core
