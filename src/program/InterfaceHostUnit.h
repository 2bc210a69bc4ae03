#pragma once
// The listener of one mode over one services context, with the memo lines of its start and stop;
// shared by the main window and the headless runner.
#include "core/HttpServerUnit.h"
#include "core/InterfaceServerUnit.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace program {

class TServices;
struct TModeDescriptor;
class THttpInterface;

/// The memo line when the listener has stopped.
std::u16string StopLine();
/// Text of the error reported when workers outlive the stop wait.
std::string StopTimeoutMessage();
/// The listener's settings from the services' options; its own entries go to the services' log.
core::TListenSettings ListenSettings(const std::shared_ptr<TServices>& services);

class TInterfaceHost {
public:
    using TMemoWriter = std::function<void(const std::u16string& line)>;

    TInterfaceHost(const TModeDescriptor& mode, const std::shared_ptr<TServices>& services,
                   TMemoWriter memoWriter);

    /// Appends the start line, then listens on the mode's port, then (when its port is set) starts the
    /// HTTP interface with its memo line. The error text of whichever could not start on failure.
    std::optional<std::string> StartServer();
    /// Stops the HTTP interface and the listener (see core::TInterfaceServer::Stop: requests with the handler
    /// get the wait to send their reply), appends the stop line. False when workers were still running after
    /// the wait.
    bool StopServer();

    core::TInterfaceServer& Server() { return TcpServer; }
    /// The HTTP interface's port; 0 when it is off.
    std::uint16_t HttpPort() const { return HttpServer ? HttpServer->Port() : 0; }

private:
    const TModeDescriptor& Mode;
    std::shared_ptr<TServices> Services;
    TMemoWriter MemoWriter;
    core::TRequestHandler Handler;
    core::TInterfaceServer TcpServer;
    std::unique_ptr<core::THttpServer> HttpServer;
};

} // namespace program
