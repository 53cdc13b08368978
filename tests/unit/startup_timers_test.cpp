// The slow-start notice and the startup deadline.
#include "controller_fixture.h"

namespace wendlow::testing {
namespace {

// Moves the fake clock past the slow-start notice and the startup deadline and checks the overlay
// text and the failure message. Both times have defaults, 20 and 120 seconds, and can be set
// through environment variables. The deadline is kept at least 0.1 seconds after the warning. Once
// the endpoint is verified or another failure has come first, the timers must change nothing.
constexpr const char* kWarning = "准备时间较长，请稍候…";
constexpr const char* kDeadline = "本地服务未能在预期时间内就绪，请重新打开并检查音效库。";

struct TimerCase {
    const char* name;
    // Values for the environment variables. Without a value the variable stays unset and the
    // default applies.
    std::optional<std::string> warning, deadline;
    double expectedWarning, expectedDeadline;
};

class TimerOverrides : public ControllerTest, public ::testing::WithParamInterface<TimerCase> {};

TEST_P(TimerOverrides, WarningThenDeadlineAtLeastATenthLater) {
    const TimerCase& c = GetParam();
    // The variables have to be set before launch, which starts the timers.
    if (c.warning) fake.environment.variables["WENDLOW_TEST_WARNING_SECONDS"] = *c.warning;
    if (c.deadline) fake.environment.variables["WENDLOW_TEST_DEADLINE_SECONDS"] = *c.deadline;
    launch();
    server().ignoresTerminate = true;  // keep the stop from ending the run at once
    // Stops a thousandth of a second before the warning is due, so that a timer firing early is
    // noticed too.
    fake.mainQueue.advance(c.expectedWarning - 0.001);
    EXPECT_EQ(overlayText(), "正在准备音效库…");
    fake.mainQueue.advance(0.001);
    EXPECT_EQ(overlayText(), kWarning);
    // The clock already stands at the warning, so only the difference is left. For 5.0 and 5.1
    // this advances 0.099 seconds, and the next step reaches the deadline.
    fake.mainQueue.advance(c.expectedDeadline - c.expectedWarning - 0.001);
    EXPECT_FALSE(app->hasFailed());
    fake.mainQueue.advance(0.001);
    EXPECT_EQ(app->failureMessage(), kDeadline);
}

// A deadline of 3 with a warning at 5 is moved to 5.1. A warning at 600 likewise moves the default
// deadline from 120 to 600.1. With 0.2 and 0.5 the distance is large enough and both values stand.
INSTANTIATE_TEST_SUITE_P(Cases, TimerOverrides,
                         ::testing::Values(TimerCase{"Defaults", std::nullopt, std::nullopt, 20.0, 120.0},
                                           TimerCase{"DeadlineRaisedAboveWarning", "5", "3", 5.0, 5.1},
                                           TimerCase{"LongWarningOnly", "600", std::nullopt, 600.0, 600.1},
                                           TimerCase{"BothShort", "0.2", "0.5", 0.2, 0.5}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(ControllerTest, VerifiedAfterTheWarningTheDeadlinePassesWithoutEffect) {
    launch();
    fake.mainQueue.advance(21);
    EXPECT_EQ(overlayText(), kWarning);
    serverWrites(announcement(4100));
    probeSession().answer(0, HttpResponse{204, probeUrl(4100)});
    // Takes the clock to 221 seconds, well past the deadline at 120.
    fake.mainQueue.advance(200);
    EXPECT_FALSE(app->hasFailed());
    EXPECT_TRUE(app->verifiedEndpoint().has_value());
}

TEST_F(ControllerTest, AFailureBeforeTheWarningLeavesBothTimersWithoutEffect) {
    launch();
    server().ignoresTerminate = true;
    // The server survives the kill as well, so its end cannot be confirmed and the overlay shows
    // the stop notice.
    server().survivesKill = true;
    app->fail("早");
    fake.mainQueue.advance(6);  // past the stop notice
    // Takes the clock to 206 seconds, past both the warning and the deadline. Neither may replace
    // the stop notice or the first failure message.
    fake.mainQueue.advance(200);
    EXPECT_EQ(overlayText(), "无法确认本地服务已停止，请暂勿重新打开。");
    EXPECT_EQ(app->failureMessage(), "早");
}

// The deadline applies until the endpoint is verified, so a probe without an answer does not hold
// it back.
TEST_F(ControllerTest, DeadlineDuringTheProbeCancelsIt) {
    launch();
    serverWrites(announcement(4100));
    fake.mainQueue.advance(120);
    EXPECT_EQ(app->failureMessage(), kDeadline);
    EXPECT_TRUE(probeSession().requests[0]->cancelled);
}

}  // namespace
}  // namespace wendlow::testing
