#pragma once
// The one fake ID-card reader of the tests.
#include "modes/police/BasePoliceUnit.h"

#include <atomic>
#include <optional>

namespace core {
class TLogFile;
}

namespace testsupport {

/// Hands out a copy of Card at each read (null without one, after logging "reader failure" to Log
/// when set) and counts the calls.
class TFakeReader : public police::TBasePolice {
public:
    void Configure() override { ++Configures; }
    std::unique_ptr<police::TGuest> ReadCard() override;

    std::optional<police::TGuest> Card;
    core::TLogFile* Log = nullptr;
    std::atomic<int> Reads{0};
    int Configures = 0;
};

} // namespace testsupport
