#pragma once

#include <deque>
#include <functional>
#include <map>

#include "platform/MainQueue.h"

namespace wendlow {

// A main queue that runs only when pumped, with a virtual monotonic clock.
class FakeMainQueue final : public MainQueue {
public:
    void post(std::function<void()> work) override { posted_.push_back(std::move(work)); }
    void after(double seconds, std::function<void()> work) override {
        timers_.emplace(Timer{now_ + seconds, nextTimer_++}, std::move(work));
    }

    // Runs posted work, including work posted meanwhile, until none is left.
    void runUntilIdle() {
        while (!posted_.empty()) {
            auto work = std::move(posted_.front());
            posted_.pop_front();
            work();
        }
    }

    // Moves the clock forward, firing due timers in order, each followed by the posted work.
    void advance(double seconds) {
        double until = now_ + seconds;
        runUntilIdle();
        while (!timers_.empty() && timers_.begin()->first.due <= until + 1e-9) {
            auto node = timers_.extract(timers_.begin());
            now_ = node.key().due;
            node.mapped()();
            runUntilIdle();
        }
        now_ = until;
    }

    double now() const { return now_; }
    std::size_t pendingTimers() const { return timers_.size(); }
    std::size_t pendingWork() const { return posted_.size(); }

    // Due times of the timers not yet fired, relative to now.
    std::vector<double> timerDelays() const {
        std::vector<double> delays;
        for (const auto& [timer, work] : timers_) delays.push_back(timer.due - now_);
        return delays;
    }

private:
    struct Timer {
        double due;
        unsigned long order;
        bool operator<(const Timer& other) const { return due != other.due ? due < other.due : order < other.order; }
    };
    std::deque<std::function<void()>> posted_;
    std::map<Timer, std::function<void()>> timers_;
    double now_ = 0;
    unsigned long nextTimer_ = 0;
};

}  // namespace wendlow
