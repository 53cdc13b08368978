#pragma once

#include <functional>
#include <utility>

#include "Application.h"

namespace wendlow {

// The termination protocol of the application object, free of any toolkit:
// terminate() asks the delegate; "now" ends at once, "later" waits for the reply.
// Ending means will-terminate, then the end of the event loop, exactly once.
//
// While the application runs towards its launch, a request (a termination signal that came
// early) waits for the launch to have run, so that the delegate answers it with its window
// up; it is made right after the launch. Without a launch to come (no display), the
// application terminates at once, and that answers a request that waited.
class TerminationProtocol {
public:
    explicit TerminationProtocol(std::function<void()> endEventLoop) : endEventLoop_(std::move(endEventLoop)) {}

    void setDelegate(ApplicationDelegate* delegate) { delegate_ = delegate; }

    // From now until runLaunch or terminateWithoutLaunch, requests wait.
    void holdUntilLaunch() { holding_ = true; }

    // Runs the launch (the delegate's didFinishLaunching); a request made during it is made
    // at once, one that waited is made once it has returned.
    void runLaunch(const std::function<void()>& launch) {
        holding_ = false;
        launch();
        if (std::exchange(heldRequest_, false)) terminate();
    }

    void terminateWithoutLaunch() {
        holding_ = false;
        heldRequest_ = false;
        terminate();
    }

    void terminate() {
        if (ended_) return;
        if (holding_) {
            heldRequest_ = true;
            return;
        }
        TerminateReply reply = delegate_ ? delegate_->applicationShouldTerminate() : TerminateReply::Now;
        if (reply == TerminateReply::Now) {
            end();
        } else if (reply == TerminateReply::Later) {
            deferred_ = true;
        }
    }

    void reply(bool shouldTerminate) {
        if (ended_ || !deferred_) return;
        deferred_ = false;
        if (shouldTerminate) end();
    }

    bool deferred() const { return deferred_; }
    bool ended() const { return ended_; }

private:
    void end() {
        ended_ = true;
        if (delegate_) delegate_->applicationWillTerminate();
        endEventLoop_();
    }

    std::function<void()> endEventLoop_;
    ApplicationDelegate* delegate_ = nullptr;
    bool deferred_ = false;
    bool ended_ = false;
    bool holding_ = false;
    bool heldRequest_ = false;
};

}  // namespace wendlow
