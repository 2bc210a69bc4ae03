#pragma once
// A mutex with a bounded wait, built on a plain mutex and a condition variable: the standard timed
// mutex's timed wait goes through a system call that thread checkers do not follow, which makes every
// later unlock look wrong to them.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace core {

/// Lockable and timed-lockable, for std::unique_lock.
class TTimedMutex {
public:
    void lock() {
        std::unique_lock guard(State);
        Freed.wait(guard, [this] { return !Held; });
        Held = true;
    }
    bool try_lock() {
        std::lock_guard guard(State);
        if (Held)
            return false;
        Held = true;
        return true;
    }
    template <class Rep, class Period> bool try_lock_for(const std::chrono::duration<Rep, Period>& wait) {
        std::unique_lock guard(State);
        if (!Freed.wait_for(guard, wait, [this] { return !Held; }))
            return false;
        Held = true;
        return true;
    }
    void unlock() {
        {
            std::lock_guard guard(State);
            Held = false;
        }
        Freed.notify_one();
    }

private:
    std::mutex State;
    std::condition_variable Freed;
    bool Held = false;
};

} // namespace core
