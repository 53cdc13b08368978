// The launch sequence and the server launch: finding the source, the command line, the
// environment, the output wiring and the two failures of the launch itself.
#include <algorithm>
#include <cctype>

#include "controller_fixture.h"
#include "server/ServerSource.h"

namespace wendlow::testing {
namespace {

TEST_F(ControllerTest, LaunchesExactlyTheServerCommandInTheSourceDirectory) {
    fake.environment.variables = {{"HOME", "/home/user"}, {"PATH", "/usr/bin"}};
    launch();

    ASSERT_EQ(fake.processes.processes.size(), 1u);
    EXPECT_EQ(server().executable, "/usr/bin/env");
    EXPECT_EQ(server().arguments,
              (std::vector<std::string>{"python3", "-u", "-m", "tallowby.server", "--no-browser", "--port", "0"}));
    EXPECT_EQ(server().workingDirectory, kSource);
    EXPECT_EQ(server().launches, 1);
    EXPECT_TRUE(server().isRunning());
    EXPECT_EQ(server().environment, (std::map<std::string, std::string>{{"HOME", "/home/user"},
                                                                        {"PATH", "/usr/bin"},
                                                                        {"PYTHONIOENCODING", "utf-8"},
                                                                        {"PYTHONDONTWRITEBYTECODE", "1"},
                                                                        {"TALLOWBY_STARTUP_PROBE", app->nonce()}}));
    // One pipe carries both streams.
    ASSERT_EQ(fake.processes.pipes.size(), 1u);
    EXPECT_EQ(server().standardOutput, app->outputPipe());
    EXPECT_EQ(server().standardError, app->outputPipe());
    EXPECT_EQ(app->serverProcess(), fake.processes.processes[0]);
}

TEST_F(ControllerTest, ServerVariablesReplaceInheritedValuesAndTheInterpreterIsTakenVerbatim) {
    fake.environment.variables = {{"PYTHONIOENCODING", "latin-1"},
                                  {"PYTHONDONTWRITEBYTECODE", ""},
                                  {"TALLOWBY_STARTUP_PROBE", "forged"},
                                  {"TALLOWBY_PYTHON", " ~/py 3 "},
                                  {"LANG", "zh_CN.UTF-8"}};
    launch();
    EXPECT_EQ(server().arguments.front(), " ~/py 3 ");
    EXPECT_EQ(server().environment.at("PYTHONIOENCODING"), "utf-8");
    EXPECT_EQ(server().environment.at("PYTHONDONTWRITEBYTECODE"), "1");
    EXPECT_EQ(server().environment.at("TALLOWBY_STARTUP_PROBE"), app->nonce());
    EXPECT_EQ(server().environment.at("LANG"), "zh_CN.UTF-8");
    EXPECT_EQ(server().environment.at("TALLOWBY_PYTHON"), " ~/py 3 ");
}

TEST_F(ControllerTest, HandlersAreInstalledBeforeTheLaunch) {
    launch();
    EXPECT_TRUE(server().outputAttachedAtLaunch);
    EXPECT_TRUE(server().terminationHandlerSetAtLaunch);
    // Where the output is copied for the user, the token the server was given never shows.
    EXPECT_EQ(pipe().secrets, std::vector<std::string>{app->nonce()});
    // An immediate exit is delivered through the termination handler.
    server().exit();
    fake.mainQueue.runUntilIdle();
    EXPECT_EQ(app->failureMessage(), "本地服务未能启动，请检查音效库后重新打开。");
}

TEST_F(ControllerTest, EveryChunkReachesReceiveInOrderAndEndOfFileDeliversNothing) {
    launch();
    // No announcement and no line feed: the bytes stay in the buffer in the order written.
    pipe().write(std::string("out-1 "));
    pipe().write(std::string("err-1 "));
    pipe().write(std::string("out-2"));
    fake.mainQueue.runUntilIdle();
    std::string buffered(app->pendingOutput().begin(), app->pendingOutput().end());
    EXPECT_EQ(buffered, "out-1 err-1 out-2");

    pipe().endOfFile();
    pipe().write(std::string("late"));
    fake.mainQueue.runUntilIdle();
    EXPECT_EQ(std::string(app->pendingOutput().begin(), app->pendingOutput().end()), "out-1 err-1 out-2");
    EXPECT_FALSE(app->hasFailed());
}

TEST_F(ControllerTest, MissingSourceFailsAfterTheWindowIsUpWithoutProcessOrTimers) {
    fake.environment.variables = {{"TALLOWBY_SOURCE", "/srv/empty"}};
    launch();
    EXPECT_TRUE(fake.processes.processes.empty());
    EXPECT_TRUE(fake.processes.pipes.empty());
    EXPECT_EQ(app->serverProcess(), nullptr);
    EXPECT_EQ(fake.mainQueue.pendingTimers(), 0u);
    ASSERT_EQ(fake.application.alerts.size(), 1u);
    EXPECT_EQ(fake.application.alerts[0].messageText, "TESKAR DUDIV 无法启动");
    EXPECT_EQ(fake.application.alerts[0].informativeText, "找不到Tallowby开发源码。");
    // The window, the menu and the overlay were on screen before the failure.
    EXPECT_TRUE(window().orderedFront);
    EXPECT_TRUE(fake.application.mainMenu.has_value());
    EXPECT_TRUE(fake.application.ended());
}

TEST_F(ControllerTest, RefusedLaunchKeepsTheProcessAndPipeAndSchedulesNoTimer) {
    fake.processes.prepare = [](FakeChildProcess& process) { process.launchError = "No such file or directory"; };
    launch();
    ASSERT_EQ(fake.processes.processes.size(), 1u);
    EXPECT_EQ(app->serverProcess(), fake.processes.processes[0]);
    EXPECT_NE(app->outputPipe(), nullptr);
    EXPECT_FALSE(server().isRunning());
    EXPECT_EQ(fake.mainQueue.pendingTimers(), 0u);
    EXPECT_EQ(app->failureMessage(), "无法启动 Python 本地服务：No such file or directory");
    ASSERT_EQ(fake.application.alerts.size(), 1u);
    EXPECT_TRUE(fake.application.ended());
}

TEST_F(ControllerTest, TheServerIsLaunchedBeforeMenusWindowAndWebViewAreBuilt) {
    bool uiBuiltAtLaunch = true;
    fake.processes.prepare = [&](FakeChildProcess& process) {
        process.onLaunch = [&] {
            uiBuiltAtLaunch = fake.application.mainMenu.has_value() || fake.toolkit.window || fake.toolkit.webView ||
                              fake.toolkit.overlay;
        };
    };
    launch();
    EXPECT_EQ(server().launches, 1);
    EXPECT_FALSE(uiBuiltAtLaunch);
    // The window with its overlay is still what the user sees first.
    EXPECT_TRUE(window().orderedFront);
    EXPECT_EQ(overlayText(), "正在准备音效库…");
    EXPECT_FALSE(overlay().hidden);
    EXPECT_EQ(fake.mainQueue.timerDelays(), (std::vector<double>{20.0, 120.0}));
}

// The server starts before the toolkit: willFinishLaunching launches it, starts the startup
// timers and makes the probe's session, and builds nothing; the window and the overlay come
// with didFinishLaunching, and the server is not launched again.
TEST_F(ControllerTest, WillFinishLaunchingStartsTheServerAndItsProbeSessionBeforeAnyWindow) {
    makeApp();
    app->applicationWillFinishLaunching();
    ASSERT_EQ(fake.processes.processes.size(), 1u);
    EXPECT_EQ(server().launches, 1);
    EXPECT_EQ(fake.http.sessions.size(), 1u) << "the probe's session is ready before the announcement";
    EXPECT_FALSE(fake.application.mainMenu.has_value());
    EXPECT_FALSE(fake.toolkit.window);
    EXPECT_FALSE(fake.toolkit.webView);
    EXPECT_EQ(fake.mainQueue.timerDelays(), (std::vector<double>{20.0, 120.0}));

    app->applicationDidFinishLaunching();
    fake.mainQueue.runUntilIdle();
    EXPECT_EQ(fake.processes.processes.size(), 1u);
    EXPECT_EQ(server().launches, 1);
    EXPECT_EQ(fake.http.sessions.size(), 1u);
    EXPECT_TRUE(window().orderedFront);
    EXPECT_EQ(overlayText(), "正在准备音效库…");
    EXPECT_EQ(fake.mainQueue.timerDelays(), (std::vector<double>{20.0, 120.0}));

    serverWrites(announcement(40002));
    EXPECT_EQ(probeSession().requests.size(), 1u);
}

// Startup timers that come due before the window exists (a slow start of the toolkit) take
// effect once it is up: the warning on the overlay, the deadline's failure with its alert.
TEST_F(ControllerTest, StartupTimersDueBeforeTheWindowTakeEffectOnceItIsUp) {
    struct Case {
        const char* name;
        double elapsed;
        bool fails;
    };
    for (const Case& c : {Case{"warning", 0.7, false}, Case{"deadline", 1.5, true}}) {
        SCOPED_TRACE(c.name);
        FakePlatform fresh;
        fresh.bundle.directory = std::string(kSource) + "/build";
        fresh.fileSystem.paths.insert(std::string(kSource) + "/tallowby/server.py");
        fresh.environment.variables = {{"WENDLOW_TEST_WARNING_SECONDS", "0.5"}, {"WENDLOW_TEST_DEADLINE_SECONDS", "1"}};
        Platform freshPlatform = fresh.platform();
        auto controller = std::make_shared<WendlowApp>(freshPlatform);
        fresh.application.setDelegate(controller.get());
        controller->applicationWillFinishLaunching();
        fresh.mainQueue.advance(c.elapsed);
        EXPECT_FALSE(controller->hasFailed()) << "nothing is reported before the window";
        EXPECT_TRUE(fresh.application.alerts.empty());

        controller->applicationDidFinishLaunching();
        fresh.mainQueue.runUntilIdle();
        EXPECT_TRUE(fresh.toolkit.window && fresh.toolkit.window->orderedFront);
        if (c.fails) {
            EXPECT_EQ(controller->failureMessage(), "本地服务未能在预期时间内就绪，请重新打开并检查音效库。");
            EXPECT_EQ(fresh.toolkit.overlay->label()->text(), "正在停止本地服务，请稍候…");
        } else {
            EXPECT_FALSE(controller->hasFailed());
            EXPECT_EQ(fresh.toolkit.overlay->label()->text(), "准备时间较长，请稍候…");
        }
    }
}

// Without a display the application terminates right after willFinishLaunching: the server
// it started is stopped like any other (SIGTERM, SIGKILL after the grace period) and the
// application ends once it has gone, with no window and no alert.
TEST_F(ControllerTest, WithoutAToolkitTheStartedServerIsStoppedBeforeTheEnd) {
    fake.application.toolkitFails = true;
    fake.processes.prepare = [&](FakeChildProcess& process) {
        process.ignoresTerminate = true;
        // What the server says waits for a launch that never comes: it holds up nothing.
        process.onLaunch = [&] { pipe().write(announcement(40003)); };
    };
    launch();
    ASSERT_EQ(fake.processes.processes.size(), 1u);
    EXPECT_TRUE(app->isQuitPending());
    EXPECT_EQ(server().signals, (std::vector<int>{15}));
    EXPECT_FALSE(fake.application.ended()) << "the end waits for the server";

    fake.mainQueue.advance(app->stopGracePeriod());
    EXPECT_EQ(server().signals, (std::vector<int>{15, 9}));
    EXPECT_TRUE(fake.application.ended());
    EXPECT_TRUE(fake.application.alerts.empty());
    EXPECT_FALSE(fake.toolkit.window);
    EXPECT_EQ(probeCount(), 0u);
}

TEST_F(ControllerTest, OutputAndEndOfAnEarlyServerWaitForTheWholeLaunchSequence) {
    // The server writes its announcement and ends while the window is still being built.
    fake.processes.prepare = [&](FakeChildProcess& process) {
        process.onLaunch = [&] {
            fake.mainQueue.post([&] {
                pipe().write(announcement(40001));
                server().exit();
            });
        };
    };
    launch();
    // Both were handled once the window and the overlay existed: the announcement started
    // the probe, the end was reported on the overlay and in the alert.
    EXPECT_EQ(probeCount(), 1u);
    EXPECT_TRUE(window().orderedFront);
    ASSERT_EQ(fake.application.alerts.size(), 1u);
    EXPECT_EQ(fake.application.alerts[0].informativeText, "本地服务未能启动，请检查音效库后重新打开。");
}

struct EarlyArrivalCase {
    const char* name;
    // What comes before the loop runs the launch: right at the server's launch, or once
    // willFinishLaunching has returned.
    void (*atLaunch)(ControllerTest&);
    void (*beforeTheLoop)(ControllerTest&);
    bool quit;  // the stop is a quit's (no alert), else the failure's
};

class EarlyArrival : public ControllerTest, public ::testing::WithParamInterface<EarlyArrivalCase> {};

// The server's other-instance line, already in its output when the launch sequence runs, or
// a termination signal already delivered: the window comes up as every stop shows it, the
// page hidden behind the overlay that says the server stops, and the stop ends as always.
TEST_P(EarlyArrival, IsSeenOnceTheWindowIsUp) {
    const EarlyArrivalCase& c = GetParam();
    fake.processes.prepare = [&](FakeChildProcess& process) {
        process.ignoresTerminate = true;
        process.onLaunch = [&] {
            if (c.atLaunch) c.atLaunch(*this);
        };
    };
    makeApp();
    fake.application.run();
    if (c.beforeTheLoop) c.beforeTheLoop(*this);
    fake.mainQueue.runUntilIdle();

    ASSERT_TRUE(app->isStopping());
    EXPECT_EQ(server().signals, (std::vector<int>{15}));
    EXPECT_TRUE(fake.toolkit.window && window().orderedFront);
    EXPECT_EQ(overlayText(), "正在停止本地服务，请稍候…");
    EXPECT_FALSE(overlay().hidden);
    EXPECT_TRUE(webView().hidden);
    EXPECT_GT(window().focusCleared, 0) << "the keyboard focus left the page";
    EXPECT_EQ(app->isQuitPending(), c.quit);

    fake.mainQueue.advance(app->stopGracePeriod());
    EXPECT_EQ(server().signals, (std::vector<int>{15, 9}));
    EXPECT_TRUE(fake.application.ended());
    if (c.quit) {
        EXPECT_TRUE(fake.application.alerts.empty());
    } else {
        ASSERT_EQ(fake.application.alerts.size(), 1u);
        EXPECT_EQ(fake.application.alerts[0].informativeText,
                  "另一个新版 TESKAR DUDIV 正在运行。请先退出其他窗口后再试。");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EarlyArrival,
    ::testing::Values(EarlyArrivalCase{"OtherInstanceLineAlreadyWritten",
                                       [](ControllerTest& test) {
                                           test.pipe().write(
                                               "另一个新版 TESKAR DUDIV 正在运行。请先退出其他窗口后再试。\n");
                                       },
                                       nullptr, false},
                      EarlyArrivalCase{"TerminationSignalAlreadyDelivered", nullptr,
                                       [](ControllerTest& test) { test.fake.application.terminate(); }, true}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

struct HeldFailureCase {
    const char* name;
    void (*arrange)(FakePlatform&);
    std::string message;
};

class HeldStartFailure : public ControllerTest, public ::testing::WithParamInterface<HeldFailureCase> {};

// A start that fails before the overlay exists is reported on it once the window is up,
// with the same message, alert and end as ever.
TEST_P(HeldStartFailure, IsReportedOnceTheWindowIsUp) {
    GetParam().arrange(fake);
    bool windowUpAtTheAlert = false;
    std::string overlayAtTheAlert;
    fake.application.whileAlertIsUp = [&] {
        windowUpAtTheAlert = fake.toolkit.window && fake.toolkit.window->orderedFront;
        overlayAtTheAlert = overlayText();
    };
    launch();
    ASSERT_EQ(fake.application.alerts.size(), 1u);
    EXPECT_EQ(fake.application.alerts[0].messageText, "TESKAR DUDIV 无法启动");
    EXPECT_EQ(fake.application.alerts[0].informativeText, GetParam().message);
    EXPECT_TRUE(windowUpAtTheAlert);
    EXPECT_EQ(overlayAtTheAlert, "正在停止本地服务，请稍候…");
    EXPECT_TRUE(fake.application.mainMenu.has_value());
    EXPECT_TRUE(fake.application.ended());
    // A startup timer of a server that was launched changes nothing after the failure.
    fake.mainQueue.advance(600);
    EXPECT_EQ(fake.application.alerts.size(), 1u);
    EXPECT_EQ(app->failureMessage(), GetParam().message);
    if (fake.processes.processes.empty() || !server().launches || server().launchError) {
        EXPECT_TRUE(fake.application.sessionEndInhibitions.empty()) << "no server was stopped";
    } else {
        EXPECT_EQ(server().signals, (std::vector<int>{15})) << "the server already started is stopped";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HeldStartFailure,
    ::testing::Values(HeldFailureCase{"MissingSource",
                                      [](FakePlatform& fake) {
                                          fake.environment.variables = {{"TALLOWBY_SOURCE", "/srv/empty"}};
                                      },
                                      "找不到Tallowby开发源码。"},
                      HeldFailureCase{"RefusedLaunch",
                                      [](FakePlatform& fake) {
                                          fake.processes.prepare = [](FakeChildProcess& process) {
                                              process.launchError = "Permission denied";
                                          };
                                      },
                                      "无法启动 Python 本地服务：Permission denied"},
                      HeldFailureCase{
                          "NoWebEngine",
                          [](FakePlatform& fake) { fake.toolkit.webViewUnavailable = "no wendlow-web-engine.so"; },
                          "无法载入网页组件：no wendlow-web-engine.so"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(ControllerTest, SuccessfulLaunchSchedulesTheWarningAndTheDeadline) {
    launch();
    EXPECT_EQ(fake.mainQueue.timerDelays(), (std::vector<double>{20.0, 120.0}));
}

// The timers count from the launch: they are running before the web view, the menus, the
// window and the overlay are built, so building them takes nothing from the deadline.
TEST_F(ControllerTest, StartupTimersRunFromTheLaunchBeforeAnythingIsBuilt) {
    fake.environment.variables = {{"WENDLOW_TEST_WARNING_SECONDS", "0.5"}, {"WENDLOW_TEST_DEADLINE_SECONDS", "1"}};
    std::vector<double> timersAtTheWebView;
    bool launchedBefore = false;
    fake.toolkit.whileMakingWebView = [&] {
        launchedBefore = !fake.processes.processes.empty() && server().launches == 1;
        timersAtTheWebView = fake.mainQueue.timerDelays();
        // Building the window takes time; the deadline does not move with it.
        fake.mainQueue.advance(0.3);
    };
    launch();
    EXPECT_TRUE(launchedBefore);
    EXPECT_EQ(timersAtTheWebView, (std::vector<double>{0.5, 1.0}));
    fake.mainQueue.advance(0.7);
    EXPECT_TRUE(app->hasFailed()) << "the deadline is 1 s after the launch";
    EXPECT_EQ(app->failureMessage(), "本地服务未能在预期时间内就绪，请重新打开并检查音效库。");
}

TEST(StartupNonce, EachControllerGetsAFreshTokenOf32LowerCaseHexDigits) {
    FakePlatform fake;
    Platform platform = fake.platform();
    WendlowApp first(platform), second(platform);
    for (const auto* app : {&first, &second}) {
        const std::string& nonce = app->nonce();
        EXPECT_EQ(nonce.size(), 32u);
        EXPECT_TRUE(std::all_of(nonce.begin(), nonce.end(), [](char c) {
            return std::isdigit(c) || (c >= 'a' && c <= 'f');
        })) << nonce;
        EXPECT_EQ(nonce[12], '4') << "version 4 UUID";
    }
    EXPECT_NE(first.nonce(), second.nonce());
}

struct SearchCase {
    const char* name;
    std::optional<std::string> resources;
    std::string bundleDirectory;
    std::vector<std::string> scripts;  // existing ".../tallowby/server.py" paths
    std::string expected;
};

class UpwardSourceSearch : public ::testing::TestWithParam<SearchCase> {};

TEST_P(UpwardSourceSearch, FindsTheNearestDirectoryWithTheServer) {
    const SearchCase& c = GetParam();
    FakeBundle bundle;
    bundle.resources = c.resources;
    bundle.directory = c.bundleDirectory;
    FakeFileSystem fileSystem;
    fileSystem.paths.insert(c.scripts.begin(), c.scripts.end());
    SourceSearch search = findSourceDirectory(bundle, fileSystem);
    EXPECT_EQ(search.directory, c.expected);
    EXPECT_TRUE(search.refused.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UpwardSourceSearch,
    ::testing::Values(
        SearchCase{"ResourceDirectoryFirst",
                   "/usr/share/wendlow",
                   "/usr/bin",
                   {"/usr/share/wendlow/tallowby/server.py", "/usr/tallowby/server.py"},
                   "/usr/share/wendlow"},
        SearchCase{"NearestEnclosing",
                   std::nullopt,
                   "/src/a/b/build",
                   {"/src/a/tallowby/server.py", "/src/tallowby/server.py"},
                   "/src/a"},
        SearchCase{"BundleDirectoryItself", std::nullopt, "/src/app", {"/src/app/tallowby/server.py"}, "/src/app"},
        SearchCase{"RootWhenNoneFound", std::nullopt, "/src/a/b", {}, "/"},
        SearchCase{"RootItselfHoldsIt", std::nullopt, "/src/a", {"/tallowby/server.py"}, "/"},
        SearchCase{"ResourceDirectoryWithoutServerSearchesUpward",
                   "/opt/w/share/wendlow",
                   "/opt/w/bin",
                   {"/opt/w/tallowby/server.py"},
                   "/opt/w"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

struct OwnershipCase {
    const char* name;
    std::map<std::string, FileWriters> writers;  // the others are the user's, mode 0755
    std::string expected;
    std::vector<std::string> refusedReasons;  // nearest first
};

class SourceOwnership : public ::testing::TestWithParam<OwnershipCase> {};

// A candidate another user could have written is passed over as if it held no server.
TEST_P(SourceOwnership, RefusesWhatAnotherUserCouldHaveWritten) {
    const OwnershipCase& c = GetParam();
    FakeBundle bundle;
    bundle.directory = "/tmp/checkout/build";
    FakeFileSystem fileSystem;
    fileSystem.paths = {"/tmp/checkout/tallowby/server.py", "/tmp/tallowby/server.py"};
    fileSystem.writersOf = c.writers;
    SourceSearch search = findSourceDirectory(bundle, fileSystem);
    EXPECT_EQ(search.directory, c.expected);
    EXPECT_EQ(search.found, c.expected != "/");
    std::vector<std::string> reasons;
    for (const RefusedSource& refused : search.refused) reasons.push_back(refused.reason);
    EXPECT_EQ(reasons, c.refusedReasons);
}

constexpr unsigned kOther = 1001;

INSTANTIATE_TEST_SUITE_P(
    Cases, SourceOwnership,
    ::testing::Values(
        OwnershipCase{"TheUsersOwn", {}, "/tmp/checkout", {}},
        OwnershipCase{"OwnedByRoot",
                      {{"/tmp/checkout", {0, 0755}},
                       {"/tmp/checkout/tallowby", {0, 0755}},
                       {"/tmp/checkout/tallowby/server.py", {0, 0644}}},
                      "/tmp/checkout",
                      {}},
        OwnershipCase{"StickyTmpItselfIsRefused",
                      {{"/tmp/checkout", {kOther, 0755}}, {"/tmp", {0, 01777}}},
                      "/",
                      {"/tmp/checkout belongs to another user (uid 1001)",
                       "/tmp is writable by its group or by other users (mode 1777)"}},
        OwnershipCase{"PackageOfAnotherUser",
                      {{"/tmp/checkout/tallowby", {kOther, 0755}}},
                      "/tmp",
                      {"/tmp/checkout/tallowby belongs to another user (uid 1001)"}},
        OwnershipCase{"ScriptWritableByTheGroup",
                      {{"/tmp/checkout/tallowby/server.py", {FakeFileSystem::kUser, 0664}}},
                      "/tmp",
                      {"/tmp/checkout/tallowby/server.py is writable by its group or by other users (mode 0664)"}},
        OwnershipCase{"DirectoryWritableByOthers",
                      {{"/tmp/checkout", {FakeFileSystem::kUser, 0757}}, {"/tmp/tallowby", {kOther, 0700}}},
                      "/",
                      {"/tmp/checkout is writable by its group or by other users (mode 0757)",
                       "/tmp/tallowby belongs to another user (uid 1001)"}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

struct PackageCase {
    const char* name;
    std::map<std::string, FileWriters> writers;  // the others are the user's, mode 0755
    std::map<std::string, std::string> links;    // symbolic links in the tree, where they lead
    std::string refusal;                         // empty: the checkout is run
};

class PackageTree : public ::testing::TestWithParam<PackageCase> {};

// Everything Python may read of the package counts, and every folder on the way to it.
TEST_P(PackageTree, RefusesAPackageAnythingOfWhichAnotherUserCouldHaveWritten) {
    const PackageCase& c = GetParam();
    FakeBundle bundle;
    bundle.directory = "/home/u/checkout/build";
    FakeFileSystem fileSystem;
    fileSystem.paths = {"/home/u/checkout/tallowby/server.py",
                        "/home/u/checkout/tallowby/connection_owner.py",
                        "/home/u/checkout/tallowby/__pycache__/server.cpython-311.pyc",
                        "/home/u/checkout/tallowby/static/app.js",
                        "/home/u/checkout/tallowby/sounds",
                        "/srv/other/evil.py",
                        "/tmp/theirs/x"};
    fileSystem.files = {"/home/u/checkout/tallowby/server.py", "/home/u/checkout/tallowby/connection_owner.py",
                        "/home/u/checkout/tallowby/__pycache__/server.cpython-311.pyc",
                        "/home/u/checkout/tallowby/static/app.js", "/srv/other/evil.py"};
    fileSystem.writersOf = c.writers;
    fileSystem.links = c.links;
    SourceSearch search = findSourceDirectory(bundle, fileSystem);
    if (c.refusal.empty()) {
        EXPECT_EQ(search.directory, "/home/u/checkout");
        EXPECT_TRUE(search.refused.empty());
    } else {
        EXPECT_FALSE(search.found);
        ASSERT_EQ(search.refused.size(), 1u);
        EXPECT_EQ(search.refused[0].reason, c.refusal);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PackageTree,
    ::testing::Values(
        PackageCase{"TheUsersOwnCheckout", {}, {}, ""},
        PackageCase{"UnderRootsStickyTmp", {{"/home/u", {0, 01777}}}, {}, ""},
        PackageCase{"AnotherModuleWritableByTheGroup",
                    {{"/home/u/checkout/tallowby/connection_owner.py", {FakeFileSystem::kUser, 0664}}},
                    {},
                    "/home/u/checkout/tallowby/connection_owner.py is writable by its group or by other users "
                    "(mode 0664)"},
        PackageCase{"BytecodeOfAnotherUser",
                    {{"/home/u/checkout/tallowby/__pycache__/server.cpython-311.pyc", {kOther, 0644}}},
                    {},
                    "/home/u/checkout/tallowby/__pycache__/server.cpython-311.pyc belongs to another user (uid 1001)"},
        PackageCase{"ABytecodeCacheOpenToTheGroup",
                    {{"/home/u/checkout/tallowby/__pycache__", {FakeFileSystem::kUser, 0775}}},
                    {},
                    "/home/u/checkout/tallowby/__pycache__ is writable by its group or by other users (mode 0775)"},
        PackageCase{"StaticFilesWritableByOthers",
                    {{"/home/u/checkout/tallowby/static/app.js", {FakeFileSystem::kUser, 0646}}},
                    {},
                    "/home/u/checkout/tallowby/static/app.js is writable by its group or by other users (mode 0646)"},
        PackageCase{"AFolderAboveWritableByOthers",
                    {{"/home", {0, 0777}}},
                    {},
                    "/home is writable by its group or by other users (mode 0777)"},
        PackageCase{"AFolderAboveOfAnotherUser",
                    {{"/home/u", {kOther, 0755}}},
                    {},
                    "/home/u belongs to another user (uid 1001)"},
        PackageCase{"ALinkIntoAnotherUsersFolder",
                    {{"/srv/other", {kOther, 0755}}},
                    {{"/home/u/checkout/tallowby/sounds", "/srv/other"}},
                    "/home/u/checkout/tallowby/sounds leads to /srv/other: /srv/other belongs to another user "
                    "(uid 1001)"},
        PackageCase{"ALinkIntoAStickyFolderOpenToAll",
                    {{"/tmp", {0, 01777}}, {"/tmp/theirs", {FakeFileSystem::kUser, 0777}}},
                    {{"/home/u/checkout/tallowby/sounds", "/tmp/theirs"}},
                    "/home/u/checkout/tallowby/sounds leads to /tmp/theirs: /tmp/theirs is writable by its group or "
                    "by other users (mode 0777)"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// The source is examined and run where it really is, so that no link on the way can be
// turned elsewhere between the check and the start.
TEST_F(ControllerTest, TheSourceFoundIsRunAtItsRealPath) {
    fake.fileSystem.links[kSource] = "/srv/checkouts/tallowby-src";
    fake.fileSystem.paths.insert("/srv/checkouts/tallowby-src/tallowby/server.py");
    launch();
    ASSERT_EQ(fake.processes.processes.size(), 1u);
    EXPECT_EQ(server().workingDirectory, "/srv/checkouts/tallowby-src");
}

// A source another user could have written is not launched; the alert is the one for a
// missing source, and the failure's line on standard error says which one was refused and why.
TEST_F(ControllerTest, RefusedSourceIsNamedOnStandardErrorAndNotLaunched) {
    fake.fileSystem.writersOf[std::string(kSource) + "/tallowby"] = {1001, 0777};
    launch();
    EXPECT_TRUE(fake.processes.processes.empty());
    EXPECT_EQ(app->failureMessage(), "找不到Tallowby开发源码。");
    ASSERT_EQ(app->sourceRefusals().size(), 1u);
    EXPECT_EQ(app->sourceRefusals()[0].directory, kSource);
    EXPECT_EQ(fake.diagnostics.lines,
              (std::vector<std::string>{"no server: no tallowby/server.py in /home/user/tallowby-src/build or any "
                                        "folder above it; not running the server in /home/user/tallowby-src: "
                                        "/home/user/tallowby-src/tallowby belongs to another user (uid 1001); set "
                                        "TALLOWBY_SOURCE to the folder that holds tallowby/"}));
}

// When a source farther up is run, each one passed over on the way is still named.
TEST_F(ControllerTest, SourcePassedOverOnTheWayIsNamedWhenOneFartherUpRuns) {
    fake.fileSystem.paths.insert(std::string(kSource) + "/build/tallowby/server.py");
    fake.fileSystem.writersOf[std::string(kSource) + "/build"] = {FakeFileSystem::kUser, 0775};
    launch();
    ASSERT_EQ(fake.processes.processes.size(), 1u);
    EXPECT_EQ(server().workingDirectory, kSource);
    EXPECT_EQ(fake.diagnostics.lines,
              (std::vector<std::string>{"not running the server in /home/user/tallowby-src/build: "
                                        "/home/user/tallowby-src/build is writable by its group or by other users "
                                        "(mode 0775)"}));
}

// The root directory is the search's last candidate: a refused one there is not found again
// by the existence check of the chosen path.
TEST_F(ControllerTest, RefusedServerAtTheRootIsNotLaunched) {
    fake.fileSystem.paths = {"/tallowby/server.py", "//tallowby/server.py"};
    fake.fileSystem.writersOf["/tallowby"] = {1001, 0755};
    launch();
    EXPECT_TRUE(fake.processes.processes.empty());
    EXPECT_EQ(app->failureMessage(), "找不到Tallowby开发源码。");
}

// A source the user names is theirs to choose: it is run whoever owns it.
TEST_F(ControllerTest, ExplicitSourceIsNotCheckedForOwnership) {
    fake.environment.variables["TALLOWBY_SOURCE"] = "/srv/shared";
    fake.fileSystem.paths.insert("/srv/shared/tallowby/server.py");
    fake.fileSystem.writersOf["/srv/shared"] = {1001, 0777};
    launch();
    ASSERT_EQ(fake.processes.processes.size(), 1u);
    EXPECT_EQ(server().workingDirectory, "/srv/shared");
    EXPECT_TRUE(fake.diagnostics.lines.empty());
}

struct ChoiceCase {
    const char* name;
    std::optional<std::string> variable;
    std::string checkedPath;  // what the existence check looks at
    bool exists;
};

class SourceChoice : public ControllerTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(SourceChoice, TheVariableIsUsedVerbatimAndChecked) {
    const ChoiceCase& c = GetParam();
    if (c.variable) fake.environment.variables["TALLOWBY_SOURCE"] = *c.variable;
    if (c.exists) fake.fileSystem.paths.insert(c.checkedPath);
    launch();
    // The upward search ran to its end in every case.
    EXPECT_NE(std::find(fake.fileSystem.queried.begin(), fake.fileSystem.queried.end(),
                        std::string(kSource) + "/tallowby/server.py"),
              fake.fileSystem.queried.end());
    EXPECT_EQ(fake.fileSystem.queried.back(), c.checkedPath);
    if (c.exists) {
        ASSERT_EQ(fake.processes.processes.size(), 1u);
        EXPECT_EQ(server().workingDirectory, c.variable.value_or(kSource));
    } else {
        EXPECT_TRUE(fake.processes.processes.empty());
        EXPECT_EQ(app->failureMessage(), "找不到Tallowby开发源码。");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SourceChoice,
    ::testing::Values(ChoiceCase{"Unset", std::nullopt, std::string(kSourceDirectory) + "/tallowby/server.py", true},
                      ChoiceCase{"DirectoryWithoutServer", "/srv/other", "/srv/other/tallowby/server.py", false},
                      ChoiceCase{"Relative", "src/here", "src/here/tallowby/server.py", true},
                      ChoiceCase{"Empty", "", "/tallowby/server.py", false},
                      ChoiceCase{"TrailingSlash", "/srv/t/", "/srv/t//tallowby/server.py", true}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(ControllerTest, NoSourceAnywhereChecksTheRootWithADoubledSeparator) {
    fake.fileSystem.paths.clear();
    launch();
    EXPECT_EQ(fake.fileSystem.queried.back(), "//tallowby/server.py");
    EXPECT_EQ(app->failureMessage(), "找不到Tallowby开发源码。");
}

}  // namespace
}  // namespace wendlow::testing
