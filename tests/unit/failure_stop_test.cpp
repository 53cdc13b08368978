// Failure and stop: the first message is kept, the page is covered, the server is stopped
// (SIGTERM, then SIGKILL at the grace period) and the run ends in exactly one alert or approval.
#include "controller_fixture.h"

namespace wendlow::testing {
namespace {

// Drives the controller into a stop, by fail(), by a quit or by the server's own exit, and checks
// what is sent to the server, what the overlay says and how the run ends. Time and callbacks move
// only when a test runs fake.mainQueue, so values read before runUntilIdle() or advance() show
// what the call did synchronously. A stop sends signal 15 and waits for the exit; signal 9 follows
// if the grace runs out first. The end comes only once the server is gone: an alert with the kept
// message after a failure, an approving reply after a quit.
TEST_F(ControllerTest, FailCoversThePageAndStopsTheRunningServer) {
    launchToReady();
    ASSERT_FALSE(webView().hidden);
    app->fail("第一");
    EXPECT_TRUE(app->hasFailed());
    EXPECT_TRUE(app->isStopping());
    EXPECT_TRUE(webView().hidden);
    EXPECT_FALSE(overlay().hidden);
    EXPECT_EQ(window().focusCleared, 1);
    EXPECT_EQ(overlayText(), "正在停止本地服务，请稍候…");
    EXPECT_EQ(server().signals, (std::vector<int>{15}));
    EXPECT_EQ(server().exitWaits, 1);
    EXPECT_FALSE(app->hasStopFinished());

    // The exit of the server is reported through the queue, so the alert cannot appear before this
    // call.
    fake.mainQueue.runUntilIdle();
    ASSERT_EQ(fake.application.alerts.size(), 1u);
    EXPECT_EQ(fake.application.alerts[0].messageText, "TESKAR DUDIV 无法启动");
    EXPECT_EQ(fake.application.alerts[0].informativeText, "第一");
    EXPECT_TRUE(app->hasStopFinished());
    EXPECT_TRUE(fake.application.ended());
    // The server ended within the grace period: no SIGKILL, even when the timer fires.
    fake.mainQueue.advance(10);
    EXPECT_EQ(server().signals, (std::vector<int>{15}));
}

TEST_F(ControllerTest, OnlyTheFirstMessageIsKept) {
    launch();
    // Keeps the stop open, so the second fail arrives while the first is still being handled.
    server().ignoresTerminate = true;
    app->fail("本地服务未能在预期时间内就绪，请重新打开并检查音效库。");
    app->fail("本地服务未能确认就绪，请重新打开并检查音效库。");
    EXPECT_EQ(server().signals, (std::vector<int>{15})) << "a second fail sends nothing";
    // Signal 9 is due at 2.0 s; the server ends on it and the alert can show which message was
    // kept.
    fake.mainQueue.advance(2.0);
    ASSERT_EQ(fake.application.alerts.size(), 1u);
    EXPECT_EQ(fake.application.alerts[0].informativeText, "本地服务未能在预期时间内就绪，请重新打开并检查音效库。");
}

TEST_F(ControllerTest, ServerIgnoringTerminateIsKilledAtTheGracePeriod) {
    launch();
    server().ignoresTerminate = true;
    app->fail("x");
    // The two steps enclose the default grace of 2 s: nothing at 1.99 s, signal 9 and the alert at
    // 1.99 + 0.01 = 2.00 s.
    fake.mainQueue.advance(1.99);
    EXPECT_EQ(server().signals, (std::vector<int>{15}));
    EXPECT_TRUE(fake.application.alerts.empty());
    fake.mainQueue.advance(0.01);
    EXPECT_EQ(server().signals, (std::vector<int>{15, 9}));
    EXPECT_EQ(fake.application.alerts.size(), 1u);
}

TEST_F(ControllerTest, ProcessSurvivingKillShowsTheStopNoticeAndNothingEnds) {
    launch();
    server().ignoresTerminate = true;
    server().survivesKill = true;
    app->fail("x");
    // The notice is due 5 s after the kill check: 2 + 5 = 7 s, so at 6.99 s the first text still
    // stands.
    fake.mainQueue.advance(6.99);
    EXPECT_EQ(overlayText(), "正在停止本地服务，请稍候…");
    fake.mainQueue.advance(0.01);
    EXPECT_EQ(overlayText(), "无法确认本地服务已停止，请暂勿重新打开。");
    // Ten more minutes change nothing: without a confirmed exit the stop stays open, because
    // ending the run could leave a live server behind.
    fake.mainQueue.advance(600);
    EXPECT_TRUE(fake.application.alerts.empty());
    EXPECT_FALSE(fake.application.ended());
    EXPECT_EQ(server().signals, (std::vector<int>{15, 9})) << "no further signal";

    // When it finally ends, the stop completes.
    server().exit();
    fake.mainQueue.runUntilIdle();
    EXPECT_EQ(fake.application.alerts.size(), 1u);
    EXPECT_TRUE(fake.application.ended());
}

struct GraceCase {
    // With nullopt the variable is left unset.
    std::optional<std::string> value;
    // The grace expected in seconds, which is the default 2.0 when the value is refused.
    double grace;
};

class StopGrace : public ControllerTest, public ::testing::WithParamInterface<GraceCase> {};

TEST_P(StopGrace, OverrideSetsTheKillCheckAndTheNoticeFiveSecondsLater) {
    // Set before launch(), because the launch already hands the grace to the child process.
    if (GetParam().value) fake.environment.variables["WENDLOW_TEST_STOP_GRACE_SECONDS"] = *GetParam().value;
    launch();
    server().ignoresTerminate = true;
    server().survivesKill = true;
    fake.mainQueue.advance(1.0);  // the startup timers are at 20 and 120 s; this stop starts at 1 s
    app->fail("x");
    // Other timers may be in this list too, so the test looks for its two delays and does not
    // compare the whole list. For "0.5" they are 0.5 and 5.5, for a refused value 2.0 and 7.0; all
    // four are exact as doubles, so comparing with find works.
    auto delays = fake.mainQueue.timerDelays();
    EXPECT_NE(std::find(delays.begin(), delays.end(), GetParam().grace), delays.end());
    EXPECT_NE(std::find(delays.begin(), delays.end(), GetParam().grace + 5.0), delays.end());
    fake.mainQueue.advance(GetParam().grace);
    EXPECT_EQ(server().signals.back(), 9);
}

// What the server leaves of its process group gets the same grace, given before the launch.
TEST_P(StopGrace, TheSameGraceIsGivenToTheServersProcessGroupBeforeTheLaunch) {
    if (GetParam().value) fake.environment.variables["WENDLOW_TEST_STOP_GRACE_SECONDS"] = *GetParam().value;
    double graceAtLaunch = 0;
    // The value is copied at the moment of launch, so a grace set later would not count. A missing
    // grace reads -1 and a hook that did not run leaves 0; no case expects either. Both lambdas
    // refer to the local variable, so the launch has to happen within this test body.
    fake.processes.prepare = [&graceAtLaunch](FakeChildProcess& process) {
        process.onLaunch = [&graceAtLaunch, &process] { graceAtLaunch = process.stopGraceSeconds.value_or(-1); };
    };
    launch();
    EXPECT_EQ(graceAtLaunch, GetParam().grace);
}

// 0.5 is taken as given. 0, 601 and a word are refused, and each falls back to 2.0 instead of
// being clamped to a limit.
INSTANTIATE_TEST_SUITE_P(Cases, StopGrace,
                         ::testing::Values(GraceCase{"0.5", 0.5}, GraceCase{"0", 2.0}, GraceCase{"601", 2.0},
                                           GraceCase{"word", 2.0}, GraceCase{"", 2.0}, GraceCase{std::nullopt, 2.0}));

TEST_F(ControllerTest, StoppingARunningServerAsksTheSessionToWaitOnce) {
    launchToReady();
    EXPECT_TRUE(fake.application.sessionEndInhibitions.empty()) << "nothing is held back while the page is shown";
    server().ignoresTerminate = true;
    app->fail("第一");
    // From the start of the stop: SIGTERM first, then the session is asked to wait.
    EXPECT_EQ(server().signals, (std::vector<int>{15}));
    EXPECT_EQ(fake.application.sessionEndInhibitions, (std::vector<std::string>{"正在停止本地服务，请稍候…"}));
    // The stop is already under way, so the quit joins it: the list still holds one entry at the
    // end.
    fake.application.terminate();  // a quit during the stop asks nothing more
    fake.mainQueue.advance(2.0);
    EXPECT_TRUE(fake.application.ended());
    EXPECT_EQ(fake.application.sessionEndInhibitions.size(), 1u);
}

TEST_F(ControllerTest, FailWithoutServerShowsTheAlertAtOnce) {
    // With this source no server gets started, so there is no exit to wait for. The stop still
    // passes through the overlay text but finishes without any advance of the clock, and the
    // session is not asked to wait.
    fake.environment.variables["TALLOWBY_SOURCE"] = "/nowhere";
    launch();
    EXPECT_EQ(overlayText(), "正在停止本地服务，请稍候…");
    EXPECT_TRUE(fake.application.sessionEndInhibitions.empty());
    ASSERT_EQ(fake.application.alerts.size(), 1u);
    EXPECT_TRUE(app->hasStopFinished());
    EXPECT_TRUE(fake.application.ended());
    EXPECT_EQ(fake.application.loopEnds, 1);
}

// Runs both tests with exitWaitFirst false and true, so that neither order of the exit reports can
// finish the stop twice.
class BothCompletions : public ControllerTest, public ::testing::WithParamInterface<bool> {};

TEST_P(BothCompletions, ExactlyOneAlert) {
    launch();
    server().exitWaitFirst = GetParam();
    app->fail("x");
    fake.mainQueue.runUntilIdle();
    EXPECT_EQ(fake.application.alerts.size(), 1u);
    EXPECT_EQ(fake.application.loopEnds, 1);
}

// A quit without a failure has no message to show, so the stop ends in a single reply of true
// instead of an alert.
TEST_P(BothCompletions, ExactlyOneApprovalWhenQuitting) {
    launch();
    server().exitWaitFirst = GetParam();
    quitFromMenu();
    EXPECT_TRUE(fake.application.alerts.empty());
    EXPECT_EQ(fake.application.replies, (std::vector<bool>{true}));
    EXPECT_EQ(fake.application.loopEnds, 1);
}

INSTANTIATE_TEST_SUITE_P(Orders, BothCompletions, ::testing::Bool());

TEST_F(ControllerTest, CompletionWhileTheServerStillRunsDoesNotFinishTheStop) {
    launch();
    server().ignoresTerminate = true;
    app->fail("x");
    // Called by hand while the server is alive: finishStop() has to check for itself that the
    // process has ended, and otherwise leave the stop open.
    app->finishStop();
    EXPECT_FALSE(app->hasStopFinished());
    EXPECT_TRUE(fake.application.alerts.empty());
}

struct ExitCase {
    // Becomes the suffix of the test name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    bool verified;
    const char* message;
};

class ServerEndsOnItsOwn : public ControllerTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ServerEndsOnItsOwn, IsReportedWithTheMessageForItsPhase) {
    if (GetParam().verified) launchToReady();
    else launch();
    // No fail() here: the exit alone has to start the failure, and the phase reached decides the
    // message.
    server().exit();
    fake.mainQueue.runUntilIdle();
    ASSERT_EQ(fake.application.alerts.size(), 1u);
    EXPECT_EQ(fake.application.alerts[0].informativeText, GetParam().message);
    EXPECT_TRUE(server().signals.empty()) << "nothing is sent to a process that has ended";
    EXPECT_TRUE(fake.application.ended());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ServerEndsOnItsOwn,
    ::testing::Values(ExitCase{"BeforeVerification", false, "本地服务未能启动，请检查音效库后重新打开。"},
                      ExitCase{"AfterVerification", true, "本地服务已停止，请重新打开并检查音效库。"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// The announcement has been written but the page is not verified yet, so the message is the one
// for a server that did not start, not the one for a server that stopped.
TEST_F(ControllerTest, ServerEndingDuringTheProbeCountsAsNotStarted) {
    launch();
    serverWrites(announcement(5000));
    server().exit();
    fake.mainQueue.runUntilIdle();
    EXPECT_EQ(fake.application.alerts.at(0).informativeText, "本地服务未能启动，请检查音效库后重新打开。");
}

TEST_F(ControllerTest, HandlersDoNothingOnceTheControllerIsGone) {
    launch();
    server().ignoresTerminate = true;
    app->fail("x");
    app.reset();
    // The application must not keep pointing at the controller destroyed on the line before.
    fake.application.setDelegate(nullptr);
    // Runs well past the kill check at 2 s and the notice at 7 s, whose timers were set by the
    // controller now gone.
    fake.mainQueue.advance(30);
    server().exit();
    fake.mainQueue.runUntilIdle();
    EXPECT_TRUE(fake.application.alerts.empty());
    EXPECT_EQ(server().signals, (std::vector<int>{15})) << "the kill check did not act without its controller";
}

}  // namespace
}  // namespace wendlow::testing
