/*
 * Lets one call use the device at a time: Enter returns the held lock, or throws EDeviceBusy when
 * the timed wait runs out first.
 */
#include "core/DeviceGateUnit.h"

#include "core/TextCodecUnit.h"

namespace core {

std::unique_lock<TTimedMutex> TDeviceGate::Enter(std::string_view operation) {
    // The lock starts unheld so that the wait setting can choose between waiting as long as it
    // takes and waiting a bounded time.
    std::unique_lock lock(Lock, std::defer_lock);
    if (WaitSeconds <= 0)
        lock.lock();
    else if (!lock.try_lock_for(std::chrono::seconds(WaitSeconds)))
        throw EDeviceBusy(Ansi(u"设备忙: ") + std::string(operation));
    return lock;
}

} // namespace core
