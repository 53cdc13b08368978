#pragma once

#include <glib.h>

#include <functional>

#include "platform/GLibHandles.h"
#include "platform/MainQueue.h"

namespace wendlow {

// The main queue on the default GLib main context: one thread-safe FIFO drained by one
// GSource, so work runs in posting order, also inside nested main loops (modal dialogs).
// Timers are GLib timeouts, which run on the monotonic clock.
//
// Everything that may post (pipes, processes, HTTP tasks, timers) must be gone before this is.
class GMainQueue final : public MainQueue {
public:
    GMainQueue();
    ~GMainQueue() override;
    GMainQueue(const GMainQueue&) = delete;
    GMainQueue& operator=(const GMainQueue&) = delete;

    void post(std::function<void()> work) override;
    void after(double seconds, std::function<void()> work) override;

private:
    GLibPtr<GSource> source_;
};

}  // namespace wendlow
