// The two startup timers: a notice when preparation takes long, and the deadline.
#include <algorithm>

#include "app/WendlowApp.h"

namespace wendlow {

void WendlowApp::scheduleStartupTimers() {
    double warning = duration("WENDLOW_TEST_WARNING_SECONDS", 20.0);
    double deadline = std::max(warning + 0.1, duration("WENDLOW_TEST_DEADLINE_SECONDS", 120.0));
    platform.mainQueue.after(warning, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->startupWarningDue();
    });
    platform.mainQueue.after(deadline, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->startupDeadlineDue();
    });
}

void WendlowApp::startupWarningDue() {
    if (!endpoint && !failed) showStartup("准备时间较长，请稍候…");
}

void WendlowApp::startupDeadlineDue() {
    if (!endpoint && !failed) fail("本地服务未能在预期时间内就绪，请重新打开并检查音效库。");
}

}  // namespace wendlow
