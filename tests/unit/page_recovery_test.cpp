// The page comes back after its web process ended unexpectedly, a limited number of times.
#include "controller_fixture.h"

namespace wendlow::testing {
namespace {

// Ends the web process through the view's navigation delegate and counts the loads that follow.
// The first load comes from launchToReady; each accepted end adds one load of the same endpoint
// until kPageReloadsAfterCrash is used up. An end is ignored before verification, during a stop,
// or when it concerns another web view.
constexpr int kPort = 47001;
const std::string kEndpoint = "http://127.0.0.1:47001/";

std::vector<std::string> loadedUrls(FakeWebView& view) {
    std::vector<std::string> urls;
    for (const auto& load : view.loads) urls.push_back(load.url);
    return urls;
}

TEST_F(ControllerTest, TheShownPageIsLoadedAgainAfterItsWebProcessEnded) {
    launchToReady(kPort);
    ASSERT_EQ(loadedUrls(webView()), std::vector<std::string>{kEndpoint});
    webView().navigationDelegate->webContentProcessDidTerminate(webView());
    ASSERT_EQ(loadedUrls(webView()), (std::vector<std::string>{kEndpoint, kEndpoint}));
    EXPECT_EQ(webView().loads.back().timeoutSeconds, 60.0);
    EXPECT_FALSE(app->hasFailed());
}

// Five more ends than the limit are reported. The expected count is the first load plus the
// permitted reloads, so the last five ends add nothing.
TEST_F(ControllerTest, APageThatEndsItsWebProcessEveryTimeIsNotLoadedForEver) {
    launchToReady(kPort);
    for (int crash = 0; crash < kPageReloadsAfterCrash + 5; ++crash)
        webView().navigationDelegate->webContentProcessDidTerminate(webView());
    EXPECT_EQ(webView().loads.size(), 1u + kPageReloadsAfterCrash);
}

TEST_F(ControllerTest, NothingIsLoadedAfterAnEndBeforeTheEndpointOrDuringAStop) {
    launch();
    webView().navigationDelegate->webContentProcessDidTerminate(webView());
    EXPECT_TRUE(webView().loads.empty()) << "before the endpoint is verified";

    // Verifies the endpoint, which causes the one load that is expected at the end.
    serverWrites(announcement(kPort));
    probeSession().answer(0, HttpResponse{204, probeUrl(kPort)});
    fake.mainQueue.runUntilIdle();
    app->fail("本地服务已停止，请重新打开并检查音效库。");
    webView().navigationDelegate->webContentProcessDidTerminate(webView());
    EXPECT_EQ(loadedUrls(webView()), std::vector<std::string>{kEndpoint}) << "a stop has begun";
}

TEST_F(ControllerTest, AnEndInAnotherWebViewIsNotOurs) {
    launchToReady(kPort);
    FakeWebView other{WebViewConfiguration{}};
    // The delegate is the app's own, but the view passed to it is another one. Neither view may be
    // loaded.
    webView().navigationDelegate->webContentProcessDidTerminate(other);
    EXPECT_EQ(webView().loads.size(), 1u);
    EXPECT_TRUE(other.loads.empty());
}

}  // namespace
}  // namespace wendlow::testing
