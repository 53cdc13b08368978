#pragma once

#include <functional>

#include "Application.h"

namespace wendlow {

// The termination protocol of the application object, free of any toolkit:
// terminate() asks the delegate; "now" ends at once, "later" waits for the reply.
// Ending means will-terminate, then the end of the event loop, exactly once.
class TerminationProtocol {
public:
    explicit TerminationProtocol(std::function<void()> endEventLoop) : endEventLoop_(std::move(endEventLoop)) {}

    void setDelegate(ApplicationDelegate* delegate) { delegate_ = delegate; }

    void terminate() {
        if (ended_) return;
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
};

}  // namespace wendlow
