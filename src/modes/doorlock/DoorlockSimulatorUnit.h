#pragma once
// The simulated card encoder, a driver like any other: it answers from [Doorlock] of
// DeviceSimulator.ini in its settings folder (read at every call) and traces every call as one line
// of DeviceSimulator.log there.
#include "core/TextCodecUnit.h"
#include "modes/doorlock/DoorlockDriverUnit.h"
#include "tolvane/device_driver.h"

#include <string>

namespace doorlock {

/// The simulator's driver table, built into the program and into the simulator driver library.
const tolvane_doorlock_driver& DoorlockSimulatorDriver();

/// The built-in simulated encoder: the simulator driver opened on `Directory` (with its trailing
/// separator).
class TDoorlockSimulator : public TDriverDoorlock {
public:
    explicit TDoorlockSimulator(const std::string& Directory, int WaitSeconds = 0)
        : TDriverDoorlock(nullptr, DoorlockSimulatorDriver(),
                          DoorlockSimulatorDriver().open(core::PathToUtf8(Directory).c_str()), nullptr,
                          WaitSeconds) {}
};

} // namespace doorlock
