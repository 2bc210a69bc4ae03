#pragma once
// The TCP listener: one thread accepts, one worker thread per connection reads the request, decodes it,
// calls the handler and sends what it returns.
#include "core/MessageHandlerUnit.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace core {

class TInterfaceServer {
public:
    static constexpr int Backlog = 15;
    static constexpr int StopWaitStepMs = 250;
    static constexpr int StopWaitMs = 5000;

    /// `handler` is shared by every worker; it stays alive until the last worker has ended.
    explicit TInterfaceServer(TRequestHandler handler);
    ~TInterfaceServer();
    TInterfaceServer(const TInterfaceServer&) = delete;
    TInterfaceServer& operator=(const TInterfaceServer&) = delete;

    /// Listens on every IPv4 interface at `port` (0: any free port) and starts accepting.
    /// Throws std::runtime_error with a readable message when the port cannot be opened.
    void Start(std::uint16_t port);

    /// Closes the listening socket and every open connection, then waits for the workers in
    /// 250 ms steps, 5000 ms at most. False when workers were still running at the end; they keep
    /// what they use alive and end by themselves.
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
