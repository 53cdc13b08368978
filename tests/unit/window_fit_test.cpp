// The window on screens of every size: as built where it fits, else as large as the work
// area allows, with a minimum no larger than the work area.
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

// The height would be 30 - 40 = -10 and is raised to 1, while the width, with 0 taken off, is cut
// to 300. The minimum is limited by the work area alone, which gives 300x30.
TEST(WindowFit, AContentSideIsNeverLessThanOne) {
    WindowFit fit = fitWindow({1280, 820}, {900, 600}, {0, 40}, Size{300, 30});
    EXPECT_EQ(fit.content, (Size{300, 1}));
    EXPECT_EQ(fit.minimum, (Size{300, 30}));
}

}  // namespace
}  // namespace wendlow::testing
