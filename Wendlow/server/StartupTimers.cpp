// The two startup timers: a notice when preparation takes long, and the deadline.
#include <algorithm>
#include <cstdio>

#include "app/WendlowApp.h"

namespace wendlow {

void WendlowApp::scheduleStartupTimers() {
    double warning = duration("WENDLOW_TEST_WARNING_SECONDS", 20.0);
    double deadline = std::max(warning + 0.1, duration("WENDLOW_TEST_DEADLINE_SECONDS", 120.0));
    // The timers run from the launch, which comes before the window is built: one that comes
    // due before the overlay exists takes effect once the launch sequence has ended.
    platform.mainQueue.after(warning, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->whenLaunched([self = self.get()] { self->startupWarningDue(); });
    });
    platform.mainQueue.after(deadline, [weak = weak_from_this(), deadline] {
        if (auto self = weak.lock())
            self->whenLaunched([self = self.get(), deadline] { self->startupDeadlineDue(deadline); });
    });
}

void WendlowApp::startupWarningDue() {
    if (!endpoint && !failed) showStartup("准备时间较长，请稍候…");
}

void WendlowApp::startupDeadlineDue(double deadlineSeconds) {
    if (endpoint || failed) return;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%g", deadlineSeconds);
    const char* stage =
        checkingEndpoint ? "its readiness check had not been answered" : "it had not announced its address";
    fail("本地服务未能在预期时间内就绪，请重新打开并检查音效库。",
         std::string("the server was not ready by the startup deadline of ") + seconds + " s: " + stage);
}

}  // namespace wendlow
