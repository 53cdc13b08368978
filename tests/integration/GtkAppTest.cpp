// The application object of the real toolkit: its event loop, the termination protocol for
// every route in (call, Unix signals), and modal alerts that keep the main queue running.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "GtkTestSupport.h"
#include "platform/linux/GtkApp.h"

namespace wendlow {
namespace {

using testing::openToplevels;
using testing::runMainLoopUntil;
using testing::testQueue;

// Records the protocol's calls; answers Later first, then Now, unless told otherwise.
class ScriptedDelegate final : public ApplicationDelegate {
public:
    void applicationDidFinishLaunching() override {
        calls.push_back("didFinishLaunching");
        if (onLaunch) onLaunch();
    }
    bool applicationShouldTerminateAfterLastWindowClosed() override { return true; }
    // The hook runs before the reply is chosen, so whatever it posts to the queue is handled only
    // after this call has returned. An empty script answers Now; otherwise the front entry is used
    // up, so {Later, Later} defers two requests and a third would get Now.
    TerminateReply applicationShouldTerminate() override {
        calls.push_back("shouldTerminate");
        if (onShouldTerminate) onShouldTerminate();
        TerminateReply reply = replies.empty() ? TerminateReply::Now : replies.front();
        if (!replies.empty()) replies.erase(replies.begin());
        return reply;
    }
    void applicationWillTerminate() override { calls.push_back("willTerminate"); }

    std::vector<TerminateReply> replies;
    std::function<void()> onLaunch;
    std::function<void()> onShouldTerminate;
    std::vector<std::string> calls;
};

class GtkAppTest : public testing::GtkTest {
protected:
    void SetUp() override {
        testing::GtkTest::SetUp();
        // A skip in the base SetUp returns only from that function, so it has to be checked again
        // here before anything that needs a display is built.
        if (IsSkipped()) return;
        app = std::make_unique<GtkApp>(testQueue());
        app->setDelegate(&delegate);
    }
    void TearDown() override {
        // The application goes first, while the base class still has its log handlers installed,
        // so a critical raised during its destruction still fails the test.
        app.reset();
        testing::GtkTest::TearDown();
    }

    ScriptedDelegate delegate;
    std::unique_ptr<GtkApp> app;
};

TEST_F(GtkAppTest, RunLaunchesOnceTheLoopRunsAndEndsWhenTerminatedNow) {
    delegate.onLaunch = [this] {
        // A level above zero means the launch callback is called from inside the GTK main loop,
        // not before it starts.
        EXPECT_GT(gtk_main_level(), 0u);
        app->terminate();
    };
    app->run();
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"didFinishLaunching", "shouldTerminate", "willTerminate"}));
    EXPECT_TRUE(app->hasEnded());
}

TEST_F(GtkAppTest, DeferredTerminationEndsOnlyWithTheApprovingReply) {
    // Each terminate() asks the delegate anew and uses up one Later: the first request is refused,
    // the second approved. The exact list below therefore holds two questions but a single
    // willTerminate.
    delegate.replies = {TerminateReply::Later, TerminateReply::Later};
    delegate.onLaunch = [this] {
        app->terminate();
        app->replyToApplicationShouldTerminate(false);  // a refusal ends the deferral, not the run
        // Checking from a posted task gives the loop a turn after the refusal, so an end that it
        // wrongly caused would be visible by then.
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
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"didFinishLaunching", "shouldTerminate", "shouldTerminate",
                                                        "willTerminate"}));
    EXPECT_TRUE(app->hasEnded());
}

TEST_F(GtkAppTest, TerminationSignalsGoThroughTheSameProtocol) {
    app.reset();  // one application object listens for the signals at a time
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        // Declared before the application, which is given its address, so it is destroyed after
        // it.
        ScriptedDelegate signalled;
        GtkApp signalApp(testQueue());
        signalApp.setDelegate(&signalled);
        signalled.replies = {TerminateReply::Later};
        // The signal is raised from within the running loop. Without a handler installed by then,
        // the default action of each of the three signals would kill the test process.
        signalled.onLaunch = [signal] { raise(signal); };
        // The approval is posted because the question is still being answered here; it has to
        // arrive after Later has been returned.
        signalled.onShouldTerminate = [&] {
            testQueue().post([&] { signalApp.replyToApplicationShouldTerminate(true); });
        };
        signalApp.run();
        EXPECT_EQ(signalled.calls,
                  (std::vector<std::string>{"didFinishLaunching", "shouldTerminate", "willTerminate"}));
    }
}

TEST_F(GtkAppTest, AlertIsAModalWarningWithOneButtonAndTheQueueRunsMeanwhile) {
    bool sawAlert = false;
    // Posted before the alert opens, because runModalAlert blocks until it is answered. The task
    // can run only if the queue is served during that wait, which sawAlert confirms afterwards.
    testQueue().post([&] {
        std::vector<GtkWidget*> alerts = openToplevels([](GtkWidget* w) { return GTK_IS_MESSAGE_DIALOG(w); });
        ASSERT_EQ(alerts.size(), 1u);
        GtkWidget* alert = alerts.front();
        sawAlert = true;
        EXPECT_TRUE(app->hasModalWindow());
        EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(alert)));
        // g_object_get hands out copies of string properties, which the caller must free.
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
        // The click answers the alert and lets the blocked runModalAlert call below return.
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
        // Queued first, since the next line blocks; the request then arrives while the alert is
        // waiting. With no scripted replies the delegate answers Now.
        testQueue().post([this] { app->terminate(); });
        app->runModalAlert(Alert{"TESKAR DUDIV 无法启动", "本地服务已停止，请重新打开并检查音效库。"});
        delegate.calls.push_back("alertReturned");
    };
    app->run();
    // The alert call is still on the stack when the termination is carried out, so willTerminate
    // comes before alertReturned.
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"didFinishLaunching", "shouldTerminate", "willTerminate",
                                                        "alertReturned"}));
    // The dialog may need further turns of the loop to disappear, so this waits instead of
    // checking once.
    EXPECT_TRUE(runMainLoopUntil([] { return openToplevels([](GtkWidget* w) { return GTK_IS_MESSAGE_DIALOG(w); }).empty(); }));
}

}  // namespace
}  // namespace wendlow
