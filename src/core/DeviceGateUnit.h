#pragma once
// One device, one call at a time: a caller that cannot get the device within the wait is told the
// device is busy instead of queueing behind a call that may never end (an encoder waiting for a card).
#include "core/TimedMutexUnit.h"
#include <chrono>

#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>

namespace core {

/// The device is busy; what() is the log entry: "设备忙: " + the operation (code page 936).
class EDeviceBusy : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TDeviceGate {
public:
    /// `waitSeconds` 0 (or less) waits as long as it takes.
    explicit TDeviceGate(int waitSeconds) : WaitSeconds(waitSeconds) {}

    /// Holds the device until the lock goes; throws EDeviceBusy naming `operation` when the wait ends
    /// first.
    std::unique_lock<TTimedMutex> Enter(std::string_view operation);
    /// Holds the device, waiting as long as it takes (closing it at the end of the run).
    std::unique_lock<TTimedMutex> EnterWhenFree() { return std::unique_lock(Lock); }

private:
    const int WaitSeconds;
    TTimedMutex Lock;
};

} // namespace core
