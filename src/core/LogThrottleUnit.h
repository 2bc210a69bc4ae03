#pragma once
// One log entry per key and interval, so that an event that repeats (a client retrying, no thread to
// be had) writes one entry a minute instead of one per connection.
#include <chrono>
#include <cstddef>
#include <string>
#include <unordered_map>

namespace core {

/// Not synchronised: one thread owns it.
class TLogThrottle {
public:
    using TClock = std::chrono::steady_clock;
    static constexpr std::size_t MaxKeys = 4096;

    explicit TLogThrottle(TClock::duration interval = std::chrono::minutes(1)) : Interval(interval) {}

    /// True when no entry for `key` passed within the interval before `now`; the entry then counts as
    /// passed. While MaxKeys keys are still within their interval, a new key passes nothing.
    bool Pass(const std::string& key, TClock::time_point now);

private:
    TClock::duration Interval;
    std::unordered_map<std::string, TClock::time_point> Passed;
};

} // namespace core
