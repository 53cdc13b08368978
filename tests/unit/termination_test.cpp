// Quitting by every route: the application ends only after the server has ended.
#include "controller_fixture.h"

namespace wendlow::testing {
namespace {

// The quit is answered with "later": the page gives way to the overlay, the server gets signal 15
// (SIGTERM), and the approval follows when the queue has delivered the server's end.
TEST_F(ControllerTest, QuitWhileShownStopsTheServerAndEndsWithoutAlert) {
    launchToReady();
    fake.application.terminate();
    EXPECT_TRUE(app->isQuitPending());
    EXPECT_TRUE(fake.application.deferred());
    EXPECT_TRUE(webView().hidden);
    EXPECT_FALSE(overlay().hidden);
    EXPECT_EQ(overlayText(), "正在停止本地服务，请稍候…");
    EXPECT_EQ(server().signals, (std::vector<int>{15}));
    EXPECT_EQ(fake.application.loopEnds, 0) << "nothing ends before the server has";

    fake.mainQueue.runUntilIdle();
    EXPECT_TRUE(fake.application.alerts.empty());
    EXPECT_EQ(fake.application.replies, (std::vector<bool>{true}));
    EXPECT_TRUE(fake.application.ended());
    // The message is set for this stop too, although a quit shows no alert with it.
    EXPECT_EQ(app->failureMessage(), "本地服务已停止，请重新打开并检查音效库。");
}

TEST_F(ControllerTest, WillTerminateDetachesBridgeSessionAndOutput) {
    launchToReady();
    quitFromMenu();
    // The same names the launch registers on the web view.
    EXPECT_EQ(webView().removedHandlers, (std::vector<std::string>{"tallowby", "tallowby-drag", "tallowby-reveal"}));
    EXPECT_TRUE(probeSession().invalidated);
    EXPECT_TRUE(pipe().cleared);
}

// With this source folder the launch gets no as far as a probe, yet a session is still made and
// invalidated on the way out.
TEST_F(ControllerTest, WillTerminateMakesTheSessionWhenNoProbeRan) {
    fake.environment.variables["TALLOWBY_SOURCE"] = "/nowhere";
    launch();
    ASSERT_EQ(fake.http.sessions.size(), 1u);
    EXPECT_TRUE(fake.http.sessions[0]->invalidated);
}

struct QuitRoute {
    const char* name;
    // A plain function pointer, so the lambdas in the table below cannot capture anything; they
    // reach the app through the fixture.
    void (*act)(ControllerTest&);
};

class QuitRoutes : public ControllerTest, public ::testing::WithParamInterface<QuitRoute> {};

TEST_P(QuitRoutes, StopTheServerTheSameWay) {
    launch();
    // The server survives signal 15, so each route has to go through the whole escalation: 15 at
    // once, then 9 (SIGKILL) after two seconds.
    server().ignoresTerminate = true;
    GetParam().act(*this);
    EXPECT_TRUE(app->isQuitPending());
    EXPECT_EQ(server().signals, (std::vector<int>{15}));
    fake.mainQueue.advance(2.0);
    EXPECT_EQ(server().signals, (std::vector<int>{15, 9}));
    EXPECT_TRUE(fake.application.alerts.empty());
    EXPECT_TRUE(fake.application.ended());
    EXPECT_EQ(fake.application.sessionEndInhibitions, (std::vector<std::string>{"正在停止本地服务，请稍候…"}));
}

// The close button answers "do not close" and starts the quit instead, so the window stays up
// while the server is being stopped.
INSTANTIATE_TEST_SUITE_P(
    Routes, QuitRoutes,
    ::testing::Values(QuitRoute{"Menu", [](ControllerTest& test) { test.fake.application.terminate(); }},
                      QuitRoute{"OverlayButton", [](ControllerTest& test) { test.app->requestQuit(); }},
                      QuitRoute{
                          "CloseButtonKeepsTheWindow",
                          [](ControllerTest& test) { EXPECT_FALSE(test.window().delegate->windowShouldClose()); }}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(ControllerTest, QuitTwiceInQuickSuccessionGivesOneStopAndOneApproval) {
    launch();
    server().ignoresTerminate = true;
    fake.application.terminate();
    // The second request joins the stop already under way: no further signal, and later one
    // approval rather than two.
    fake.application.terminate();
    EXPECT_EQ(server().signals, (std::vector<int>{15}));
    fake.mainQueue.advance(2.0);
    EXPECT_EQ(fake.application.replies, (std::vector<bool>{true}));
    EXPECT_EQ(fake.application.loopEnds, 1);
}

TEST_F(ControllerTest, QuitDuringAFailureStopShowsNoAlert) {
    launch();
    server().ignoresTerminate = true;
    app->fail("本地服务未能确认就绪，请重新打开并检查音效库。");
    // The quit takes over the stop that the failure began. The first message is kept, but the
    // alert that would have shown it is dropped.
    fake.application.terminate();
    EXPECT_TRUE(app->isQuitPending());
    EXPECT_EQ(app->failureMessage(), "本地服务未能确认就绪，请重新打开并检查音效库。");
    EXPECT_EQ(server().signals, (std::vector<int>{15})) << "no second stop";
    fake.mainQueue.advance(2.0);
    EXPECT_TRUE(fake.application.alerts.empty());
    EXPECT_TRUE(fake.application.ended());
}

TEST_F(ControllerTest, QuitAfterTheServerEndedButBeforeItsCompletionEndsAtOnce) {
    launch();
    server().ignoresTerminate = true;
    app->fail("x");
    server().exit();  // ended; its completion is posted but has not run
    // The quit goes by whether the server has ended, not by whether its completion has run, so it
    // has nothing to wait for and is never pending.
    fake.application.terminate();
    EXPECT_TRUE(fake.application.ended());
    EXPECT_FALSE(app->isQuitPending());
    fake.mainQueue.runUntilIdle();
    // The completion that arrives afterwards must not end the loop a second time.
    EXPECT_EQ(fake.application.loopEnds, 1);
}

TEST_F(ControllerTest, QuitWhenNoServerRunsEndsAtOnce) {
    // Has to be set before the launch, which starts the process and shows the alert within the
    // same call.
    fake.processes.prepare = [](FakeChildProcess& process) { process.launchError = "refused"; };
    fake.application.whileAlertIsUp = [this] {
        // Another quit while the alert is up meets the same immediate answer.
        EXPECT_EQ(app->applicationShouldTerminate(), TerminateReply::Now);
    };
    launch();
    EXPECT_FALSE(app->isQuitPending());
    EXPECT_TRUE(fake.application.ended());
    EXPECT_EQ(fake.application.loopEnds, 1);
}

// A reply given inside the request would reach the application before it had been told to wait for
// one. The reply is therefore posted and arrives with the next run of the queue.
TEST_F(ControllerTest, TheApprovalIsPostedNeverGivenInsideTheDeferringAnswer) {
    launch();
    // The server ends the moment it is asked to: the stop completes inside the quit request.
    fake.application.terminate();
    EXPECT_TRUE(fake.application.deferred());
    EXPECT_TRUE(fake.application.replies.empty());
    fake.mainQueue.runUntilIdle();
    EXPECT_EQ(fake.application.replies, (std::vector<bool>{true}));
}

TEST_F(ControllerTest, AppEndsAfterLastWindowClosed) {
    makeApp();
    EXPECT_TRUE(app->applicationShouldTerminateAfterLastWindowClosed());
}

TEST_F(ControllerTest, OutputAfterQuitIsNotHandled) {
    launch();
    server().ignoresTerminate = true;
    fake.application.terminate();
    server().exit();
    fake.mainQueue.runUntilIdle();
    ASSERT_TRUE(fake.application.ended());
    // An announcement would normally start a probe. After the end it is neither kept as pending
    // output nor acted upon.
    pipe().write(announcement(9));
    fake.mainQueue.runUntilIdle();
    EXPECT_TRUE(app->pendingOutput().empty());
    EXPECT_EQ(probeCount(), 0u);
}

}  // namespace
}  // namespace wendlow::testing
