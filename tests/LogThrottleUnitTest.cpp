// One log entry per key and minute.
#include "core/LogThrottleUnit.h"

#include <gtest/gtest.h>

using namespace core;
using std::chrono::seconds;

// A key passes once 60 seconds have gone by since it last passed: "a" passes at 0, 60 and 120 but
// not at 59 or 119, and "b", which passed at 30, is held at 60 and passes at 90.
TEST(LogThrottle, OneEntryPerKeyAndMinute) {
    struct Step {
        const char* Key;
        int At; // seconds from the start
        bool Passes;
    } steps[] = {
        {"a", 0, true},   {"a", 0, false},  {"b", 30, true},   {"a", 59, false},
        {"a", 60, true},  {"b", 60, false}, {"b", 90, true},   {"a", 119, false},
        {"a", 120, true}, {"a", 500, true}, {"a", 500, false},
    };
    TLogThrottle throttle;
    const TLogThrottle::TClock::time_point start{};
    for (const Step& step : steps)
        EXPECT_EQ(throttle.Pass(step.Key, start + seconds(step.At)), step.Passes)
            << step.Key << " " << step.At;
}

TEST(LogThrottle, KeepsAtMostMaxKeysAndMakesRoomAsTheyExpire) {
    TLogThrottle throttle;
    const TLogThrottle::TClock::time_point start{};
    for (std::size_t k = 0; k < TLogThrottle::MaxKeys; ++k)
        ASSERT_TRUE(throttle.Pass(std::to_string(k), start));
    // With MaxKeys keys held, a new key is refused, and so is a held key still inside its minute.
    EXPECT_FALSE(throttle.Pass("one too many", start + seconds(1)));
    EXPECT_FALSE(throttle.Pass("0", start + seconds(1)));
    // A minute on, the old keys make room and pass again.
    EXPECT_TRUE(throttle.Pass("one too many", start + seconds(60)));
    EXPECT_TRUE(throttle.Pass("0", start + seconds(60)));
}
