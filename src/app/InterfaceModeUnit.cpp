/*
 * Maps a mode number to its window title, memo lines and port, and wraps the TCP listener in a
 * host that writes those lines through a supplied callback. A mode other than 1, 2 or 3 gets empty
 * texts and port 0.
 */
#include "app/InterfaceModeUnit.h"

#include "core/SysOptionUnit.h"

namespace app {

// Starts at 0, which none of the mode cases match.
std::int32_t InterfaceMode = 0;

std::u16string ModeTitle(std::int32_t mode) {
    switch (mode) {
    case DoorlockMode:
        return u"TolvaneOstrel门锁接口";
    case PoliceMode:
        return u"TolvaneOstrel公安接口";
    case MemberMode:
        return u"TolvaneOstrel会员卡接口";
    default:
        return {};
    }
}

std::u16string ModeStartLine(std::int32_t mode) {
    switch (mode) {
    case DoorlockMode:
        return u"门锁接口监听服务器已经启动...";
    case PoliceMode:
        return u"公安接口监听服务器已经启动...";
    case MemberMode:
        return u"会员卡接口监听服务器已经启动...";
    default:
        return {};
    }
}

// The option value is cut to 16 bits, so 70000 would become 4464; without loaded options the port
// is 0.
std::uint16_t ModePort(std::int32_t mode) {
    if (!core::SysOption)
        return 0;
    switch (mode) {
    case DoorlockMode:
        return static_cast<std::uint16_t>(core::SysOption->DoorlockPortNo);
    case PoliceMode:
        return static_cast<std::uint16_t>(core::SysOption->PolicePortNo);
    case MemberMode:
        return static_cast<std::uint16_t>(core::SysOption->MemberPortNo);
    default:
        return 0;
    }
}

std::u16string StopLine() { return u"接口监听服务器已经停止。"; }

std::string StopTimeoutMessage() {
    return "Terminate Thread Timeout: connection workers were still running " +
           std::to_string(core::TInterfaceServer::StopWaitMs) + " ms after the stop began";
}

// The factory lambda reads InterfaceMode each time the server asks for a handler, not when the
// host is built.
TInterfaceHost::TInterfaceHost(TMemoWriter memoWriter, void* memo)
    : MemoWriter(std::move(memoWriter)),
      TcpServer([memo] { return CreateMessageHandler(InterfaceMode, memo); }) {}

std::optional<std::string> TInterfaceHost::StartServer() {
    std::uint16_t port = 0;
    // Outside 1 to 3 no start line is written and the listener is started on port 0.
    if (InterfaceMode >= DoorlockMode && InterfaceMode <= MemberMode) {
        port = ModePort(InterfaceMode);
        MemoWriter(ModeStartLine(InterfaceMode));
    }
    try {
        TcpServer.Start(port);
    } catch (const std::exception& error) {
        return std::string(error.what());
    }
    return std::nullopt;
}

// The stop line is written whether or not the workers finished.
bool TInterfaceHost::StopServer() {
    bool stopped = TcpServer.Stop();
    MemoWriter(StopLine());
    return stopped;
}

} // namespace app
