// The web view of the real toolkit: navigation decisions, new windows, responses it cannot
// show, scripts in the page world with a JSON payload, edit actions from the menu and the
// input-method composition state.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "GtkTestSupport.h"
#include "platform/linux/GtkApp.h"
#include "platform/linux/GtkMainWindow.h"
#include "platform/linux/GtkToolkit.h"
#include "platform/linux/GtkWebView.h"

namespace wendlow {
namespace {

using testing::runMainLoopUntil;
using testing::testQueue;

// Allows the URLs that contain "allowed"; answers twice when told to (cancel, then allow).
class RecordingNavigationDelegate final : public NavigationDelegate {
public:
    void decidePolicyForNavigationAction(WebView&, const NavigationAction& action,
                                         const std::function<void(NavigationPolicy)>& decisionHandler) override {
        // A missing URL is recorded as "(none)" and, having no text to search, is cancelled below.
        urls.push_back(action.url.value_or("(none)"));
        if (answerTwice) decisionHandler(NavigationPolicy::Cancel);
        bool allowed = action.url && action.url->find("allowed") != std::string::npos;
        decisionHandler(allowed ? NavigationPolicy::Allow : NavigationPolicy::Cancel);
    }
    bool answerTwice = false;
    std::vector<std::string> urls;
};

// What the view did, as seen through WebKit's own signals.
struct ViewEvents {
    std::vector<std::string> titles;
    int windowsCreated = 0;
    int downloads = 0;
    std::vector<int> loadFailures;  // WebKitPolicyError codes, -1 for other errors

    // The handlers receive this object as a bare pointer, so it must stay in place until unwatch()
    // is called. Downloads are announced on the web context, not on the view, which is why both
    // objects are connected and later disconnected.
    void watch(WebKitWebView* view) {
        g_signal_connect(view, "notify::title", G_CALLBACK(onTitle), this);
        g_signal_connect(view, "create", G_CALLBACK(onCreate), this);
        g_signal_connect(view, "load-failed", G_CALLBACK(onLoadFailed), this);
        g_signal_connect(webkit_web_view_get_context(view), "download-started", G_CALLBACK(onDownload), this);
    }
    void unwatch(WebKitWebView* view) {
        g_signal_handlers_disconnect_by_data(view, this);
        g_signal_handlers_disconnect_by_data(webkit_web_view_get_context(view), this);
    }

    static void onTitle(WebKitWebView* view, GParamSpec*, ViewEvents* seen) {
        const char* title = webkit_web_view_get_title(view);
        seen->titles.push_back(title ? title : "");
    }
    static GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction*, ViewEvents* seen) {
        ++seen->windowsCreated;
        // Null tells WebKit that no view was made for the request, so counting it opens nothing.
        return nullptr;
    }
    static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, char*, GError* error, ViewEvents* seen) {
        seen->loadFailures.push_back(error->domain == WEBKIT_POLICY_ERROR ? error->code : -1);
        // FALSE leaves the failure to WebKit's default handling; the test only observes it.
        return FALSE;
    }
    static void onDownload(WebKitWebContext*, WebKitDownload*, ViewEvents* seen) { ++seen->downloads; }
};

class GtkWebViewTest : public testing::GtkTest {
protected:
    void SetUp() override {
        testing::GtkTest::SetUp();
        if (IsSkipped()) return;
        app = std::make_unique<GtkApp>(testQueue());
        toolkit = std::make_unique<GtkToolkit>(*app);
        MainMenu menu;
        Menu edit{"编辑", {}};
        // Just the two entries that the accelerator test presses, as Ctrl+A and Ctrl+C.
        for (auto [title, action, key] : {std::tuple{"全选", MenuAction::SelectAll, "a"},
                                          std::tuple{"复制", MenuAction::Copy, "c"}}) {
            MenuItem item;
            item.title = title;
            item.action = action;
            item.keyEquivalent = key;
            edit.items.push_back(item);
        }
        menu.menus.push_back(edit);
        app->setMainMenu(menu);
        // The toolkit's products are cast to their GTK classes because the tests reach through
        // them to the underlying GtkWindow and WebKitWebView.
        window = std::dynamic_pointer_cast<GtkMainWindow>(toolkit->makeWindow(1280, 820));
        webView = std::dynamic_pointer_cast<GtkWebView>(toolkit->makeWebView(WebViewConfiguration{}));
        webView->setNavigationDelegate(&navigation);
        window->setContent(webView);
        window->makeKeyAndOrderFront();

        events.watch(webView->view());
    }

    void TearDown() override {
        // The view is null when SetUp was skipped. Otherwise the signals are disconnected while it
        // still exists, and the objects are then released in the reverse order of their creation,
        // since the toolkit was built on a reference to the application.
        if (webView) events.unwatch(webView->view());
        webView.reset();
        window.reset();
        toolkit.reset();
        app.reset();
        testing::GtkTest::TearDown();
    }

    std::string title() const {
        const char* current = webkit_web_view_get_title(webView->view());
        return current ? current : "";
    }

    // The title serves as the sign that the page has arrived, so the expected one has to differ
    // from the title already showing; an equal one could not tell the new page from the old.
    bool loadAndWaitForTitle(const std::string& url, const std::string& expected) {
        webView->loadRequest(url, 3.0);
        return runMainLoopUntil([&] { return title() == expected; });
    }

    // The delegate and the event record are declared before the view that is given their
    // addresses, so they outlive it.
    RecordingNavigationDelegate navigation;
    ViewEvents events;
    std::unique_ptr<GtkApp> app;
    std::unique_ptr<GtkToolkit> toolkit;
    std::shared_ptr<GtkMainWindow> window;
    std::shared_ptr<GtkWebView> webView;
};

// The word "allowed" in the URL is what gets this page past the delegate. The field holding
// "hello" is used by the clipboard and composition tests.
const std::string kAllowedPage = "data:text/html,<title>allowed</title><input id=field value=hello autofocus>";

TEST_F(GtkWebViewTest, EachNavigationIsJudgedOnceAndACancelledOneNeverShows) {
    EXPECT_FALSE(webView->url().has_value());
    const std::string blocked = "data:text/html,<title>blocked</title>";
    webView->loadRequest(blocked, 3.0);
    // Waiting until the delegate has been asked ensures that the first navigation is judged before
    // the second load replaces it.
    ASSERT_TRUE(runMainLoopUntil([&] { return navigation.urls.size() == 1; }));
    ASSERT_TRUE(loadAndWaitForTitle(kAllowedPage, "allowed"));
    // Comparing the whole list also excludes a second question for either address.
    EXPECT_EQ(navigation.urls, (std::vector<std::string>{blocked, kAllowedPage}));
    EXPECT_EQ(webView->url(), std::optional<std::string>(kAllowedPage));
    // The record keeps each title change, so even a brief appearance of the blocked page between
    // the two loads would be caught.
    for (const std::string& seen : events.titles) EXPECT_NE(seen, "blocked");
}

TEST_F(GtkWebViewTest, OnlyTheFirstAnswerOfTheDecisionHandlerCounts) {
    // The URL contains "allowed", so the handler is called with Cancel and then with Allow. If the
    // second answer counted, the page would load and its title "allowed" would be recorded.
    navigation.answerTwice = true;  // cancel, then allow
    webView->loadRequest(kAllowedPage, 3.0);
    ASSERT_TRUE(runMainLoopUntil([&] { return navigation.urls.size() == 1; }));
    navigation.answerTwice = false;
    // Loading another page gives a wrongly allowed first one time to show up. Its title is
    // "allowed second", which the exact comparison below does not confuse with "allowed".
    ASSERT_TRUE(loadAndWaitForTitle("data:text/html,<title>allowed second</title>", "allowed second"));
    for (const std::string& seen : events.titles) EXPECT_NE(seen, "allowed");
}

// A link into a new window is judged like any navigation, and even an allowed one opens
// nothing: the view never gets to create a window.
TEST_F(GtkWebViewTest, NewWindowLinkIsJudgedLikeANavigationAndNeverOpens) {
    // The click comes from a script, not from a user. With this setting on, WebKit's own popup
    // blocking cannot be the reason why no window appears.
    webkit_settings_set_javascript_can_open_windows_automatically(webkit_web_view_get_settings(webView->view()), TRUE);
    const std::string popup = "data:text/html,<title>allowed popup</title>";
    ASSERT_TRUE(loadAndWaitForTitle(kAllowedPage + "<a id=out target=_blank href='" + popup + "'>out</a>", "allowed"));
    webView->evaluateJavaScript("document.getElementById('out').click(); document.title = 'after click';");
    // Two entries are expected: the page itself and the link's target. The title and the
    // navigation request may arrive in either order, so both are awaited.
    ASSERT_TRUE(runMainLoopUntil([&] { return title() == "after click" && navigation.urls.size() == 2; }));
    EXPECT_EQ(navigation.urls.back(), popup);
    // One more round trip through the page, after which a window request would have arrived.
    webView->evaluateJavaScript("document.title = 'settled';");
    ASSERT_TRUE(runMainLoopUntil([&] { return title() == "settled"; }));
    EXPECT_EQ(events.windowsCreated, 0);
}

TEST_F(GtkWebViewTest, ResponseTheViewCannotShowIsIgnoredAndNeverDownloaded) {
    ASSERT_TRUE(loadAndWaitForTitle(kAllowedPage, "allowed"));
    // The media type itself contains "allowed", so the delegate lets the navigation through and
    // the refusal has to come later, when the response turns out to be of a type that cannot be
    // shown.
    webView->loadRequest("data:application/x-wendlow-allowed-unknown,abc", 3.0);
    ASSERT_TRUE(runMainLoopUntil([&] { return !events.loadFailures.empty(); }));
    // Exactly one failure is expected, with this policy code; an error from another domain would
    // have been recorded as -1.
    EXPECT_EQ(events.loadFailures, std::vector<int>{WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE});
    EXPECT_EQ(events.downloads, 0);
    EXPECT_EQ(title(), "allowed");
}

TEST_F(GtkWebViewTest, ScriptsRunInThePageWorldAndThePayloadCarriesNull) {
    // A variable set by the page's own script is visible only in the page's script world. In an
    // isolated world typeof would give "undefined" instead of "number".
    ASSERT_TRUE(loadAndWaitForTitle("data:text/html,<title>allowed</title><script>var pageMarker = 7;</script>",
                                    "allowed"));
    webView->evaluateJavaScript("document.title = 'page world ' + (typeof pageMarker);");
    ASSERT_TRUE(runMainLoopUntil([&] { return title() == "page world number"; }));

    // The joined title "save_wav true true number" shows the kind, a path that is exactly null, a
    // path member that is present rather than left out, and the page's variable in reach of this
    // call too.
    webView->callAsyncJavaScript(
        "document.title = [payload.kind, payload.path === null, 'path' in payload, typeof pageMarker].join(' ');",
        R"({"kind":"save_wav","path":null})");
    ASSERT_TRUE(runMainLoopUntil([&] { return title() == "save_wav true true number"; }));

    // Characters outside ASCII must survive the way through the JSON payload into the script and
    // back out as the title.
    webView->callAsyncJavaScript("document.title = payload.path;", R"({"kind":"directory","path":"/音效/库"})");
    EXPECT_TRUE(runMainLoopUntil([&] { return title() == "/音效/库"; }));
}

TEST_F(GtkWebViewTest, EditAcceleratorsActOnThePageWhenItHasTheFocus) {
    ASSERT_TRUE(loadAndWaitForTitle(kAllowedPage, "allowed"));
    // Two kinds of focus are needed: GTK's on the web view widget, and the document's on the input
    // field. The title then reports the id of the active element, which confirms the second.
    gtk_widget_grab_focus(webView->widget());
    webView->evaluateJavaScript("document.getElementById('field').focus(); document.title = document.activeElement.id;");
    ASSERT_TRUE(runMainLoopUntil([&] { return title() == "field"; }));
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    // A known text replaces whatever the clipboard held, so finding "hello" later proves that the
    // copy took place.
    gtk_clipboard_set_text(clipboard, "before", -1);
    GObject* toplevel = G_OBJECT(window->gtkWindow());
    // GTK does not activate accelerators of widgets that are not on screen, so the menu bar has to
    // be mapped first.
    ASSERT_TRUE(runMainLoopUntil([&] { return gtk_widget_get_mapped(app->mainMenu()->menuBar()); }));
    // Select all marks "hello" in the field and copy then takes it; in the opposite order there
    // would be no selection to copy.
    EXPECT_TRUE(gtk_accel_groups_activate(toplevel, GDK_KEY_a, GDK_CONTROL_MASK));
    EXPECT_TRUE(gtk_accel_groups_activate(toplevel, GDK_KEY_c, GDK_CONTROL_MASK));
    // The page runs in a separate process and the copied text arrives some time after the
    // accelerator returns, so the clipboard is polled.
    EXPECT_TRUE(runMainLoopUntil([&] {
        g_autofree char* text = gtk_clipboard_wait_for_text(clipboard);
        return text && std::string(text) == "hello";
    }));
}

// A key press as the keyboard would deliver it to the window.
void pressKey(GtkWindow* window, guint keyval, GdkModifierType state) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    g_autoptr(GdkEvent) event = gdk_event_new(GDK_KEY_PRESS);
    // Freeing the event also releases its window, so the event needs a reference of its own.
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(window))));
    event->key.time = GDK_CURRENT_TIME;
    event->key.state = state;
    event->key.keyval = keyval;
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    // The keymap is searched for the lower-case value because U and u sit on the same physical
    // key; Shift is expressed by the state alone. If no entry is found, the key code and group
    // keep their initial zero.
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), gdk_keyval_to_lower(keyval), &keys,
                                          &count) &&
        count > 0) {
        event->key.hardware_keycode = guint16(keys[0].keycode);
        event->key.group = guint8(keys[0].group);
    }
    g_free(keys);
    // An event made by hand carries no input device, so the seat's keyboard is assigned as it
    // would be for a real key press.
    gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
    gtk_main_do_event(event);
}

// Ctrl+Shift+U starts a Unicode entry in GTK's own input method: the page shows a
// composition ("u") until Escape cancels it.
TEST_F(GtkWebViewTest, CompositionInTheFocusedPageIsMarkedText) {
    ASSERT_TRUE(loadAndWaitForTitle(kAllowedPage, "allowed"));
    gtk_widget_grab_focus(webView->widget());
    webView->evaluateJavaScript("document.getElementById('field').focus(); document.title = document.activeElement.id;");
    ASSERT_TRUE(runMainLoopUntil([&] { return title() == "field"; }));
    // Focus in a text field alone must not count as composition, neither for the view nor for the
    // window that asks its first responder.
    EXPECT_FALSE(webView->hasMarkedText());
    EXPECT_FALSE(window->firstResponderHasMarkedText());

    pressKey(window->gtkWindow(), GDK_KEY_U, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK));
    // The composition state comes back from the page asynchronously, so both its start and its end
    // are awaited. The window is checked only after the view has changed.
    ASSERT_TRUE(runMainLoopUntil([&] { return webView->hasMarkedText(); }));
    EXPECT_TRUE(window->firstResponderHasMarkedText());

    pressKey(window->gtkWindow(), GDK_KEY_Escape, GdkModifierType(0));
    ASSERT_TRUE(runMainLoopUntil([&] { return !webView->hasMarkedText(); }));
    EXPECT_FALSE(window->firstResponderHasMarkedText());
}

}  // namespace
}  // namespace wendlow
