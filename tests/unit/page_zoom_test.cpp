// The page's zoom: browser steps from 30 % to 300 %, only while the page is shown, kept in the
// user's preferences for the next run.
#include "app/PageZoomLevels.h"
#include "controller_fixture.h"

namespace wendlow::testing {
namespace {

// Sends zoom commands through the window's delegate and checks the levels set on the web view and
// the text kept in the preferences. A kept level is read at launch and set before the page loads,
// while a kept text that is no valid level leaves the page at 1.0. Commands take effect only while
// the page is shown, so the tests go through launchToReady before they zoom. The last test covers
// the step functions without a controller.
class PageZoomTest : public ControllerTest {
protected:
    void zoom(PageZoomCommand command) { window().delegate->pageZoomRequested(command); }
    std::optional<std::string> kept() {
        // Uses find because operator[] would create the entry, and a level that was never kept
        // could then not be told from an empty one.
        auto it = fake.preferences.values.find("Page/ZoomLevel");
        if (it == fake.preferences.values.end()) return std::nullopt;
        return it->second;
    }
};

TEST_F(PageZoomTest, StepsInOutAndBackToActualSize) {
    launchToReady();
    ASSERT_EQ(window().delegate, app.get());
    EXPECT_TRUE(webView().zoomLevels.empty()) << "a page at its own size is left as it is";
    zoom(PageZoomCommand::ZoomIn);
    zoom(PageZoomCommand::ZoomIn);
    zoom(PageZoomCommand::ZoomOut);
    zoom(PageZoomCommand::ZoomOut);
    zoom(PageZoomCommand::ZoomOut);
    // From 1.0 the five commands give 1.1, 1.2, 1.1, 1.0 and 0.9. The exact comparison relies on
    // fixed steps: adding 0.1 to 1.1 in doubles gives 1.2000000000000002.
    EXPECT_EQ(webView().zoomLevels, (std::vector<double>{1.1, 1.2, 1.1, 1.0, 0.9}));
    EXPECT_EQ(kept(), "0.90");
    zoom(PageZoomCommand::ActualSize);
    EXPECT_EQ(webView().zoomLevels.back(), 1.0);
    EXPECT_EQ(kept(), "1.00");
}

TEST_F(PageZoomTest, StopsAtThirtyAndThreeHundredPercent) {
    launchToReady();
    // Twenty steps are more than needed to reach the largest level from 1.0, so the last ones
    // already press against the limit.
    for (int i = 0; i < 20; ++i) zoom(PageZoomCommand::ZoomIn);
    EXPECT_EQ(app->pageZoomLevel(), 3.0);
    std::size_t levelsSet = webView().zoomLevels.size();
    zoom(PageZoomCommand::ZoomIn);
    EXPECT_EQ(webView().zoomLevels.size(), levelsSet) << "nothing changes at the largest level";
    for (int i = 0; i < 20; ++i) zoom(PageZoomCommand::ZoomOut);
    EXPECT_EQ(app->pageZoomLevel(), 0.3);
    EXPECT_EQ(kept(), "0.30");
}

TEST_F(PageZoomTest, AKeptLevelIsThePagesFromTheStart) {
    fake.preferences.values["Page/ZoomLevel"] = "1.33";
    launch();
    EXPECT_EQ(webView().zoomLevels, (std::vector<double>{1.33}));
    EXPECT_TRUE(webView().loads.empty()) << "set before anything is loaded";
}

TEST_F(PageZoomTest, AKeptLevelThatIsNoLevelIsIgnored) {
    // 0.1 and 9 are numbers outside the range from 0.3 to 3.0, and 1.5x begins with a valid level
    // but has a rest. nan and inf need a check of their own where a number parser accepts them.
    for (const char* text : {"", "abc", "0.1", "9", "1.5x", "nan", "inf", "-1"}) {
        // A kept level is read at launch, so each text needs its own platform and controller.
        FakePlatform other;
        other.preferences.values["Page/ZoomLevel"] = text;
        Platform platformOfOther = other.platform();
        auto controller = std::make_shared<WendlowApp>(platformOfOther);
        other.application.setDelegate(controller.get());
        other.application.run();
        other.mainQueue.runUntilIdle();
        EXPECT_TRUE(other.toolkit.webView->zoomLevels.empty()) << text;
        EXPECT_EQ(controller->pageZoomLevel(), 1.0) << text;
    }
}

TEST_F(PageZoomTest, NothingZoomsWhileTheOverlayIsUp) {
    launch();
    zoom(PageZoomCommand::ZoomIn);  // starting
    serverWrites(announcement(43117));
    zoom(PageZoomCommand::ZoomIn);  // checking
    probeSession().answer(0, HttpResponse{204, probeUrl(43117)});
    fake.mainQueue.runUntilIdle();
    ASSERT_TRUE(overlay().hidden);
    // Keeps the stop unfinished, so that the last command arrives while the app is stopping.
    server().ignoresTerminate = true;
    app->fail("停止");
    zoom(PageZoomCommand::ZoomOut);  // stopping
    EXPECT_TRUE(webView().zoomLevels.empty());
    EXPECT_FALSE(kept().has_value());
}

// 1.25 is no step and lies between 1.2 and 1.33, so zooming goes to one of these two. At 0.3 and
// 3.0 the functions return the level they were given.
TEST(PageZoomLevels, BetweenStepsGoesToTheNeighbours) {
    EXPECT_EQ(zoomedIn(1.0), 1.1);
    EXPECT_EQ(zoomedOut(1.0), 0.9);
    EXPECT_EQ(zoomedIn(1.25), 1.33);
    EXPECT_EQ(zoomedOut(1.25), 1.2);
    EXPECT_EQ(zoomedIn(1.33), 1.5) << "a kept step is that step";
    EXPECT_EQ(zoomedOut(0.3), 0.3);
    EXPECT_EQ(zoomedIn(3.0), 3.0);
    EXPECT_EQ(parsePageZoom("0.67"), 0.67);
    EXPECT_EQ(parsePageZoom(pageZoomText(2.4)), 2.4);
}

}  // namespace
}  // namespace wendlow::testing
