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

TInterfaceHost::TInterfaceHost(const TModeDescriptor& mode, const std::shared_ptr<TServices>& services,
                               TMemoWriter memoWriter)
    : Mode(mode), Services(services), MemoWriter(std::move(memoWriter)),
      TcpServer(mode.CreateHandler(services)) {}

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
