#include "app/InterfaceModeUnit.h"
#include "doorlock/DoorlockMessageHandlerUnit.h"

namespace app {

std::unique_ptr<core::TMessageHandler> CreateMessageHandler(std::int32_t mode, void* memo) {
    (void)memo;
    switch (mode) {
    case DoorlockMode:
        return std::make_unique<doorlock::TDoorlockMessageHandler>(memo);
    default:
        return nullptr;
    }
}

} // namespace app
