#pragma once
// Requests as functions of their text: a handler takes the request (code page 936, decoded once by
// the worker) and returns the reply to send, or none. Front ends (the TCP listener) send what it
// returns; an exception ends the exchange without a reply.
#include "core/XmlDocumentUnit.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace core {

class TLogFile;

using TReply = std::optional<std::string>;
/// What a front end calls for each request; called from many workers at once.
using TRequestHandler = std::function<TReply(const std::string& request)>;

/// A mode's request handler. One object serves every connection, so it keeps no per-request state.
class TMessageHandler {
public:
    TMessageHandler() = default;
    TMessageHandler(const TMessageHandler&) = delete;
    TMessageHandler& operator=(const TMessageHandler&) = delete;
    virtual ~TMessageHandler() = default;
    virtual TReply HandleMessage(const std::string& Request) = 0;
};

/// Writes the request entry every handler starts with: "收到消息: ", CR LF, the request (its personal
/// elements masked when the log is told to).
void LogRequest(TLogFile& log, const std::string& request);

/// Parses a request document and runs the operation named by the root's "type" attribute (blanks
/// around it ignored, letter case counts). An unknown type runs nothing and gives no reply.
class TDispatcher {
public:
    using TOperation = std::function<TReply(const TXmlNode& root)>;

    TDispatcher& On(std::string type, TOperation operation);
    /// Runs once the type is known, before the operation (also for an unknown type).
    TDispatcher& BeforeEach(std::function<void()> hook);
    /// Runs after the operation has returned (also for an unknown type), not after an error.
    TDispatcher& AfterEach(std::function<void()> hook);

    /// Throws EXmlError when the text is no document or has no root element; an operation's own
    /// errors pass through.
    TReply Dispatch(std::string_view request) const;

private:
    std::map<std::string, TOperation, std::less<>> Operations;
    std::function<void()> Before, After;
};

} // namespace core
