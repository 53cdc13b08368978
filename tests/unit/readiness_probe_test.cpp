// The readiness probe: one GET with the token, 204 for exactly that URL, or the run fails.
#include "controller_fixture.h"

namespace wendlow::testing {
namespace {

// Takes startup to the point where one probe is in flight, answers it in different ways and checks
// whether the page is shown or the run fails. Success needs status 204 and the URL that was asked
// for; the controller then stores the announced URL as the endpoint, hides the overlay and loads
// the page. Other answers end startup with the message below. Further tests let the deadline, the
// server's exit or the end of the controller come before the answer.
constexpr const char* kProbeFailed = "本地服务未能确认就绪，请重新打开并检查音效库。";

class ProbeTest : public ControllerTest {
protected:
    void SetUp() override {
        launch();
        serverWrites(announcement(41000));
        // A fatal failure here keeps the test body from running, so the tests may use request 0
        // without checking that it exists.
        ASSERT_EQ(probeCount(), 1u);
    }
    // Answers the one request and then runs the main queue, since the controller's reaction has to
    // be processed before a test looks at the result.
    void answer(std::optional<HttpResponse> response) {
        probeSession().answer(0, std::move(response));
        fake.mainQueue.runUntilIdle();
    }
};

TEST_F(ProbeTest, SendsOneGetWithTheTokenRedirectsRefusedAndThreeSeconds) {
    const auto& request = *probeSession().requests[0];
    EXPECT_EQ(request.url, "http://127.0.0.1:41000/api/startup-probe/" + app->nonce());
    EXPECT_DOUBLE_EQ(request.timeoutSeconds, 3.0);
    ASSERT_NE(probeSession().policy, nullptr);
    EXPECT_FALSE(probeSession().policy->followsRedirects());
}

TEST_F(ProbeTest, A204ForTheProbeUrlShowsThePage) {
    answer(HttpResponse{204, probeUrl(41000)});
    ASSERT_TRUE(app->verifiedEndpoint().has_value());
    EXPECT_EQ(app->verifiedEndpoint()->text(), "http://127.0.0.1:41000/") << "the announced URL, not the probe URL";
    EXPECT_TRUE(overlay().hidden);
    ASSERT_EQ(webView().loads.size(), 1u);
    EXPECT_EQ(webView().loads[0].url, "http://127.0.0.1:41000/");
    EXPECT_DOUBLE_EQ(webView().loads[0].timeoutSeconds, 60.0);
    EXPECT_FALSE(app->hasFailed());
    // The checking flag stays set after success, so it means that a probe was started and not that
    // one is still running.
    EXPECT_TRUE(app->isCheckingEndpoint());
}

struct FailedAnswer {
    const char* name;
    std::optional<HttpResponse> response;
};

class ProbeFailures : public ProbeTest, public ::testing::WithParamInterface<FailedAnswer> {};

TEST_P(ProbeFailures, EndStartupWithTheProbeMessage) {
    std::optional<HttpResponse> response = GetParam().response;
    // The probe URL contains the nonce of the running app, which the table cannot know. The word
    // "probe" in a case is therefore replaced here by the real URL.
    if (response && response->url == "probe") response->url = probeUrl(41000);
    answer(response);
    EXPECT_EQ(app->failureMessage(), kProbeFailed);
    EXPECT_FALSE(app->verifiedEndpoint().has_value());
    EXPECT_TRUE(webView().loads.empty());
}

// Status and URL must both fit. A 200 from the right URL fails, and so does a 204 from the
// server's root or without a URL. The 302 arrives as an answer because redirects are not followed.
INSTANTIATE_TEST_SUITE_P(Answers, ProbeFailures,
                         ::testing::Values(FailedAnswer{"NoResponse", std::nullopt},
                                           FailedAnswer{"Ok200", HttpResponse{200, "probe"}},
                                           FailedAnswer{"RefusedRedirect", HttpResponse{302, "probe"}},
                                           FailedAnswer{"NotFound", HttpResponse{404, "probe"}},
                                           FailedAnswer{"OtherUrl", HttpResponse{204, "http://127.0.0.1:41000/"}},
                                           FailedAnswer{"NoUrl", HttpResponse{204, ""}}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(ProbeTest, CancelledByAnotherFailureAddsNoMessage) {
    server().ignoresTerminate = true;
    fake.mainQueue.advance(120.0);  // the deadline
    EXPECT_EQ(app->failureMessage(), "本地服务未能在预期时间内就绪，请重新打开并检查音效库。");
    EXPECT_TRUE(probeSession().requests[0]->cancelled);
    // Runs whatever the cancelled request still causes. The deadline message must remain, not the
    // probe message.
    fake.mainQueue.runUntilIdle();
    EXPECT_EQ(app->failureMessage(), "本地服务未能在预期时间内就绪，请重新打开并检查音效库。");
}

// The answer itself is correct, but the server has already exited. The endpoint must not be
// accepted, and the message comes from the termination handler instead of the probe.
TEST_F(ProbeTest, ServerGoneMeanwhileLeavesTheReportToItsTerminationHandler) {
    server().exit();  // its termination handler is posted, not yet run
    answer(HttpResponse{204, probeUrl(41000)});
    EXPECT_FALSE(app->verifiedEndpoint().has_value()) << "evaluated first, the answer did nothing";
    EXPECT_EQ(app->failureMessage(), "本地服务未能启动，请检查音效库后重新打开。");
}

TEST_F(ProbeTest, ControllerGoneWhenTheAnswerArrivesDoesNothing) {
    std::weak_ptr<WendlowApp> weak = app;
    // The delegate is removed first, so that the application does not keep a pointer to the
    // destroyed controller.
    fake.application.setDelegate(nullptr);
    app.reset();
    // Shows that the request in flight does not keep the controller alive.
    EXPECT_TRUE(weak.expired());
    answer(HttpResponse{204, "x"});
    EXPECT_TRUE(fake.toolkit.webView->loads.empty());
}

// One session serves the whole run. Quitting must invalidate it rather than create another.
TEST_F(ProbeTest, TheSessionIsMadeOnceAndKept) {
    answer(HttpResponse{204, probeUrl(41000)});
    quitFromMenu();
    EXPECT_EQ(fake.http.sessions.size(), 1u);
    EXPECT_TRUE(probeSession().invalidated);
}

}  // namespace
}  // namespace wendlow::testing
