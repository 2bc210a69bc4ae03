/*
 * Frames a connection as one request ended by a 0x00 byte and at most one reply: ReadRequest
 * gathers bytes across reads up to the limit, RequestText decodes them for the handler, and
 * SendReply encodes and writes the answer, dropping any failure.
 */
#include "core/FramingUnit.h"

#include "core/TextCodecUnit.h"

#include <cstring>

namespace core {

std::optional<std::string> ReadRequest(TConnection& connection) {
    std::string pending;
    char buffer[4096];
    try {
        for (;;) {
            std::size_t got = connection.ReadSome(buffer, sizeof buffer);
            if (got == 0)
                return std::nullopt;
            const char* terminator = static_cast<const char*>(std::memchr(buffer, 0, got));
            // Bytes after the terminator in the same read are discarded.
            std::size_t take = terminator ? static_cast<std::size_t>(terminator - buffer) : got;
            // Checked before appending, so 16000 bytes pending plus 500 more refuses the request.
            if (pending.size() + take > MaxRequestBytes)
                return std::nullopt;
            pending.append(buffer, take);
            if (terminator)
                return pending;
        }
    } catch (...) {
        // A connection error thrown by ReadSome ends the read as a close does.
        return std::nullopt;
    }
}

std::string RequestText(std::string_view bytes) {
    // Cutting at the first 0x00 again lets bytes from any source be handled like ReadRequest's
    // output.
    return Utf16ToAnsi(DecodeRequest(bytes.substr(0, bytes.find('\0'))));
}

void SendReply(TConnection& connection, std::string_view ansiText) noexcept {
    try {
        connection.Write(EncodeReply(ansiText));
    } catch (...) {
        // The client has gone or the connection failed: the reply is dropped on purpose.
    }
}

} // namespace core
