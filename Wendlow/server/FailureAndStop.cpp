// Every failure and every stop: keep the first message, cover the page, stop the server
// (SIGTERM, SIGKILL after the grace period) and end only once it has gone.
#include "app/WendlowApp.h"

namespace wendlow {
namespace {

constexpr double kStopGraceSeconds = 2.0;
constexpr double kStopNoticeDelaySeconds = 5.0;
// On the overlay while the server stops, and the reason the session is asked to wait.
constexpr const char* kStoppingText = "正在停止本地服务，请稍候…";

}  // namespace

double WendlowApp::stopGracePeriod() const { return duration("WENDLOW_TEST_STOP_GRACE_SECONDS", kStopGraceSeconds); }

void WendlowApp::fail(const std::string& message, const std::string& cause) {
    if (stopping) return;
    failed = true;
    stopping = true;
    stopMessage = message;
    // A stop that a quit begins is no failure. The line comes at once, not after the stop:
    // it is as true while the server stops, and a quit meanwhile must not lose it.
    if (!quitPending) {
        failureReported = true;
        platform.diagnostics.report(withoutSecret(cause.empty() ? message : cause, startupNonce));
    }

    if (readinessTask) readinessTask->cancel();
    platform.fileManager.cancelReveals();  // the page hears nothing more
    if (webView) webView->setHidden(true);
    if (startupOverlay) startupOverlay->setHidden(false);
    if (window) window->makeFirstResponderNone();
    // A file panel of the page goes with the page, answered as cancelled, and so does every
    // window the web engine opened for it: nothing may hold the window while the server
    // stops, and the alert must not appear behind a panel.
    if (webView) webView->closePageWindows();
    if (window) window->cancelSheets();
    // The page's downloads go too, and what they wrote with them; nothing waits for them.
    cancelDownloads();
    showStartup(kStoppingText);

    if (server && server->isRunning()) {
        std::shared_ptr<ChildProcess> process = server;
        process->terminate();
        process->waitForExitInBackground([weak = weak_from_this()] {
            if (auto self = weak.lock()) self->finishStop();
        });
        double grace = stopGracePeriod();
        platform.mainQueue.after(grace, [weak = weak_from_this(), process] {
            auto self = weak.lock();
            if (!self) return;
            if (self->stopping && !self->stopFinished && process->isRunning()) process->kill();
        });
        platform.mainQueue.after(grace + kStopNoticeDelaySeconds, [weak = weak_from_this()] {
            auto self = weak.lock();
            if (!self) return;
            if (self->stopping && !self->stopFinished) self->showStartup("无法确认本地服务已停止，请暂勿重新打开。");
        });
        // A session that ends now would cut the stop short: logout waits until the
        // application has ended.
        platform.application.inhibitSessionEnd(kStoppingText);
        return;
    }
    finishStop();
}

void WendlowApp::finishStop() {
    if (!stopping) return;
    if (stopFinished) return;
    if (server && server->isRunning()) return;
    stopFinished = true;

    if (quitPending) {
        // Posted, never given from here: it must follow the answer that deferred the quit.
        platform.mainQueue.post([weak = weak_from_this()] {
            if (auto self = weak.lock()) self->platform.application.replyToApplicationShouldTerminate(true);
        });
        return;
    }
    platform.application.runModalAlert({"TESKAR DUDIV 无法启动", stopMessage});
    platform.application.terminate();
}

void WendlowApp::serverDidTerminate() {
    if (stopping) return finishStop();
    // What the server said is its own and shown nowhere, unless asked for.
    std::string how =
        processEndText(server ? server->termination() : std::nullopt) + "; wendlow --server-output shows what it said";
    if (!endpoint) {
        const char* when = checkingEndpoint ? "during its readiness check" : "before it announced its address";
        return fail("本地服务未能启动，请检查音效库后重新打开。", std::string("the server ended ") + when + ": " + how);
    }
    fail("本地服务已停止，请重新打开并检查音效库。", "the server ended while its page was shown: " + how);
}

}  // namespace wendlow
