/*
 * Picks the request handler class for an interface mode; each gets the memo pointer, and any mode
 * but 1, 2 or 3 yields a null handler.
 */
#include "app/InterfaceModeUnit.h"
#include "doorlock/DoorlockMessageHandlerUnit.h"
#include "member/MemberMessageHandlerUnit.h"
#include "police/PoliceMessageHandlerUnit.h"

namespace app {

std::unique_ptr<core::TMessageHandler> CreateMessageHandler(std::int32_t mode, void* memo) {
    switch (mode) {
    case DoorlockMode:
        return std::make_unique<doorlock::TDoorlockMessageHandler>(memo);
    case PoliceMode:
        return std::make_unique<police::TPoliceMessageHandler>(memo);
    case MemberMode:
        return std::make_unique<member::TMemberMessageHandler>(memo);
    default:
        return nullptr;
    }
}

} // namespace app
