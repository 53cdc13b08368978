// The readiness probe: one GET that carries the one-time token, proving that the server
// answering at the announced address is the one this shell launched.
#include "app/WendlowApp.h"

namespace wendlow {
namespace {

constexpr double kProbeTimeoutSeconds = 3.0;
constexpr const char* kProbeFailedMessage = "本地服务未能确认就绪，请重新打开并检查音效库。";

}  // namespace

std::shared_ptr<HttpSession> WendlowApp::session() {
    if (!readinessSession) readinessSession = platform.http.makeEphemeralSession(noRedirects);
    return readinessSession;
}

void WendlowApp::startProbe(const Url& url) {
    Url probeUrl = url.appendingPathComponent("api/startup-probe/" + startupNonce);
    readinessTask =
        session()->get(probeUrl.text(), kProbeTimeoutSeconds,
                       [weak = weak_from_this(), probeUrl, announcedUrl = url](std::optional<HttpResponse> response) {
                           if (auto self = weak.lock()) self->evaluateProbe(response, probeUrl, announcedUrl);
                       });
}

void WendlowApp::evaluateProbe(const std::optional<HttpResponse>& response, const Url& probeUrl,
                               const Url& announcedUrl) {
    if (failed) return;
    // A server that has ended is reported by its termination handler, not here.
    if (!server || !server->isRunning()) return;
    // The probe's address carries the token: the cause names the announced address only.
    const std::string check = "the server at " + announcedUrl.text() + " did not pass its readiness check: ";
    if (!response) {
        std::string why = readinessTask ? readinessTask->failure() : std::string();
        return fail(kProbeFailedMessage, check + "no answer (" + (why.empty() ? "no reason given" : why) + ")");
    }
    if (response->statusCode != 204) {
        return fail(kProbeFailedMessage,
                    check + "it answered with status " + std::to_string(response->statusCode) + " instead of 204");
    }
    auto answeredUrl = Url::parse(response->url);
    if (!answeredUrl || !(*answeredUrl == probeUrl))
        return fail(kProbeFailedMessage, check + "the answer was for another address");

    // The endpoint is recorded before the load starts: navigation is refused without it.
    endpoint = announcedUrl;
    if (startupOverlay) startupOverlay->setHidden(true);
    allowPageNotifications();
    if (webView) webView->loadRequest(announcedUrl.text(), kPageLoadTimeoutSeconds);
}

}  // namespace wendlow
