#include "program/InterfaceHostUnit.h"

#include "core/TextCodecUnit.h"
#include "program/ModeTableUnit.h"
#include "program/ServicesUnit.h"

namespace program {

std::u16string StopLine() {
    return u"接口监听服务器已经停止。";
}

std::string StopTimeoutMessage() {
    return "Terminate Thread Timeout: connection workers were still running " +
           std::to_string(core::TInterfaceServer::StopWaitMs) + " ms after the stop began";
}

core::TListenSettings ListenSettings(const std::shared_ptr<TServices>& services) {
    const core::TSysOption& options = *services->Options;
    core::TListenSettings settings;
    settings.Address = options.ListenAddress;
    settings.AllowedClients = options.AllowedClients;
    settings.MaxConnections = options.MaxConnections;
    settings.IdleSeconds = options.IdleSeconds;
    settings.Backlog = options.ListenBacklog;
    // Holds the services as the handler does: the listener's state may outlive the host.
    settings.Log = [services](const std::string& entry) { services->Log->Write(entry); };
    return settings;
}

TInterfaceHost::TInterfaceHost(const TModeDescriptor& mode, const std::shared_ptr<TServices>& services,
                               TMemoWriter memoWriter)
    : Mode(mode), Services(services), MemoWriter(std::move(memoWriter)),
      TcpServer(mode.CreateHandler(services), ListenSettings(services)) {}

std::optional<std::string> TInterfaceHost::StartServer() {
    MemoWriter(std::u16string(Mode.StartLine));
    if (!Services->DeviceReport.empty())
        MemoWriter(core::AnsiToUtf16(Services->DeviceReport));
    try {
        TcpServer.Start(ModePort(Mode, *Services));
    } catch (const std::exception& error) {
        return std::string(error.what());
    }
    return std::nullopt;
}

bool TInterfaceHost::StopServer() {
    bool stopped = TcpServer.Stop();
    MemoWriter(StopLine());
    return stopped;
}

} // namespace program
