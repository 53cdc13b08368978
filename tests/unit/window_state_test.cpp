// The window as the user left it: its size and maximized state are kept once they settle and
// at the end, and the next start opens so, within the work area and never below the minimum;
// what cannot be read as a size opens the first run's size.
#include "app/WindowState.h"
#include "controller_fixture.h"

namespace wendlow::testing {
namespace {

class WindowStateTest : public ControllerTest {
protected:
    void keep(const std::string& width, const std::string& height, const std::string& maximized = "false") {
        fake.state.values["Window/Width"] = width;
        fake.state.values["Window/Height"] = height;
        fake.state.values["Window/Maximized"] = maximized;
    }
    Size opened() { return {window().contentWidth, window().contentHeight}; }
    std::string kept(const char* key) { return fake.state.values["Window/" + std::string(key)]; }
};

TEST_F(WindowStateTest, TheNextStartOpensAtTheSizeLeftWithinTheWorkArea) {
    struct Case {
        const char* name;
        std::optional<Size> workArea;
        Size kept;
        Size opens;
    };
    for (const Case& c : {Case{"as left", Size{1920, 1053}, {1500, 900}, {1500, 900}},
                          Case{"larger than the work area", Size{1366, 736}, {1800, 1000}, {1366, 711}},
                          Case{"below the minimum", Size{1920, 1053}, {300, 200}, {900, 575}}}) {
        SCOPED_TRACE(c.name);
        FakePlatform run;
        run.toolkit.workArea = c.workArea;
        run.toolkit.menuBarHeight = 25;
        run.bundle.directory = std::string(kSource) + "/build";
        run.fileSystem.paths.insert(std::string(kSource) + "/tallowby/server.py");
        run.state.values["Window/Width"] = std::to_string(c.kept.width);
        run.state.values["Window/Height"] = std::to_string(c.kept.height);
        Platform platformOfRun = run.platform();
        auto controller = std::make_shared<WendlowApp>(platformOfRun);
        run.application.setDelegate(controller.get());
        run.application.run();
        run.mainQueue.runUntilIdle();
        EXPECT_EQ((Size{run.toolkit.window->contentWidth, run.toolkit.window->contentHeight}), c.opens);
        EXPECT_FALSE(run.toolkit.window->maximized);
    }
}

TEST_F(WindowStateTest, WhatIsNotASizeOpensTheFirstRunsSize) {
    for (auto [width, height] :
         {std::pair{"", "820"}, std::pair{"wide", "820"}, std::pair{"-1280", "820"}, std::pair{"1280.5", "820"},
          std::pair{"0", "820"}, std::pair{"1280", "9999999"}, std::pair{"1280 ", "820"}, std::pair{"0x500", "820"}}) {
        SCOPED_TRACE(std::string(width) + " x " + height);
        EXPECT_EQ(parseKeptSize(width, height), std::nullopt);
    }
    EXPECT_EQ(parseKeptSize("1500", "900"), (Size{1500, 900}));
    keep("garbage", "[[", "perhaps");
    launch();
    EXPECT_EQ(opened(), (Size{1280, 820}));
    EXPECT_FALSE(window().maximized);
}

TEST_F(WindowStateTest, AWindowLeftMaximizedOpensMaximizedAndKeepsItsSizeToComeBackTo) {
    keep("1400", "880", "true");
    launch();
    EXPECT_TRUE(window().maximized);
    EXPECT_EQ(opened(), (Size{1400, 880}));
    window().delegate->windowDidChangeSize({1600, 975}, true);  // as the window manager maximized it
    fake.mainQueue.advance(1.0);
    EXPECT_EQ(kept("Width"), "1400") << "not the maximized size";
    window().delegate->windowDidChangeSize({1400, 880}, false);  // the user restores it
    fake.mainQueue.advance(1.0);
    EXPECT_EQ(kept("Maximized"), "false");
    EXPECT_EQ(kept("Width"), "1400");
}

TEST_F(WindowStateTest, ChangesAreKeptOnceTheySettleAndAtTheEnd) {
    launch();
    window().delegate->windowDidChangeSize({1280, 820}, false);  // the first showing
    fake.mainQueue.advance(1.0);
    const int writesAtFirst = fake.state.writes;
    EXPECT_EQ(kept("Width"), "1280");
    // A resize by the pointer: many sizes, one write of the last.
    for (int width = 1290; width <= 1400; width += 10) {
        window().delegate->windowDidChangeSize({width, 830}, false);
        fake.mainQueue.advance(0.1);
    }
    fake.mainQueue.advance(1.0);
    EXPECT_EQ(kept("Width"), "1400");
    EXPECT_EQ(kept("Height"), "830");
    EXPECT_EQ(fake.state.writes, writesAtFirst + 2);
    // Maximized just before a quit: kept by the end, before the delay has passed.
    window().delegate->windowDidChangeSize({1600, 975}, true);
    quitFromMenu();
    server().exit();
    fake.mainQueue.runUntilIdle();
    EXPECT_TRUE(fake.application.ended());
    EXPECT_EQ(kept("Maximized"), "true");
    EXPECT_EQ(kept("Width"), "1400");
}

}  // namespace
}  // namespace wendlow::testing
