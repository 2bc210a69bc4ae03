#pragma once
// The HTTP listener (cpp-httplib underneath, kept out of every other unit): every request, whatever its
// method or path, goes to one function of the program's, which answers it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace core {

/// Bodies beyond this size are refused unread.
constexpr std::size_t MaxHttpBodyBytes = 16384;

struct THttpRequest {
    std::string Method;
    /// The path without the query.
    std::string Path;
    /// Header names as sent; compare them with Header().
    std::vector<std::pair<std::string, std::string>> Headers;
    std::string Body;
    /// Why the request could not be read whole, as the status to answer: 413 for a body over
    /// MaxHttpBodyBytes, 400 for one that did not arrive as announced (or a POST without Content-Length);
    /// 0 when it was read.
    int Unread = 0;

    /// The first header of that name (letter case ignored), or none.
    const std::string* Header(std::string_view name) const;
};

struct THttpResponse {
    int Status = 200;
    std::string ContentType;
    std::string Body;
    std::vector<std::pair<std::string, std::string>> Headers;
};

class THttpServer {
public:
    using THandler = std::function<THttpResponse(const THttpRequest& request)>;

    /// `handler` is called from the server's threads, several at once.
    explicit THttpServer(THandler handler);
    ~THttpServer();
    THttpServer(const THttpServer&) = delete;
    THttpServer& operator=(const THttpServer&) = delete;

    /// Listens at `address` (IPv4, dotted decimal) and `port` (0: any free port) and starts serving.
    /// Throws std::runtime_error with a readable message when the address does not parse or the port
    /// cannot be opened.
    void Start(const std::string& address, std::uint16_t port);
    /// Stops listening, ends the open connections and waits for the requests being answered.
    void Stop();
    bool Active() const;
    /// The port listened on (useful after Start with 0); 0 when not listening.
    std::uint16_t Port() const;

private:
    struct TState;
    std::unique_ptr<TState> State;
};

} // namespace core
