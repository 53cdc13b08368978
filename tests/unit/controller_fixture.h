#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/WendlowApp.h"
#include "platform/fake/FakePlatform.h"

namespace wendlow::testing {

inline constexpr const char* kSourceDirectory = "/home/user/tallowby-src";

// A controller on the fake platform, with helpers that act as the server and the user would.
class ControllerTest : public ::testing::Test {
public:
    static constexpr const char* kSource = kSourceDirectory;

    ControllerTest() {
        fake.bundle.directory = std::string(kSource) + "/build";
        fake.fileSystem.paths.insert(std::string(kSource) + "/tallowby/server.py");
    }

    void makeApp() {
        if (!app) {
            platform = std::make_unique<Platform>(fake.platform());
            app = std::make_shared<WendlowApp>(*platform);
            fake.application.setDelegate(app.get());
        }
    }

    // The platform's event loop starts and the launch sequence runs.
    void launch() {
        makeApp();
        fake.application.run();
        fake.mainQueue.runUntilIdle();
    }

    FakeChildProcess& server() { return *fake.processes.processes.at(0); }
    FakeOutputPipe& pipe() { return *fake.processes.pipes.at(0); }
    FakeWebView& webView() { return *fake.toolkit.webView; }
    FakeWindow& window() { return *fake.toolkit.window; }
    FakeStartupOverlay& overlay() { return *fake.toolkit.overlay; }
    std::string overlayText() { return overlay().label()->text(); }

    // The server writes to its output, and the main queue delivers it.
    void serverWrites(const std::string& text) {
        pipe().write(text);
        fake.mainQueue.runUntilIdle();
    }

    FakeHttpSession& probeSession() { return *fake.http.sessions.at(0); }
    std::size_t probeCount() { return fake.http.sessions.empty() ? 0 : probeSession().requests.size(); }

    static std::string announcement(int port) {
        return "Tallowby已启动：http://127.0.0.1:" + std::to_string(port) + "/\n";
    }

    std::string probeUrl(int port) {
        return "http://127.0.0.1:" + std::to_string(port) + "/api/startup-probe/" + app->nonce();
    }

    // Launch, announce, and answer the probe with 204: the page is shown.
    void launchToReady(int port = 43117) {
        launch();
        serverWrites(announcement(port));
        probeSession().answer(0, HttpResponse{204, probeUrl(port)});
        fake.mainQueue.runUntilIdle();
        webView().currentUrl = "http://127.0.0.1:" + std::to_string(port) + "/";
    }

    // A message the verified page's main frame posts to the bridge.
    ScriptMessage pageMessage(const std::string& bodyJson, int port) {
        ScriptMessage message;
        message.name = "tallowby";
        message.isMainFrame = true;
        message.webView = fake.toolkit.webView.get();
        message.securityOrigin = {"http", "127.0.0.1", port};
        message.bodyJson = bodyJson;
        return message;
    }

    void quitFromMenu() {
        fake.application.terminate();
        fake.mainQueue.runUntilIdle();
    }

    FakePlatform fake;
    std::unique_ptr<Platform> platform;
    std::shared_ptr<WendlowApp> app;
};

}  // namespace wendlow::testing
