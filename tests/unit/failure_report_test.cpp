// What a failure leaves for whoever runs the application: one line on standard error that
// names its cause, and exit status 1; a quit leaves neither. The alert's texts stay the same.
#include "controller_fixture.h"

namespace wendlow::testing {
namespace {

// The expected causes below spell this port out as 41000, so both change together.
constexpr int kPort = 41000;

// One row is one way to fail: what to set up, what then happens, the alert the user must see and
// the pieces the diagnostic line must contain. The steps are plain function pointers, so the
// lambdas in the table cannot capture anything.
struct FailurePath {
    const char* name;
    // Called before the launch, while there is no app yet, so environment, files and hooks are in
    // place when the app first reads them.
    void (*arrange)(FakePlatform&);
    void (*act)(ControllerTest&);  // after the launch
    std::string message;           // the alert's text, unchanged
    // Each piece may stand anywhere in the line. The wording between the pieces is free to change
    // without breaking a row.
    std::vector<std::string> causeParts;
};

// ControllerTest is already a gtest fixture, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class FailureReports : public ControllerTest, public ::testing::WithParamInterface<FailurePath> {};

TEST_P(FailureReports, OneLineNamesTheCauseAndTheStatusIsOne) {
    GetParam().arrange(fake);
    launch();
    GetParam().act(*this);
    // The line is written at once, but the alert waits for the stop to end. Moving the fake clock
    // on gives the stop its time before both are checked.
    fake.mainQueue.advance(10);

    ASSERT_EQ(fake.application.alerts.size(), 1u);
    EXPECT_EQ(fake.application.alerts[0].informativeText, GetParam().message);
    ASSERT_EQ(fake.diagnostics.lines.size(), 1u);
    const std::string& line = fake.diagnostics.lines[0];
    for (const std::string& part : GetParam().causeParts) EXPECT_NE(line.find(part), std::string::npos) << line;
    // The nonce is the last part of the probe's address, so any message that quotes that address
    // could carry it. The check runs for every row, not only for those about the probe.
    EXPECT_EQ(line.find(app->nonce()), std::string::npos) << "never the token: " << line;
    // The words come from the OtherInstance row, which writes them to the server's output before
    // the line the app recognises.
    EXPECT_EQ(line.find("server says"), std::string::npos) << "never the server's output: " << line;
    EXPECT_EQ(app->exitStatus(), 1);
}

// The test calls both steps without checking them, so a row that needs no step takes one of these
// two instead of a null pointer.
void nothing(FakePlatform&) {}
void noAction(ControllerTest&) {}
// Brings the app from waiting for the address to waiting for the probe, so the rows that call it
// fail in the later phase.
void announce(ControllerTest& test) { test.serverWrites(ControllerTest::announcement(kPort)); }

// The row's name becomes part of the test's name, so it must be unique and made of letters, digits
// and underscores only.
INSTANTIATE_TEST_SUITE_P(
    Paths, FailureReports,
    ::testing::Values(
        FailurePath{"SourceGivenButEmpty",
                    [](FakePlatform& fake) {
                        // The fixture's own source folder still exists, but a folder given in the
                        // environment is not replaced by a search. The cause therefore names the
                        // one file that was looked for.
                        fake.environment.variables = {{"TALLOWBY_SOURCE", "/srv/empty"}};
                    },
                    noAction,
                    "找不到Tallowby开发源码。",
                    {"TALLOWBY_SOURCE", "/srv/empty/tallowby/server.py"}},
        FailurePath{"SourceFoundNowhere",
                    [](FakePlatform& fake) {
                        // Clearing the paths removes the server.py that the fixture entered, so
                        // the search from the program's folder upwards ends without a find.
                        fake.fileSystem.paths.clear();
                        fake.bundle.directory = "/opt/wendlow/bin";
                    },
                    noAction,
                    "找不到Tallowby开发源码。",
                    {"no tallowby/server.py in /opt/wendlow/bin or any folder above it", "TALLOWBY_SOURCE"}},
        FailurePath{"LaunchRefused",
                    [](FakePlatform& fake) {
                        // A bare interpreter name is run through /usr/bin/env, which is why the
                        // expected command line starts with it.
                        fake.environment.variables = {{"TALLOWBY_PYTHON", "python3.11"}};
                        // The process is created during the launch, so the error has to be planted
                        // through this hook and cannot be set on server() beforehand.
                        fake.processes.prepare = [](FakeChildProcess& process) {
                            process.launchError = "Permission denied";
                        };
                    },
                    noAction,
                    "无法启动 Python 本地服务：Permission denied",
                    {"could not be started", "/usr/bin/env python3.11 -u -m tallowby.server --no-browser --port 0",
                     kSourceDirectory, "Permission denied"}},
        FailurePath{"NoWebEngine",
                    [](FakePlatform& fake) { fake.toolkit.webViewUnavailable = "no wendlow-web-engine.so"; },
                    noAction,
                    "无法载入网页组件：no wendlow-web-engine.so",
                    {"web engine", "no wendlow-web-engine.so"}},
        FailurePath{
            "OtherInstance",
            nothing,
            [](ControllerTest& test) { test.serverWrites("server says hello\n另一个新版 TESKAR DUDIV 正在运行\n"); },
            "另一个新版 TESKAR DUDIV 正在运行。请先退出其他窗口后再试。",
            {"another copy", "running"}},
        FailurePath{"ProbeStatus",
                    nothing,
                    [](ControllerTest& test) {
                        announce(test);
                        // The address is the probe's own, so the status alone makes this answer a
                        // failure.
                        test.probeSession().answer(0, HttpResponse{404, test.probeUrl(kPort)});
                        test.fake.mainQueue.runUntilIdle();
                    },
                    "本地服务未能确认就绪，请重新打开并检查音效库。",
                    {"http://127.0.0.1:41000/", "readiness check", "status 404"}},
        FailurePath{"ProbeConnectionError",
                    nothing,
                    [](ControllerTest& test) {
                        // The expected cause is split into the words before and after the address,
                        // because the token that stood between them has been taken out.
                        announce(test);
                        // An error text that quotes the probe's address does not carry the token on.
                        test.probeSession().answer(0, std::nullopt,
                                                   "Could not connect to " + test.probeUrl(kPort) + ": refused");
                        test.fake.mainQueue.runUntilIdle();
                    },
                    "本地服务未能确认就绪，请重新打开并检查音效库。",
                    {"http://127.0.0.1:41000/", "no answer", "Could not connect to", ": refused"}},
        FailurePath{"ProbeOtherAddress",
                    nothing,
                    [](ControllerTest& test) {
                        announce(test);
                        // The status is the right one, but the address lacks the probe's path. An
                        // answer counts only if it comes from the address that was asked.
                        test.probeSession().answer(0, HttpResponse{204, "http://127.0.0.1:41000/"});
                        test.fake.mainQueue.runUntilIdle();
                    },
                    "本地服务未能确认就绪，请重新打开并检查音效库。",
                    {"answer was for another address"}},
        FailurePath{"DeadlineBeforeTheAnnouncement",
                    nothing,
                    [](ControllerTest& test) { test.fake.mainQueue.advance(120.0); },
                    "本地服务未能在预期时间内就绪，请重新打开并检查音效库。",
                    {"startup deadline of 120 s", "not announced its address"}},
        FailurePath{"DeadlineDuringTheProbe",
                    [](FakePlatform& fake) {
                        // Shortens the warning to 1 second and the deadline to 2.5, and shows that
                        // the line reports the value in force, with its fraction.
                        fake.environment.variables = {{"WENDLOW_TEST_WARNING_SECONDS", "1"},
                                                      {"WENDLOW_TEST_DEADLINE_SECONDS", "2.5"}};
                    },
                    [](ControllerTest& test) {
                        announce(test);
                        // Announcing takes no time on the fake clock, so this lands exactly on the
                        // deadline counted from the launch, with the probe still unanswered.
                        test.fake.mainQueue.advance(2.5);
                    },
                    "本地服务未能在预期时间内就绪，请重新打开并检查音效库。",
                    {"startup deadline of 2.5 s", "readiness check had not been answered"}},
        FailurePath{"ServerExitsBeforeItIsReady",
                    nothing,
                    [](ControllerTest& test) {
                        // The first member tells a signal from a normal exit, and the number is
                        // read accordingly: false with 3 is exit status 3, true with 9 is signal
                        // 9.
                        test.server().exit(ProcessTermination{false, 3, {}});
                        test.fake.mainQueue.runUntilIdle();
                    },
                    "本地服务未能启动，请检查音效库后重新打开。",
                    {"the server ended before it announced its address", "exit status 3",
                     "; wendlow --server-output shows what it said"}},
        FailurePath{"InterpreterNotFound",
                    nothing,
                    [](ControllerTest& test) {
                        // 127 is what env and the shells return for a command they cannot find, so
                        // the cause adds that meaning to the number.
                        test.server().exit(ProcessTermination{false, 127, {}});
                        test.fake.mainQueue.runUntilIdle();
                    },
                    "本地服务未能启动，请检查音效库后重新打开。",
                    {"exit status 127", "interpreter was not found"}},
        FailurePath{"ServerKilledDuringTheProbe",
                    nothing,
                    [](ControllerTest& test) {
                        announce(test);
                        // The alert is the same as for an end before the announcement; only the
                        // diagnostic line tells the two phases apart.
                        test.server().exit(ProcessTermination{true, 9, "SIGKILL"});
                        test.fake.mainQueue.runUntilIdle();
                    },
                    "本地服务未能启动，请检查音效库后重新打开。",
                    {"during its readiness check", "signal 9 (SIGKILL)"}},
        FailurePath{"ServerCrashesUnderThePage",
                    nothing,
                    [](ControllerTest& test) {
                        // The launch has already happened when this step runs, so launchToReady()
                        // cannot be used and its remaining steps are repeated here.
                        announce(test);
                        test.probeSession().answer(0, HttpResponse{204, test.probeUrl(kPort)});
                        test.fake.mainQueue.runUntilIdle();
                        // Once the page has been shown, the end of the server counts as a stop and
                        // not as a failed start, so the alert's text differs from the rows above.
                        test.server().exit(ProcessTermination{true, 11, "SIGSEGV"});
                        test.fake.mainQueue.runUntilIdle();
                    },
                    "本地服务已停止，请重新打开并检查音效库。",
                    {"while its page was shown", "signal 11 (SIGSEGV)"}},
        FailurePath{"ServerEndUndescribed",
                    nothing,
                    [](ControllerTest& test) {
                        // The app learns that the server ended but not how. It must still fail and
                        // say so, without making up a status.
                        test.server().exit(std::nullopt);
                        test.fake.mainQueue.runUntilIdle();
                    },
                    "本地服务未能启动，请检查音效库后重新打开。",
                    {"the server ended", "did not describe"}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(ControllerTest, AQuitIsNoFailureAndEndsWithStatusZero) {
    launchToReady();
    quitFromMenu();
    EXPECT_TRUE(fake.application.ended());
    EXPECT_TRUE(fake.diagnostics.lines.empty());
    EXPECT_EQ(app->exitStatus(), 0);
}

TEST_F(ControllerTest, AQuitFromTheOverlayWhileTheServerStartsEndsWithStatusZero) {
    launch();
    // No address has been announced, so the overlay is still up and its button is pressed
    // directly. The server ends before it was ready here too, but because the user asked for it,
    // that is no failure.
    overlay().description.buttonAction();
    fake.mainQueue.runUntilIdle();
    EXPECT_TRUE(fake.application.ended());
    EXPECT_TRUE(fake.diagnostics.lines.empty());
    EXPECT_EQ(app->exitStatus(), 0);
}

TEST_F(ControllerTest, AQuitDuringAFailureStopKeepsTheFailuresLineAndStatus) {
    launch();
    // Keeps the server alive after the stop signal, so the failure's stop is still under way when
    // the quit arrives.
    server().ignoresTerminate = true;
    fake.mainQueue.advance(120.0);  // the deadline
    ASSERT_EQ(fake.diagnostics.lines.size(), 1u) << "reported at once, before the stop ends";
    quitFromMenu();
    // Only this end lets the stop finish. The signal is the result of the stop and must not be
    // reported as a second failure.
    server().exit(ProcessTermination{true, 15, "SIGTERM"});
    fake.mainQueue.runUntilIdle();
    EXPECT_TRUE(fake.application.alerts.empty()) << "the quit takes the alert's place";
    EXPECT_TRUE(fake.application.ended());
    EXPECT_EQ(fake.diagnostics.lines.size(), 1u);
    EXPECT_EQ(app->exitStatus(), 1);
}

TEST_F(ControllerTest, OnlyTheFirstFailureIsReported) {
    launch();
    // With the server still running, the first failure's stop is not over when the second one
    // comes, which is the moment a second line could slip in.
    server().ignoresTerminate = true;
    app->fail("第一", "first cause");
    app->fail("第二", "second cause");
    EXPECT_EQ(fake.diagnostics.lines, (std::vector<std::string>{"first cause"}));
}

// The words cover a plain status, a status with a known meaning, a signal with its name, a signal
// without one, where the number stands alone, and an end without any description.
TEST(FailureCause, ProcessEndsInWords) {
    EXPECT_EQ(processEndText(ProcessTermination{false, 0, {}}), "exit status 0");
    EXPECT_EQ(processEndText(ProcessTermination{false, 126, {}}), "exit status 126, the interpreter could not be run");
    EXPECT_EQ(processEndText(ProcessTermination{true, 6, "SIGABRT"}), "signal 6 (SIGABRT)");
    EXPECT_EQ(processEndText(ProcessTermination{true, 40, {}}), "signal 40");
    EXPECT_EQ(processEndText(std::nullopt), "an end the system did not describe");
}

TEST(FailureCause, TheSecretIsTakenOutEverywhere) {
    EXPECT_EQ(withoutSecret("a/abc/b abc", "abc"), "a/…/b …");
    // Neighbouring finds are replaced one by one and not merged, so two secrets in a row leave two
    // marks.
    EXPECT_EQ(withoutSecret("abcabc", "abc"), "……");
    EXPECT_EQ(withoutSecret("nothing", ""), "nothing");
}

}  // namespace
}  // namespace wendlow::testing
