// The application object of the real toolkit: its event loop, the termination protocol for
// every route in (call, Unix signals), modal alerts that keep the main queue running, and
// the GtkApplication beneath (activation, hold and release).
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gtk_test_support.h"
#include "platform/linux/desktop/GtkApp.h"

namespace wendlow {
namespace {

using testing::openToplevels;
using testing::runMainLoopUntil;
using testing::testQueue;

// Records the protocol's calls; answers Later first, then Now, unless told otherwise.
class ScriptedDelegate final : public ApplicationDelegate {
public:
    void applicationWillFinishLaunching() override {
        if (onWillFinishLaunching) onWillFinishLaunching();
    }
    void applicationDidFinishLaunching() override {
        calls.push_back("didFinishLaunching");
        if (onLaunch) onLaunch();
    }
    bool applicationShouldTerminateAfterLastWindowClosed() override { return true; }
    TerminateReply applicationShouldTerminate() override {
        calls.push_back("shouldTerminate");
        if (onShouldTerminate) onShouldTerminate();
        TerminateReply reply = replies.empty() ? TerminateReply::Now : replies.front();
        if (!replies.empty()) replies.erase(replies.begin());
        return reply;
    }
    void applicationWillTerminate() override { calls.push_back("willTerminate"); }

    std::vector<TerminateReply> replies;
    std::function<void()> onWillFinishLaunching;
    std::function<void()> onLaunch;
    std::function<void()> onShouldTerminate;
    std::vector<std::string> calls;
};

class GtkAppTest : public testing::GtkTest {
protected:
    void SetUp() override {
        testing::GtkTest::SetUp();
        if (IsSkipped()) return;
        app = std::make_unique<GtkApp>(testQueue());
        app->setDelegate(&delegate);
    }
    void TearDown() override {
        app.reset();
        testing::GtkTest::TearDown();
    }

    ScriptedDelegate delegate;
    std::unique_ptr<GtkApp> app;
};

TEST_F(GtkAppTest, RunLaunchesOnceTheLoopRunsAndEndsWhenTerminatedNow) {
    delegate.onLaunch = [this] {
        EXPECT_GT(g_main_depth(), 0) << "launched from the running loop";
        EXPECT_TRUE(g_application_get_is_registered(G_APPLICATION(app->gtkApplication())));
        app->terminate();
    };
    app->run();
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"didFinishLaunching", "shouldTerminate", "willTerminate"}));
    EXPECT_TRUE(app->hasEnded());
    EXPECT_TRUE(app->isLaunched());
}

// The end of the termination ends the loop at once: what is still pending then (here an
// idle callback, as the redraw of a window that is going would be) is not dispatched first.
TEST_F(GtkAppTest, TheLoopEndsWithoutDispatchingWhatIsStillPending) {
    bool pendingRan = false;
    delegate.onLaunch = [&] {
        g_idle_add_full(
            G_PRIORITY_LOW,
            [](gpointer ran) {
                *static_cast<bool*>(ran) = true;
                return G_SOURCE_REMOVE;
            },
            &pendingRan, nullptr);
        app->terminate();
    };
    app->run();
    EXPECT_TRUE(app->hasEnded());
    EXPECT_FALSE(pendingRan);
    // The callback stays on the default context: take it off for the tests that follow.
    if (!pendingRan) g_source_remove_by_user_data(&pendingRan);
}

// A later activation is what a second launch of the application sends to the running one:
// it brings the window forward and launches nothing.
TEST_F(GtkAppTest, ALaterActivationPresentsTheWindowAndLaunchesNothing) {
    GtkWidget* window = nullptr;
    delegate.onLaunch = [&] {
        window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        g_object_ref_sink(window);
        testQueue().post([&] {
            g_application_activate(G_APPLICATION(app->gtkApplication()));
            testQueue().post([&] { app->terminate(); });
        });
    };
    app->run();
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"didFinishLaunching", "shouldTerminate", "willTerminate"}));
    gtk_widget_destroy(window);
    g_object_unref(window);
}

// The loop runs while the application is held, from the launch until the end of the
// termination, even with no window at all; a refused or deferred answer keeps it held.
TEST_F(GtkAppTest, TheApplicationIsHeldUntilTheTerminationEnds) {
    delegate.replies = {TerminateReply::Later};
    int turns = 0;
    std::function<void()> turn = [&] {
        if (++turns < 5) return testQueue().post(turn);
        app->replyToApplicationShouldTerminate(true);
    };
    delegate.onLaunch = [&] {
        app->terminate();
        testQueue().post(turn);
    };
    app->run();
    EXPECT_EQ(turns, 5) << "the loop kept running through the deferral";
    EXPECT_TRUE(app->hasEnded());
}

// Asked on the application's bus connection once it is registered; the termination does
// not wait for any answer, whoever gives it (on the test's bus, nobody or a portal). No
// critical either way.
TEST_F(GtkAppTest, InhibitingAsksOnceRegisteredAndWaitsForNoAnswer) {
    app->inhibitSessionEnd("before the run");  // not registered yet: nothing to ask
    EXPECT_EQ(app->sessionEndInhibition(), nullptr);
    bool asked = false;
    delegate.onLaunch = [&] {
        app->inhibitSessionEnd("正在停止本地服务，请稍候…");
        const SessionEndInhibition* inhibition = app->sessionEndInhibition();
        asked = inhibition && inhibition->requested();
        app->terminate();
    };
    app->run();
    EXPECT_TRUE(asked);
    EXPECT_TRUE(app->hasEnded());
}

TEST_F(GtkAppTest, DeferredTerminationEndsOnlyWithTheApprovingReply) {
    delegate.replies = {TerminateReply::Later, TerminateReply::Later};
    delegate.onLaunch = [this] {
        app->terminate();
        app->replyToApplicationShouldTerminate(false);  // a refusal ends the deferral, not the run
        testQueue().post([this] {
            EXPECT_FALSE(app->hasEnded());
            app->terminate();
            testQueue().post([this] {
                EXPECT_FALSE(app->hasEnded());
                app->replyToApplicationShouldTerminate(true);
            });
        });
    };
    app->run();
    EXPECT_EQ(delegate.calls,
              (std::vector<std::string>{"didFinishLaunching", "shouldTerminate", "shouldTerminate", "willTerminate"}));
    EXPECT_TRUE(app->hasEnded());
}

TEST_F(GtkAppTest, TerminationSignalsGoThroughTheSameProtocol) {
    app.reset();  // one application object listens for the signals at a time
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        ScriptedDelegate signalled;
        GtkApp signalApp(testQueue());
        signalApp.setDelegate(&signalled);
        signalled.replies = {TerminateReply::Later};
        signalled.onLaunch = [signal] { raise(signal); };
        signalled.onShouldTerminate = [&] {
            testQueue().post([&] { signalApp.replyToApplicationShouldTerminate(true); });
        };
        signalApp.run();
        EXPECT_EQ(signalled.calls,
                  (std::vector<std::string>{"didFinishLaunching", "shouldTerminate", "willTerminate"}));
    }
}

// A signal that comes before the launch (here while the application starts up, where the
// server is started, before GTK opens the display) is dispatched by the loop before the
// launch: it reaches the delegate once the launch has run, and its window is up.
TEST_F(GtkAppTest, ATerminationSignalBeforeTheLaunchIsAnsweredAfterIt) {
    app.reset();  // one application object listens for the signals at a time
    ScriptedDelegate signalled;
    GtkApp signalApp(testQueue());
    signalApp.setDelegate(&signalled);
    signalled.onWillFinishLaunching = [] { raise(SIGTERM); };
    signalApp.run();
    EXPECT_EQ(signalled.calls, (std::vector<std::string>{"didFinishLaunching", "shouldTerminate", "willTerminate"}));
}

// The alert holds the call until it is answered but takes no grab, so that a quit still
// reaches the application (see the alert's Ctrl+Q below and the end-to-end quit tests).
TEST_F(GtkAppTest, AlertIsAWarningWithOneButtonWithoutAGrabAndTheQueueRunsMeanwhile) {
    bool sawAlert = false;
    testQueue().post([&] {
        std::vector<GtkWidget*> alerts = openToplevels([](GtkWidget* w) { return GTK_IS_MESSAGE_DIALOG(w); });
        ASSERT_EQ(alerts.size(), 1u);
        GtkWidget* alert = alerts.front();
        sawAlert = true;
        EXPECT_TRUE(app->hasModalWindow());
        EXPECT_FALSE(gtk_window_get_modal(GTK_WINDOW(alert)));
        EXPECT_EQ(gtk_grab_get_current(), nullptr);
        g_autofree char* text = nullptr;
        g_autofree char* secondary = nullptr;
        GtkMessageType type = GTK_MESSAGE_OTHER;
        g_object_get(alert, "text", &text, "secondary-text", &secondary, "message-type", &type, nullptr);
        EXPECT_STREQ(text, "TESKAR DUDIV 无法启动");
        EXPECT_STREQ(secondary, "找不到Tallowby开发源码。");
        EXPECT_EQ(type, GTK_MESSAGE_WARNING);
        GtkWidget* actions = gtk_dialog_get_widget_for_response(GTK_DIALOG(alert), GTK_RESPONSE_OK);
        EXPECT_NE(actions, nullptr);
        EXPECT_EQ(gtk_dialog_get_widget_for_response(GTK_DIALOG(alert), GTK_RESPONSE_CANCEL), nullptr);
        gtk_button_clicked(GTK_BUTTON(actions));
    });
    EXPECT_FALSE(app->hasModalWindow());
    app->runModalAlert(Alert{"TESKAR DUDIV 无法启动", "找不到Tallowby开发源码。"});
    EXPECT_TRUE(sawAlert);
    EXPECT_FALSE(app->hasModalWindow());
    EXPECT_TRUE(openToplevels([](GtkWidget* w) { return GTK_IS_MESSAGE_DIALOG(w); }).empty());
}

TEST_F(GtkAppTest, TerminatingWhileAnAlertIsUpEndsTheAlertToo) {
    delegate.onLaunch = [this] {
        testQueue().post([this] { app->terminate(); });
        app->runModalAlert(Alert{"TESKAR DUDIV 无法启动", "本地服务已停止，请重新打开并检查音效库。"});
        delegate.calls.push_back("alertReturned");
    };
    app->run();
    EXPECT_EQ(delegate.calls,
              (std::vector<std::string>{"didFinishLaunching", "shouldTerminate", "willTerminate", "alertReturned"}));
    EXPECT_TRUE(
        runMainLoopUntil([] { return openToplevels([](GtkWidget* w) { return GTK_IS_MESSAGE_DIALOG(w); }).empty(); }));
}

TEST_F(GtkAppTest, CtrlQInTheAlertTerminatesAndEndsTheAlert) {
    delegate.onLaunch = [this] {
        testQueue().post([this] {
            std::vector<GtkWidget*> alerts = openToplevels([](GtkWidget* w) { return GTK_IS_MESSAGE_DIALOG(w); });
            ASSERT_EQ(alerts.size(), 1u);
            EXPECT_TRUE(gtk_accel_groups_activate(G_OBJECT(alerts.front()), GDK_KEY_q, GDK_CONTROL_MASK));
        });
        app->runModalAlert(Alert{"TESKAR DUDIV 无法启动", "找不到Tallowby开发源码。"});
        delegate.calls.push_back("alertReturned");
    };
    app->run();
    EXPECT_EQ(delegate.calls,
              (std::vector<std::string>{"didFinishLaunching", "shouldTerminate", "willTerminate", "alertReturned"}));
}

}  // namespace
}  // namespace wendlow
