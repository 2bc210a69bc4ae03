#pragma once
// Police mode's request handler: any request reads the card on the reader and answers with it.
#include "core/MessageHandlerUnit.h"

namespace police {

class TGuest;

class TPoliceMessageHandler : public core::TMessageHandler {
public:
    /// `Memo` is the main window's memo; held only, never used.
    explicit TPoliceMessageHandler(void* Memo) : Memo(Memo) {}

    /// Logs the request, reads the card through PoliceDevice (an empty slot reads nothing) and replies.
    void HandleMessage(core::TConnection& Thread, const std::u16string& Request) override;

private:
    /// Builds, logs and sends "<PoliceResponse>" + the guest's fragment (if any) + "</PoliceResponse>".
    void SendResponse(core::TConnection& Thread, const TGuest* Guest);

    [[maybe_unused]] void* Memo;
};

} // namespace police
