#pragma once
// The simulated member card device, a driver like any other: it answers from [Member] of
// DeviceSimulator.ini in its settings folder (read at every call) and traces every call as one line
// of DeviceSimulator.log there.
#include "core/TextCodecUnit.h"
#include "modes/member/MemberDriverUnit.h"
#include "tolvane/device_driver.h"

#include <string>

namespace member {

/// The simulator's driver table, built into the program and into the simulator driver library.
const tolvane_member_driver& MemberSimulatorDriver();

/// The built-in simulated device: the simulator driver opened on `Directory` (with its trailing
/// separator).
class TMemberSimulator : public TDriverMember {
public:
    explicit TMemberSimulator(const std::string& Directory, int WaitSeconds = 0)
        : TDriverMember(nullptr, MemberSimulatorDriver(),
                        MemberSimulatorDriver().open(core::PathToUtf8(Directory).c_str()), nullptr,
                        WaitSeconds) {}
};

} // namespace member
