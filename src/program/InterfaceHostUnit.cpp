/*
 * Runs one mode's TCP listener, and optionally its HTTP interface, over a shared services context,
 * and reports start and stop through the memo callback. The constructor builds the mode's request
 * handler once and gives that same handler to the listener and later to the HTTP routes.
 * StopServer stops the HTTP side first and then the listener.
 */
#include "program/InterfaceHostUnit.h"

#include "core/TextCodecUnit.h"
#include "core/TrimUnit.h"
#include "program/HttpInterfaceUnit.h"
#include "program/ModeTableUnit.h"
#include "program/ServicesUnit.h"

namespace program {

std::u16string StopLine() {
    return u"接口监听服务器已经停止。";
}

std::string StopTimeoutMessage() {
    // The figure comes from the listener's own stop wait, so the message keeps the same number the
    // listener uses.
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
      Handler(mode.CreateHandler(services)), TcpServer(Handler, ListenSettings(services)) {}

std::optional<std::string> TInterfaceHost::StartServer() {
    // The start line and any device report are written before the port opens, so a failed start
    // still shows which driver was loaded or why loading failed.
    MemoWriter(std::u16string(Mode.StartLine));
    if (!Services->DeviceReport.empty())
        MemoWriter(core::AnsiToUtf16(Services->DeviceReport));
    try {
        TcpServer.Start(ModePort(Mode, *Services));
        const std::int32_t httpPort = Services->Options->HttpPortNo;
        // An HTTP port of 0 leaves the HTTP interface off; HttpServer then stays null and
        // HttpPort() reports 0.
        if (httpPort != 0) {
            auto routes = std::make_shared<THttpInterface>(Mode, Services, Handler);
            HttpServer = std::make_unique<core::THttpServer>(
                [routes](const core::THttpRequest& request) { return routes->Answer(request); });
            const std::string address = core::Trim(Services->Options->HttpListenAddress);
            routes->Listening(TcpServer.Port(), static_cast<std::uint16_t>(httpPort));
            HttpServer->Start(address, static_cast<std::uint16_t>(httpPort));
            MemoWriter(u"HTTP接口已经启动: " + core::AnsiToUtf16("http://" + address + ":" +
                                                                 std::to_string(HttpServer->Port()) + "/"));
        }
    } catch (const std::exception& error) {
        // If the HTTP server throws, the TCP listener is left running; the caller stops the host
        // to release it, as RunHeadless does.
        return std::string(error.what());
    }
    return std::nullopt;
}

bool TInterfaceHost::StopServer() {
    if (HttpServer)
        HttpServer->Stop();
    // Resetting drops the server, and with it the routes closure that held the handler and
    // services.
    HttpServer.reset();
    bool stopped = TcpServer.Stop();
    MemoWriter(StopLine());
    return stopped;
}

} // namespace program
