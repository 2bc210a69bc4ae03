#pragma once
// The HTTP interface's routes: the test page, the status, the running mode's JSON operations and the
// XML request as it stands, each request going through the mode's handler as a TCP request does; who may
// call (the Origin rules) and the error replies.
#include "core/HttpServerUnit.h"
#include "core/LogThrottleUnit.h"
#include "core/MessageHandlerUnit.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace program {

class TServices;
struct TModeDescriptor;

class THttpInterface {
public:
    /// `handler` is the mode's handler, shared with the TCP listener.
    THttpInterface(const TModeDescriptor& mode, std::shared_ptr<TServices> services,
                   core::TRequestHandler handler);

    /// Tells the ports in use: the TCP one for the status, the HTTP one for the server's own origins.
    void Listening(std::uint16_t tcpPort, std::uint16_t httpPort);

    /// Answers one request; called by the HTTP server's threads.
    core::THttpResponse Answer(const core::THttpRequest& request);

private:
    bool OriginAllowed(const std::string& origin) const;
    void LogRefusal(const std::string& origin);
    core::THttpResponse Route(const core::THttpRequest& request);
    core::THttpResponse Status() const;
    core::THttpResponse Xml(const core::THttpRequest& request);

    const TModeDescriptor& Mode;
    std::shared_ptr<TServices> Services;
    core::TRequestHandler Handler;
    std::vector<std::string> AllowedOrigins;
    std::atomic<std::uint16_t> TcpPort{0}, HttpPort{0};
    std::mutex ThrottleLock;
    core::TLogThrottle Throttle;
};

} // namespace program
