#pragma once
// The interface modes: their titles, ports, memo lines and request handlers, and the server host
// that the main window and the headless runner share.
#include "core/InterfaceServerUnit.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace app {

enum : std::int32_t { DoorlockMode = 1, PoliceMode = 2, MemberMode = 3 };

/// 1 door lock, 2 police, 3 member card; set once by the entry routine before the listener starts.
extern std::int32_t InterfaceMode;

/// "TolvaneOstrel门锁接口" and so on; empty for a mode that is not 1, 2 or 3.
std::u16string ModeTitle(std::int32_t mode);
/// The start line the memo shows when the listener of `mode` starts.
std::u16string ModeStartLine(std::int32_t mode);
/// The listening port of `mode` from the process-wide options.
std::uint16_t ModePort(std::int32_t mode);
/// The memo line when the listener has stopped.
std::u16string StopLine();

/// The request handler of `mode` for one connection; `memo` is the main window's memo (never used).
std::unique_ptr<core::TMessageHandler> CreateMessageHandler(std::int32_t mode, void* memo);

/// Starts and stops the listener of the current mode and reports the memo lines.
class TInterfaceHost {
public:
    using TMemoWriter = std::function<void(const std::u16string& line)>;

    TInterfaceHost(TMemoWriter memoWriter, void* memo);

    /// Appends the start line, then activates the listener. The listener's error text on failure.
    std::optional<std::string> StartServer();
    /// Closes the listener and every connection, waits for the workers, appends the stop line.
    /// False when workers were still running after the wait.
    bool StopServer();

    core::TInterfaceServer& Server() { return TcpServer; }

private:
    TMemoWriter MemoWriter;
    core::TInterfaceServer TcpServer;
};

/// Text of the error reported when workers outlive the stop wait.
std::string StopTimeoutMessage();

} // namespace app
