#pragma once
// Police mode's request handler: any request reads the card on the reader and answers with it.
#include "core/MessageHandlerUnit.h"

namespace police {

class TBasePolice;
class TGuest;

class TPoliceMessageHandler : public core::TMessageHandler {
public:
    /// `Device` may be null: an empty reader slot reads nothing.
    TPoliceMessageHandler(core::TLogFile& Log, TBasePolice* Device) : Log(Log), Device(Device) {}

    /// Logs the request, reads the card once and answers "<PoliceResponse>" + the guest's fragment (if
    /// any) + "</PoliceResponse>", logged before it is sent.
    core::TReply HandleMessage(const std::string& Request) override;

private:
    core::TLogFile& Log;
    TBasePolice* const Device;
};

} // namespace police
