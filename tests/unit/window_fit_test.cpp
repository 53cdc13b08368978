// The window on screens of every size: as built where it fits, else as large as the work
// area allows, with a minimum no larger than the work area; the window manager's frame
// counts once it is told.
#include "app/WindowFit.h"
#include "controller_fixture.h"

namespace wendlow::testing {
namespace {

// workArea is nullopt when the screen's size isn't known; content and minimum are the sizes
// expected for that screen.
struct Screen {
    const char* name;
    std::optional<Size> workArea;
    Size content;
    Size minimum;
};

class WindowOnScreens : public ControllerTest, public ::testing::WithParamInterface<Screen> {};

// The menu bar's 25 comes off the height left for the content, but not off the minimum. An 800x550
// area gives content of 800x525 and a minimum of 800x550.
TEST_P(WindowOnScreens, OpensInsideTheWorkArea) {
    // Both values must be set before launch(), which sizes the window.
    fake.toolkit.workArea = GetParam().workArea;
    fake.toolkit.menuBarHeight = 25;
    launch();
    EXPECT_EQ((Size{window().contentWidth, window().contentHeight}), GetParam().content);
    EXPECT_EQ((Size{window().minWidth, window().minHeight}), GetParam().minimum);
    EXPECT_TRUE(window().centered);
    // Where the built size already fits, the window must not be resized at all, not even to the
    // same size.
    if (GetParam().content == (Size{1280, 820})) {
        EXPECT_EQ(window().contentResizes, 0) << "nothing changes";
    }
}

// JustLargeEnough is the exact limit: 845 - 25 = 820. In HalfOfA1366Screen the sides are limited
// separately: the width drops to 683 while the height becomes 768 - 25 = 743 and the minimum
// height stays 600.
INSTANTIATE_TEST_SUITE_P(Sizes, WindowOnScreens,
                         ::testing::Values(Screen{"Large", Size{1920, 1053}, {1280, 820}, {900, 600}},
                                           Screen{"JustLargeEnough", Size{1280, 845}, {1280, 820}, {900, 600}},
                                           Screen{"Unknown", std::nullopt, {1280, 820}, {900, 600}},
                                           Screen{"Laptop", Size{1366, 736}, {1280, 711}, {900, 600}},
                                           Screen{"Small", Size{1024, 700}, {1024, 675}, {900, 600}},
                                           Screen{"DoubleScaleOf1600x1100", Size{800, 550}, {800, 525}, {800, 550}},
                                           Screen{"DoubleScaleOf1024x700", Size{512, 350}, {512, 325}, {512, 350}},
                                           Screen{"HalfOfA1366Screen", Size{683, 768}, {683, 743}, {683, 600}}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// The window manager's frame, in logical pixels: Openbox's title bar and borders at scale 1,
// and the same frame at scale 2 (each side rounded up to whole logical pixels).
constexpr FrameExtents kFrame{1, 1, 21, 4};
constexpr FrameExtents kFrameAtDoubleScale{1, 1, 11, 2};
constexpr Size kBars{0, 25};  // the menu bar

struct Fit {
    const char* name;
    Size wanted;
    FrameExtents frame;
    std::optional<Size> workArea;
    Size content;
    Size minimum;
};

TEST(WindowFit, TheWholeFrameFitsTheWorkAreaAndTheMinimumCountsTheFrame) {
    for (const Fit& c : {
             Fit{"large screen, frame known", {1280, 820}, kFrame, Size{1920, 1053}, {1280, 820}, {898, 575}},
             Fit{"laptop, frame known", {1280, 820}, kFrame, Size{1366, 736}, {1280, 686}, {898, 575}},
             Fit{"1920x1080 at 2x, frame not yet known", {1280, 820}, {}, Size{960, 540}, {960, 515}, {900, 540}},
             Fit{"1920x1080 at 2x, frame known",
                 {1280, 820},
                 kFrameAtDoubleScale,
                 Size{960, 540},
                 {958, 502},
                 {898, 527}},
             Fit{"a frame that leaves less than the minimum",
                 {1280, 820},
                 {4, 4, 30, 6},
                 Size{640, 480},
                 {632, 419},
                 {632, 444}},
             Fit{"a frame as large as the work area", {1280, 820}, {0, 0, 40, 0}, Size{300, 30}, {300, 1}, {300, 1}},
             Fit{"a wanted size below the minimum", {300, 200}, kFrame, Size{1920, 1053}, {898, 550}, {898, 575}},
             Fit{"work area unknown", {1280, 820}, kFrame, std::nullopt, {1280, 820}, {898, 575}},
         }) {
        SCOPED_TRACE(c.name);
        const WindowFit fit = fitWindow(c.wanted, {900, 600}, kBars, c.frame, c.workArea);
        EXPECT_EQ(fit.content, c.content);
        EXPECT_EQ(fit.minimum, c.minimum);
        if (c.workArea && c.workArea->height > c.frame.size().height + kBars.height) {
            EXPECT_LE(fit.content.width + kBars.width + c.frame.size().width, c.workArea->width);
            EXPECT_LE(fit.content.height + kBars.height + c.frame.size().height, c.workArea->height);
            EXPECT_LE(fit.minimum.height + c.frame.size().height, c.workArea->height);
        }
    }
}

// The frame is told once the window manager has framed the window, after the window was
// built: the minimum comes down by it, and a window that does not fit with it is made
// smaller, while a size that fits stays as it is.
class FrameToldLater : public ControllerTest {
protected:
    void launchOn(Size workArea) {
        fake.toolkit.workArea = workArea;
        fake.toolkit.menuBarHeight = 25;
        launch();
    }
    Size content() { return {window().contentWidth, window().contentHeight}; }
    Size minimum() { return {window().minWidth, window().minHeight}; }
};

TEST_F(FrameToldLater, AWindowAsLargeAsTheWorkAreaIsMadeSmallerByTheFrame) {
    launchOn({960, 540});
    ASSERT_EQ(content(), (Size{960, 515}));
    window().delegate->windowDidChangeSize({960, 515}, false);  // as it shows
    window().delegate->windowFrameDidChange(kFrameAtDoubleScale);
    EXPECT_EQ(content(), (Size{958, 502}));
    EXPECT_EQ(minimum(), (Size{898, 527}));
}

TEST_F(FrameToldLater, BeforeTheWindowReportsItsSizeTheSizeItWasBuiltWithCounts) {
    launchOn({960, 540});
    window().delegate->windowFrameDidChange(kFrameAtDoubleScale);
    EXPECT_EQ(content(), (Size{958, 502}));
    EXPECT_EQ(minimum(), (Size{898, 527}));
}

TEST_F(FrameToldLater, ASizeThatFitsWithTheFrameStays) {
    launchOn({1920, 1053});
    window().delegate->windowDidChangeSize({1000, 640}, false);  // the user's own size
    window().delegate->windowFrameDidChange(kFrame);
    EXPECT_EQ(window().contentResizes, 0);
    EXPECT_EQ(minimum(), (Size{898, 575}));
    window().delegate->windowFrameDidChange(kFrame);  // told again: nothing new
    EXPECT_EQ(window().contentResizes, 0);
}

TEST_F(FrameToldLater, ALaterFrameChangesOnlyTheMinimum) {
    fake.state.values["Window/Maximized"] = "true";
    launchOn({1600, 1000});
    window().delegate->windowFrameDidChange({0, 0, 19, 0});  // a maximized window's frame, without borders
    window().delegate->windowDidChangeSize({1600, 953}, true);
    const int resizes = window().contentResizes;
    // Restored by the user: the state changes before the size does, and the frame gets its borders.
    window().delegate->windowDidChangeSize({1600, 953}, false);
    window().delegate->windowFrameDidChange(kFrame);
    EXPECT_EQ(window().contentResizes, resizes) << "the window manager restores the size";
    EXPECT_EQ(minimum(), (Size{898, 575}));
}

TEST_F(FrameToldLater, AMaximizedWindowIsTheWindowManagersToSize) {
    fake.state.values["Window/Maximized"] = "true";
    launchOn({960, 540});
    const int resizes = window().contentResizes;
    window().delegate->windowFrameDidChange(kFrameAtDoubleScale);
    EXPECT_EQ(window().contentResizes, resizes);
    EXPECT_EQ(minimum(), (Size{898, 527})) << "but its minimum fits the work area with the frame";
}

}  // namespace
}  // namespace wendlow::testing
