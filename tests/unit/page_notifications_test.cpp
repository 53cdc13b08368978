// The page's notifications: the verified origin is allowed to show them before its page
// loads; leave to notify is granted, and one is shown, only while that page is shown, never
// once the stop has begun.
#include "controller_fixture.h"

namespace wendlow::testing {
namespace {

constexpr int kPort = 45125;
const PageNotification kNotification{"导入完成", "12 个音效已加入音效库"};

class PageNotificationsTest : public ControllerTest {
protected:
    // Whether the page would be granted leave to notify and have a notification shown: the
    // two are one rule.
    bool shows() {
        bool allowed = app->webViewShouldAllowNotifications(webView());
        bool shown = app->webViewShouldShowNotification(webView(), kNotification);
        EXPECT_EQ(allowed, shown);
        return allowed && shown;
    }
};

TEST_F(PageNotificationsTest, TheVerifiedOriginIsAllowedBeforeItsPageLoads) {
    launch();
    serverWrites(announcement(kPort));
    EXPECT_TRUE(webView().notificationOrigins.empty()) << "nothing is allowed before the probe passes";
    EXPECT_FALSE(shows());

    probeSession().answer(0, HttpResponse{204, probeUrl(kPort)});
    fake.mainQueue.runUntilIdle();
    EXPECT_EQ(webView().notificationOrigins, std::vector<std::string>{"http://127.0.0.1:45125"});
    ASSERT_EQ(webView().loads.size(), 1u);
    EXPECT_EQ(webView().loads[0].url, "http://127.0.0.1:45125/");
}

TEST_F(PageNotificationsTest, AFailedProbeAllowsNoOrigin) {
    launch();
    serverWrites(announcement(kPort));
    probeSession().answer(0, HttpResponse{200, probeUrl(kPort)});
    fake.mainQueue.runUntilIdle();
    EXPECT_TRUE(webView().notificationOrigins.empty());
    EXPECT_FALSE(shows());
}

TEST_F(PageNotificationsTest, OnlyTheVerifiedPageShownInTheControllersViewShowsOne) {
    launchToReady(kPort);
    EXPECT_TRUE(shows());
    // What the view shows is judged by where it leads: another port, host, scheme or a
    // login in the address is not the verified page.
    for (const char* shown : {"http://127.0.0.1:45126/", "http://localhost:45125/", "https://127.0.0.1:45125/",
                              "http://user@127.0.0.1:45125/", "about:blank"}) {
        webView().currentUrl = shown;
        EXPECT_FALSE(shows()) << shown;
    }
    webView().currentUrl = "http://127.0.0.1:45125/library?tab=recent#top";
    EXPECT_TRUE(shows()) << "any page of the verified server";
    webView().currentUrl.reset();
    EXPECT_FALSE(shows());

    webView().currentUrl = "http://127.0.0.1:45125/";
    FakeWebView other{WebViewConfiguration{}};
    other.currentUrl = "http://127.0.0.1:45125/";
    EXPECT_FALSE(app->webViewShouldShowNotification(other, kNotification));
    EXPECT_FALSE(app->webViewShouldAllowNotifications(other));
}

TEST_F(PageNotificationsTest, NoneIsShownOnceTheStopHasBegun) {
    launchToReady(kPort);
    quitFromMenu();
    EXPECT_TRUE(app->isStopping());
    EXPECT_EQ(webView().pageWindowsClosed, 1) << "the shown ones are taken off the desktop with the page's windows";
    EXPECT_FALSE(shows());
}

}  // namespace
}  // namespace wendlow::testing
