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

} // namespace core
