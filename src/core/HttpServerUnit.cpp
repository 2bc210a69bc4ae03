#include "core/HttpServerUnit.h"

#include "core/AddressFilterUnit.h"
#include "core/TrimUnit.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <thread>

namespace core {

namespace {

bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

THttpRequest ToRequest(const httplib::Request& in, int unread) {
    THttpRequest out;
    out.Method = in.method;
    out.Path = in.path;
    for (const auto& [name, value] : in.headers)
        out.Headers.emplace_back(name, value);
    if (unread == 0)
        out.Body = in.body;
    out.Unread = unread;
    return out;
}

void Answer(const THttpResponse& in, httplib::Response& out) {
    out.status = in.Status;
    out.headers.clear();
    for (const auto& [name, value] : in.Headers)
        out.set_header(name, value);
    if (in.Body.empty() && in.ContentType.empty())
        out.body.clear();
    else
        out.set_content(in.Body, in.ContentType.c_str());
}

} // namespace

const std::string* THttpRequest::Header(std::string_view name) const {
    for (const auto& [key, value] : Headers)
        if (SameName(key, name))
            return &value;
    return nullptr;
}

struct THttpServer::TState {
    THandler Handler;
    httplib::Server Server;
    std::thread Listener;
    std::uint16_t Port = 0;
};

THttpServer::THttpServer(THandler handler) : State(std::make_unique<TState>()) {
    State->Handler = std::move(handler);
    httplib::Server& server = State->Server;
    // One catch-all route per method: the body is read (up to the limit) before the handler runs, and
    // which paths and methods exist is the handler's business.
    auto route = [state = State.get()](const httplib::Request& request, httplib::Response& response) {
        Answer(state->Handler(ToRequest(request, 0)), response);
    };
    server.Get(".*", route).Post(".*", route).Put(".*", route).Delete(".*", route).Patch(".*", route);
    server.Options(".*", route);
    server.set_payload_max_length(MaxHttpBodyBytes);
    // A body the library could not read never reaches a route: the handler words the library's 413
    // (over the limit) or 400 (not as announced) for a request whose start line was read.
    server.set_error_handler(httplib::Server::HandlerWithResponse(
        [state = State.get()](const httplib::Request& request, httplib::Response& response) {
            const bool unread = response.status == 413 || response.status == 400;
            if (!unread || !response.body.empty() || request.method.empty() || request.path.empty())
                return httplib::Server::HandlerResponse::Unhandled;
            Answer(state->Handler(ToRequest(request, response.status)), response);
            return httplib::Server::HandlerResponse::Handled;
        }));
    // Idle keep-alive connections let go soon, so a stop does not wait long for them.
    server.set_keep_alive_timeout(1);
}

THttpServer::~THttpServer() {
    Stop();
}

void THttpServer::Start(const std::string& address, std::uint16_t port) {
    if (Active())
        return;
    const std::string host = Trim(address);
    if (!ParseIpv4(host))
        throw std::runtime_error("HttpListenAddress \"" + host + "\" is not an IPv4 address");
    httplib::Server& server = State->Server;
    int bound = port;
    if (port == 0)
        bound = server.bind_to_any_port(host);
    else if (!server.bind_to_port(host, port))
        bound = -1;
    if (bound <= 0)
        throw std::runtime_error("Could not bind socket. Address and port are already in use. (port " +
                                 std::to_string(port) + ")");
    State->Port = static_cast<std::uint16_t>(bound);
    State->Listener = std::thread([state = State.get()] { state->Server.listen_after_bind(); });
    // A stop before the loop runs would not reach it; the loop starts at once after a bind.
    while (!server.is_running())
        std::this_thread::yield();
}

void THttpServer::Stop() {
    if (!State->Listener.joinable())
        return;
    State->Server.stop();
    State->Listener.join();
    State->Port = 0;
}

bool THttpServer::Active() const {
    return State->Listener.joinable();
}

std::uint16_t THttpServer::Port() const {
    return State->Port;
}

} // namespace core
