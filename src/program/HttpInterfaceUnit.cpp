/*
 * Routes each HTTP request for the running mode. Answer first checks the Origin header against the
 * server's own origins and the configured list, then Route handles preflights, body errors,
 * unknown or wrong-method paths, and dispatches to the test page, the status, the raw XML route or
 * one of the mode's JSON operations. The XML and JSON routes call the handler shared with the TCP
 * listener. Listening must be called once the ports are known, since the loopback origins and the
 * status read them.
 */
#include "program/HttpInterfaceUnit.h"

#include "core/FramingUnit.h"
#include "core/JsonFieldUnit.h"
#include "core/LogFileUnit.h"
#include "core/TextCodecUnit.h"
#include "core/TrimUnit.h"
#include "program/HttpPageUnit.h"
#include "program/ModeTableUnit.h"
#include "program/ProgramUnit.h"
#include "program/ServicesUnit.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace program {

namespace {

using nlohmann::ordered_json;

constexpr const char* JsonType = "application/json; charset=utf-8";

// Every JSON reply carries no-store, so a browser does not reuse a cached status or read result.
core::THttpResponse Json(int status, const ordered_json& body) {
    return {status, JsonType, core::JsonText(body), {{"Cache-Control", "no-store"}}};
}

// Extra keys are merged after the error text: {"field": "x"} gives {"error": ..., "field": "x"}.
core::THttpResponse Error(int status, const std::string& text, ordered_json more = ordered_json::object()) {
    ordered_json body = {{"error", text}};
    body.update(more);
    return Json(status, body);
}

std::vector<std::string> SplitOrigins(const std::string& list) {
    std::vector<std::string> origins;
    std::size_t at = 0;
    while (at <= list.size()) {
        std::size_t comma = list.find(',', at);
        if (comma == std::string::npos)
            comma = list.size();
        if (std::string origin = core::Trim(std::string_view(list).substr(at, comma - at)); !origin.empty())
            origins.push_back(std::move(origin));
        at = comma + 1;
    }
    return origins;
}

/// The method a known path takes, or none for a path this interface does not know.
const char* MethodOf(const std::string& path, const TModeDescriptor& mode) {
    // Fixed routes are matched before the mode's operations, and every operation takes POST.
    if (path == "/" || path == "/api/status")
        return "GET";
    if (path == "/api/xml")
        return "POST";
    for (const core::TJsonOperation& operation : mode.HttpOperations())
        if (operation.Path == path)
            return "POST";
    return nullptr;
}

} // namespace

THttpInterface::THttpInterface(const TModeDescriptor& mode, std::shared_ptr<TServices> services,
                               core::TRequestHandler handler)
    : Mode(mode), Services(std::move(services)), Handler(std::move(handler)),
      AllowedOrigins(SplitOrigins(Services->Options->HttpAllowedOrigins)) {}

void THttpInterface::Listening(std::uint16_t tcpPort, std::uint16_t httpPort) {
    TcpPort = tcpPort;
    HttpPort = httpPort;
}

bool THttpInterface::OriginAllowed(const std::string& origin) const {
    const std::string port = ":" + std::to_string(HttpPort.load());
    const std::string address = core::Trim(Services->Options->HttpListenAddress);
    if (origin == "http://127.0.0.1" + port || origin == "http://localhost" + port ||
        origin == "http://" + address + port)
        return true;
    return std::find(AllowedOrigins.begin(), AllowedOrigins.end(), origin) != AllowedOrigins.end();
}

void THttpInterface::LogRefusal(const std::string& origin) {
    {
        // Only the log entry is throttled; the request is refused either way.
        std::lock_guard guard(ThrottleLock);
        if (!Throttle.Pass(origin, core::TLogThrottle::TClock::now()))
            return;
    }
    // The origin is whatever the page's browser sent: kept printable in the log.
    std::string shown;
    // At most 200 bytes; control bytes become '?', while bytes above 0x7F pass on to the UTF-8 to
    // ANSI conversion.
    for (char c : origin.substr(0, 200))
        shown += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
    Services->Log->Write(core::Ansi(u"拒绝HTTP来源: ") + core::Utf8ToAnsi(shown));
}

core::THttpResponse THttpInterface::Answer(const core::THttpRequest& request) {
    const std::string* origin = request.Header("Origin");
    // A request without an Origin header skips the check.
    if (origin && !OriginAllowed(*origin)) {
        LogRefusal(*origin);
        return Error(403, "origin not allowed: " + *origin);
    }
    core::THttpResponse response = Route(request);
    // The allowed origin is echoed back, and Vary keeps caches from reusing one origin's reply for
    // another.
    if (origin) {
        response.Headers.emplace_back("Access-Control-Allow-Origin", *origin);
        response.Headers.emplace_back("Vary", "Origin");
    }
    return response;
}

core::THttpResponse THttpInterface::Route(const core::THttpRequest& request) {
    // Preflights are answered for any path before the body and path checks, with the CORS headers
    // only when an Origin came along; the browser may keep the result for 600 seconds.
    if (request.Method == "OPTIONS") {
        core::THttpResponse preflight{204, "", "", {{"Allow", "GET, POST, OPTIONS"}}};
        if (request.Header("Origin"))
            preflight.Headers.insert(preflight.Headers.end(),
                                     {{"Access-Control-Allow-Methods", "GET, POST, OPTIONS"},
                                      {"Access-Control-Allow-Headers", "Content-Type"},
                                      {"Access-Control-Allow-Private-Network", "true"},
                                      {"Access-Control-Max-Age", "600"}});
        return preflight;
    }
    // An Unread of 413 or an oversized body gives 413; any other non-zero Unread means the body
    // was not read whole.
    if (request.Unread == 413 || request.Body.size() > core::MaxHttpBodyBytes)
        return Error(413, "request body over " + std::to_string(core::MaxHttpBodyBytes) + " bytes");
    if (request.Unread != 0)
        return Error(400, "the request body could not be read (a POST needs Content-Length)");
    const char* method = MethodOf(request.Path, Mode);
    if (!method) {
        // A path served by another mode gets a 404 naming that mode in the text and in a mode
        // field.
        if (const TModeDescriptor* other = FindHttpMode(request.Path))
            return Error(404, request.Path + " is served in " + std::string(other->Name) + " mode",
                         {{"mode", std::string(other->Name)}});
        return Error(404, "no such path: " + request.Path);
    }
    // HEAD is accepted wherever GET is and is then routed as that GET.
    const bool head = request.Method == "HEAD" && std::string_view(method) == "GET";
    if (request.Method != method && !head) {
        core::THttpResponse refused = Error(405, request.Method + " is not allowed on " + request.Path);
        refused.Headers.emplace_back("Allow", method);
        return refused;
    }
    if (request.Path == "/")
        return {200, "text/html; charset=utf-8", std::string(TestPageHtml()), {}};
    if (request.Path == "/api/status")
        return Status();
    if (request.Path == "/api/xml")
        return Xml(request);
    for (const core::TJsonOperation& operation : Mode.HttpOperations()) {
        if (operation.Path != request.Path)
            continue;
        std::string xml;
        // A refused body becomes a 400, with the offending field added when the exception names
        // one.
        try {
            xml = operation.BuildRequest(request.Body);
        } catch (const core::EJsonField& refused) {
            if (refused.Field().empty())
                return Error(400, refused.what());
            return Error(400, refused.what(), {{"field", refused.Field()}});
        }
        // The handler call and ReadReply share this try, so a failure in either gives a 500 with
        // the exception text converted from ANSI.
        try {
            if (core::TReply reply = Handler(core::RequestText(xml)))
                return {200, JsonType, operation.ReadReply(*reply), {{"Cache-Control", "no-store"}}};
            return Error(500, "the handler gave no reply");
        } catch (const std::exception& failure) {
            return Error(500, core::AnsiToUtf8(failure.what()));
        }
    }
    return Error(404, "no such path: " + request.Path);
}

core::THttpResponse THttpInterface::Status() const {
    // device is empty text when no device is installed, and tcpPort stays 0 until Listening.
    const core::TDevice* device = Services->Device.get();
    return Json(200, {{"mode", std::string(Mode.Name)},
                      {"version", VersionText()},
                      {"device", device ? core::AnsiToUtf8(device->Name()) : std::string()},
                      {"tcpPort", TcpPort.load()},
                      {"requestsServed", Services->RequestsServed.load()}});
}

core::THttpResponse THttpInterface::Xml(const core::THttpRequest& request) {
    try {
        // The body reaches the handler unchanged; no reply gives 204, an EXmlError 400 and any
        // other exception 500.
        if (core::TReply reply = Handler(core::RequestText(request.Body)))
            return {200, "application/xml; charset=utf-8", core::AnsiToUtf8(*reply), {}};
        return {204, "", "", {}};
    } catch (const core::EXmlError& refused) {
        return Error(400, core::AnsiToUtf8(refused.what()));
    } catch (const std::exception& failure) {
        return Error(500, core::AnsiToUtf8(failure.what()));
    }
}

} // namespace program
