#pragma once

#include <functional>

#include "platform/MainQueue.h"

namespace wendlow {

// The main queue on the default GLib main context, made of GLib's own sources: each posted
// item is an idle source and each timer a timeout, all at the default priority. GLib
// dispatches the ready sources of one priority in the order they were attached, so work runs
// in posting order, also inside nested main loops (modal dialogs), where the items behind the
// one that started the loop are sources of their own and still ready. The queue keeps no list
// and takes no lock of its own: the main context holds the items, under its lock.
// Timeouts run on the monotonic clock.
class GMainQueue final : public MainQueue {
public:
    GMainQueue() = default;
    GMainQueue(const GMainQueue&) = delete;
    GMainQueue& operator=(const GMainQueue&) = delete;

    void post(std::function<void()> work) override;
    void after(double seconds, std::function<void()> work) override;
};

}  // namespace wendlow
