#include "app/InterfaceModeUnit.h"
#include "member/MemberMessageHandlerUnit.h"
#include "police/PoliceMessageHandlerUnit.h"

namespace app {

std::unique_ptr<core::TMessageHandler> CreateMessageHandler(std::int32_t mode, void* memo) {
    (void)memo;
    switch (mode) {
    case PoliceMode:
        return std::make_unique<police::TPoliceMessageHandler>(memo);
    case MemberMode:
        return std::make_unique<member::TMemberMessageHandler>(memo);
    default:
        return nullptr;
    }
}

} // namespace app
