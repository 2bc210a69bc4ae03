// The simulated encoder as a driver library: what `--device PATH` loads to try the loader, and the
// model of a driver built against include/tolvane/device_driver.h.
#include "modes/doorlock/DoorlockSimulatorUnit.h"

extern "C" TOLVANE_DRIVER_EXPORT const tolvane_doorlock_driver*
tolvane_doorlock_driver_get(uint32_t server_abi) {
    return server_abi == TOLVANE_DRIVER_ABI ? &doorlock::DoorlockSimulatorDriver() : nullptr;
}
