#include "police/PoliceMessageHandlerUnit.h"

#include "core/FramingUnit.h"
#include "core/LogFileUnit.h"
#include "core/TextCodecUnit.h"
#include "police/BasePoliceUnit.h"

namespace police {

void TPoliceMessageHandler::HandleMessage(core::TConnection& Thread, const std::u16string& Request) {
    // The request's content plays no part: every request reads the card once.
    core::LogRequest(Request);
    std::unique_ptr<TGuest> guest = PoliceDevice ? PoliceDevice->ReadCard() : nullptr;
    SendResponse(Thread, guest.get());
}

void TPoliceMessageHandler::SendResponse(core::TConnection& Thread, const TGuest* Guest) {
    std::string reply = "<PoliceResponse>";
    if (Guest)
        reply += GuestToXml(*Guest);
    reply += "</PoliceResponse>";
    // Logged before sending, so the entry is there also when the client has gone.
    core::Log(core::Ansi(u"返回结果: \r\n") + reply);
    core::SendReply(Thread, reply);
}

} // namespace police
