#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Application.h"
#include "platform/TerminationProtocol.h"
#include "platform/fake/FakeMainQueue.h"

namespace wendlow {

// The application object without a toolkit: the real termination protocol, a loop that
// "runs" until it is ended, alerts that are recorded and dismissed by the test's hook.
// run() does what the real one does before its loop runs: willFinishLaunching, then the
// launch posted to the main queue, behind whatever was posted meanwhile (the server's first
// output), which the loop runs first; a termination request meanwhile waits for the launch.
class FakeApplication final : public Application {
public:
    explicit FakeApplication(FakeMainQueue& mainQueue) : mainQueue_(mainQueue), termination_([this] { ++loopEnds; }) {}

    void setDelegate(ApplicationDelegate* value) override {
        delegate = value;
        termination_.setDelegate(value);
    }
    void setActivationPolicyRegular() override { regular = true; }
    void setMainMenu(const MainMenu& menu) override { mainMenu = menu; }
    void activateIgnoringOtherApps() override { ++activations; }
    void run() override {
        termination_.holdUntilLaunch();
        delegate->applicationWillFinishLaunching();
        if (toolkitFails) {
            ++terminateRequests;
            termination_.terminateWithoutLaunch();
            return;
        }
        mainQueue_.post([this] { termination_.runLaunch([this] { delegate->applicationDidFinishLaunching(); }); });
    }
    void terminate() override {
        ++terminateRequests;
        termination_.terminate();
    }
    void replyToApplicationShouldTerminate(bool shouldTerminate) override {
        replies.push_back(shouldTerminate);
        termination_.reply(shouldTerminate);
    }
    bool hasModalWindow() const override { return modal; }
    void runModalAlert(const Alert& alert) override {
        alerts.push_back(alert);
        modal = true;
        if (whileAlertIsUp) whileAlertIsUp();
        modal = false;
    }

    void inhibitSessionEnd(const std::string& reason) override {
        if (!ended()) sessionEndInhibitions.push_back(reason);
    }

    bool ended() const { return termination_.ended(); }
    bool deferred() const { return termination_.deferred(); }

    ApplicationDelegate* delegate = nullptr;
    bool regular = false;
    std::optional<MainMenu> mainMenu;
    int activations = 0;
    int terminateRequests = 0;
    int loopEnds = 0;
    std::vector<bool> replies;
    std::vector<Alert> alerts;
    std::vector<std::string> sessionEndInhibitions;  // the reasons, in order
    bool modal = false;
    bool toolkitFails = false;             // run() finds no display after willFinishLaunching
    std::function<void()> whileAlertIsUp;  // runs inside the alert's modal loop

private:
    FakeMainQueue& mainQueue_;
    TerminationProtocol termination_;
};

}  // namespace wendlow
