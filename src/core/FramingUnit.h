#pragma once
// One request per connection: the bytes before the first 0x00 (at most 16384); at most one reply.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace core {

constexpr std::size_t MaxRequestBytes = 16384;

/// A connection as the framing sees it. The listener's socket implements it;
/// tests may give their own.
class TConnection {
public:
    virtual ~TConnection() = default;
    /// Reads what has arrived, blocking until something has; 0 when the peer has closed.
    /// Throws on a connection error.
    virtual std::size_t ReadSome(char* buffer, std::size_t size) = 0;
    /// Writes every byte in one operation; throws on a connection error.
    virtual void Write(std::string_view bytes) = 0;
};

/// Reads one request: the bytes before the first 0x00 byte. Empty when the request is refused
/// (more than MaxRequestBytes before the terminator) or the connection ends or fails before it.
std::optional<std::string> ReadRequest(TConnection& connection);

/// A request's bytes as the handler takes them: those before the first 0x00, decoded (see DecodeRequest)
/// to code page 936. Every front end reads its requests so.
std::string RequestText(std::string_view bytes);

/// Sends a code page 936 reply as UTF-8 plus one 0x00 byte, in one write. Write errors are dropped.
void SendReply(TConnection& connection, std::string_view ansiText) noexcept;

} // namespace core
