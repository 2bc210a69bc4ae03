// The simulated member card device as a driver library: what `--device PATH` loads to try the loader.
#include "modes/member/MemberSimulatorUnit.h"

extern "C" TOLVANE_DRIVER_EXPORT const tolvane_member_driver* tolvane_member_driver_get(uint32_t server_abi) {
    return server_abi == TOLVANE_DRIVER_ABI ? &member::MemberSimulatorDriver() : nullptr;
}
