// Quitting: every route asks the application to terminate, and the answer waits for the
// server to end.
#include "app/WendlowApp.h"

namespace wendlow {

void WendlowApp::requestQuit() { platform.application.terminate(); }

bool WendlowApp::windowShouldClose() {
    platform.application.terminate();
    return false;
}

bool WendlowApp::applicationShouldTerminateAfterLastWindowClosed() { return true; }

TerminateReply WendlowApp::applicationShouldTerminate() {
    if (!server) return TerminateReply::Now;
    if (!server->isRunning()) return TerminateReply::Now;
    quitPending = true;
    if (!stopping) fail("本地服务已停止，请重新打开并检查音效库。");
    return TerminateReply::Later;
}

void WendlowApp::applicationWillTerminate() {
    keepWindowState();
    if (webView) {
        webView->removeScriptMessageHandler(std::string(scriptMessageHandlerName));
        webView->removeScriptMessageHandler(std::string(dragMessageHandlerName));
        webView->removeScriptMessageHandler(std::string(revealMessageHandlerName));
    }
    session()->invalidateAndCancel();
    if (output) output->clearReadabilityHandler();
}

}  // namespace wendlow
