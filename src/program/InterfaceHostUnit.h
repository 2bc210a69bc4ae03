#pragma once
// The listener of one mode over one services context, with the memo lines of its start and stop;
// shared by the main window and the headless runner.
#include "core/InterfaceServerUnit.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace program {

class TServices;
struct TModeDescriptor;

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

    /// Appends the start line, then listens on the mode's port. The listener's error text on failure.
    std::optional<std::string> StartServer();
    /// Stops the listener (see core::TInterfaceServer::Stop: requests with the handler get the wait
    /// to send their reply), appends the stop line. False when workers were still running after the
    /// wait.
    bool StopServer();

    core::TInterfaceServer& Server() { return TcpServer; }

private:
    const TModeDescriptor& Mode;
    std::shared_ptr<TServices> Services;
    TMemoWriter MemoWriter;
    core::TInterfaceServer TcpServer;
};

} // namespace program
