#pragma once
// The simulated member card device: answers from [Member] of DeviceSimulator.ini (re-read at every
// call) and traces every call as one line of DeviceSimulator.log, both in its directory.
#include "core/ExecutableDirectoryUnit.h"
#include "core/IniFileUnit.h"
#include "modes/member/BaseMemberUnit.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace member {

class TMemberSimulator : public TBaseMember {
public:
    /// `Directory` with its trailing separator.
    explicit TMemberSimulator(std::string Directory = core::ExecutableDirectory());

    void Configure() override;
    void OpenPort() override;
    void ClosePort() override;
    void Beep() override;
    /// Returns Result.
    bool WriteCard(const std::string& CardNo, const std::string& Extra1, const std::string& Extra2,
                   const std::string& Extra3, std::int32_t CardType) override;
    /// Returns Result; sets each text whose key is present, also when Result is 0.
    bool ReadCard(bool Flag, std::string& CardNo, std::string& Password, std::string& ExpireDate,
                  std::string& GuestName, std::string& Score, std::int32_t CardType) override;

    const std::string Directory;

private:
    /// DeviceSimulator.ini as it is at this call.
    core::TIniFile Settings() const;
    void Trace(const std::vector<std::string>& fields) const;

    /// Calls into one device never overlap.
    std::mutex Lock;
};

} // namespace member
