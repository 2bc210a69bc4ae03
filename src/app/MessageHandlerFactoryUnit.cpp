#include "app/InterfaceModeUnit.h"

namespace app {

std::unique_ptr<core::TMessageHandler> CreateMessageHandler(std::int32_t mode, void* memo) {
    (void)memo;
    switch (mode) {
    default:
        return nullptr;
    }
}

} // namespace app
