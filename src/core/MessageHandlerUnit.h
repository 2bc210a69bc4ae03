#pragma once
#include "core/FramingUnit.h"

#include <string>

namespace core {

/// A mode's request handler: created for one connection, given its one decoded request, destroyed
/// afterwards. It writes its reply itself through the connection (SendReply). An exception ends the
/// exchange without a reply.
class TMessageHandler {
public:
    virtual ~TMessageHandler() = default;
    virtual void HandleMessage(TConnection& Thread, const std::u16string& Request) = 0;
};

/// Writes the request entry every handler starts with ("收到消息: ", CR LF, the request) and returns
/// the request as code page 936 text.
std::string LogRequest(const std::u16string& request);

} // namespace core
