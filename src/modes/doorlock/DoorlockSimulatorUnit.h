#pragma once
// The simulated card encoder: answers from [Doorlock] of DeviceSimulator.ini (re-read at every call)
// and traces every call as one line of DeviceSimulator.log, both in its directory.
#include "core/ExecutableDirectoryUnit.h"
#include "modes/doorlock/BaseDoorlockUnit.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace doorlock {

class TDoorlockSimulator : public TBaseDoorlock {
public:
    /// `Directory` with its trailing separator.
    explicit TDoorlockSimulator(std::string Directory = core::ExecutableDirectory());

    void Configure() override;
    bool OpenPort() override;
    bool Beep() override;
    bool ClosePort() override;
    /// Returns Result and sets CardNo from the settings, also when Result is 0.
    bool WriteCard(const TCardOrder& Order, std::int64_t& CardNo) override;
    bool ReadCard(std::int64_t& CardNo) override;
    bool EraseCard() override;

    const std::string Directory;

private:
    struct TSettings {
        bool Result = true;
        std::int64_t CardNo = 1;
    };
    TSettings ReadSettings() const;
    void Trace(const std::vector<std::string>& fields) const;

    /// Calls into one device never overlap.
    std::mutex Lock;
};

} // namespace doorlock
