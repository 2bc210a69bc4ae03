#include "modes/police/PoliceMessageHandlerUnit.h"

#include "core/LogFileUnit.h"
#include "core/TextCodecUnit.h"
#include "modes/police/BasePoliceUnit.h"

namespace police {

core::TReply TPoliceMessageHandler::HandleMessage(const std::string& Request) {
    // The request's content plays no part: every request reads the card once.
    core::LogRequest(Log, Request);
    std::unique_ptr<TGuest> guest = Device ? Device->ReadCard() : nullptr;
    std::string reply = "<PoliceResponse>";
    if (guest)
        reply += GuestToXml(*guest);
    reply += "</PoliceResponse>";
    // Logged before sending, so the entry is there also when the client has gone. Masking touches
    // only the entry: the hotel system gets the full record.
    Log.Write(core::Ansi(u"返回结果: \r\n") + Log.LoggedXml(reply));
    return reply;
}

} // namespace police
