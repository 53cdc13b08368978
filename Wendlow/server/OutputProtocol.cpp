// The server's startup output: the other-instance line ends the start, an acceptable
// announcement starts the readiness probe.
#include "app/WendlowApp.h"

namespace wendlow {
namespace {

constexpr const char* kOtherInstanceMessage = "另一个新版 TESKAR DUDIV 正在运行。请先退出其他窗口后再试。";

}  // namespace

void WendlowApp::receive(const Bytes& data) {
    if (endpoint) return;
    if (failed) return;
    auto answer = buffer.take(data, !checkingEndpoint);
    switch (answer.finding) {
    case StartupLineProtocol::Finding::nothing: return;
    case StartupLineProtocol::Finding::otherInstance:
        fail(kOtherInstanceMessage,
             "the server reports that another copy of TESKAR DUDIV is running; quit that one first");
        return;
    case StartupLineProtocol::Finding::announcedUrl:
        checkingEndpoint = true;
        startProbe(*answer.url);
        return;
    }
}

}  // namespace wendlow
