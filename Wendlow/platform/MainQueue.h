#pragma once

#include <functional>

namespace wendlow {

// The main thread's work queue. Posted work runs on the main thread, one item at a time,
// in posting order. Timers are one-shot, on the monotonic clock, and cannot be cancelled:
// whoever schedules one tests its own flags when it fires.
class MainQueue {
public:
    virtual ~MainQueue() = default;

    // Safe from any thread.
    virtual void post(std::function<void()> work) = 0;

    // Main thread only. Runs `work` on the main thread `seconds` from now.
    virtual void after(double seconds, std::function<void()> work) = 0;
};

}  // namespace wendlow
