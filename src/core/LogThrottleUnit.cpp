/*
 * Decides for each key whether a repeated log entry may be written, keeping in Passed the time
 * each key last passed.
 */
#include "core/LogThrottleUnit.h"

#include <iterator>

namespace core {

bool TLogThrottle::Pass(const std::string& key, TClock::time_point now) {
    auto found = Passed.find(key);
    if (found != Passed.end()) {
        if (now - found->second < Interval)
            return false;
        found->second = now;
        return true;
    }
    // At the cap, keys whose interval has run out are dropped first to make room.
    if (Passed.size() >= MaxKeys)
        for (auto it = Passed.begin(); it != Passed.end();)
            it = now - it->second >= Interval ? Passed.erase(it) : std::next(it);
    if (Passed.size() >= MaxKeys)
        return false;
    Passed.emplace(key, now);
    return true;
}

} // namespace core
