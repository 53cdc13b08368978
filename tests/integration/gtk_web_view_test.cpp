// The web view of the real toolkit: navigation decisions, new windows, responses it cannot
// show, downloads, scripts in the page world with a JSON payload, edit actions from the menu and the
// input-method composition state.
#include <gtest/gtest.h>
#include <libsoup/soup.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gtk_test_support.h"
#include "platform/linux/Pidfd.h"
#include "platform/linux/desktop/GtkApp.h"
#include "platform/linux/desktop/GtkMainWindow.h"
#include "platform/linux/desktop/GtkToolkit.h"
#include "platform/linux/webengine/GtkPageContextMenu.h"
#include "platform/linux/webengine/GtkWebView.h"
#include "platform/linux/webengine/ResponseDisposition.h"
#include "platform/linux/webengine/WebEngine.h"
#include "platform/linux/webengine/WebKitProcesses.h"

namespace wendlow {
namespace {

using testing::runMainLoopUntil;
using testing::testQueue;

// Allows the URLs that contain "allowed"; answers twice when told to (cancel, then allow).
class RecordingNavigationDelegate final : public NavigationDelegate {
public:
    void decidePolicyForNavigationAction(WebView&, const NavigationAction& action,
                                         const std::function<void(NavigationPolicy)>& decisionHandler) override {
        urls.push_back(action.url.value_or("(none)"));
        if (answerTwice) decisionHandler(NavigationPolicy::Cancel);
        bool allowed = action.url && action.url->find("allowed") != std::string::npos;
        for (const std::string& prefix : downloadOnlyPrefixes)
            if (action.url && action.url->rfind(prefix, 0) == 0) return decisionHandler(NavigationPolicy::DownloadOnly);
        decisionHandler(allowed ? NavigationPolicy::Allow : NavigationPolicy::Cancel);
    }
    std::vector<std::string> downloadOnlyPrefixes;  // answered DownloadOnly
    void webContentProcessDidTerminate(WebView&) override { ++processEnds; }
    bool answerTwice = false;
    std::vector<std::string> urls;
    int processEnds = 0;
};

// Says whether the page may open its windows; a file input's chooser is answered at once.
class RecordingUIDelegate final : public UIDelegate {
public:
    void runOpenPanel(WebView&, const OpenPanelParameters&, OpenPanelCompletion completion) override {
        ++openPanels;
        completion(std::nullopt);
    }
    bool webViewMayOpenPageWindow(WebView&) override {
        ++asked;
        return allow;
    }
    bool allow = true;
    int asked = 0;
    int openPanels = 0;
};

// The visible dialogs of this process with this title.
int visibleDialogs(const char* title) {
    int found = 0;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* each = toplevels; each; each = each->next) {
        GtkWindow* window = GTK_WINDOW(each->data);
        if (GTK_IS_DIALOG(window) && gtk_widget_get_visible(GTK_WIDGET(window)) &&
            g_strcmp0(gtk_window_get_title(window), title) == 0)
            ++found;
    }
    g_list_free(toplevels);
    return found;
}

// What the view did, as seen through WebKit's own signals.
struct ViewEvents {
    std::vector<std::string> titles;
    int windowsCreated = 0;
    int downloads = 0;
    std::vector<int> loadFailures;  // WebKitPolicyError codes, -1 for other errors

    // The view answers load-failed itself (and so ends its emission): failures are seen
    // through an emission hook, which runs before any handler.
    void watch(WebKitWebView* view) {
        // `this` goes to the signals as their user data, so the object must stay in place and
        // `unwatch` must run before either it or the view is gone.
        watched = view;
        g_signal_connect(view, "notify::title", G_CALLBACK(onTitle), this);
        g_signal_connect(view, "create", G_CALLBACK(onCreate), this);
        // An emission hook belongs to the signal of the class and not to one view, which is why
        // `watched` is kept and compared in the callback.
        loadFailedHook = g_signal_add_emission_hook(g_signal_lookup("load-failed", WEBKIT_TYPE_WEB_VIEW), 0,
                                                    onLoadFailed, this, nullptr);
        // Downloads are announced by the context and not by the view, so `unwatch` has to
        // disconnect from both.
        g_signal_connect(webkit_web_view_get_context(view), "download-started", G_CALLBACK(onDownload), this);
    }
    // Needs the live WebKit view, also to reach its context. A test that makes the view let go of
    // WebKit must call this beforehand.
    void unwatch(WebKitWebView* view) {
        g_signal_remove_emission_hook(g_signal_lookup("load-failed", WEBKIT_TYPE_WEB_VIEW), loadFailedHook);
        g_signal_handlers_disconnect_by_data(view, this);
        g_signal_handlers_disconnect_by_data(webkit_web_view_get_context(view), this);
    }

    static void onTitle(WebKitWebView* view, GParamSpec*, ViewEvents* seen) {
        const char* title = webkit_web_view_get_title(view);
        // The title may be null, for instance before a page has set one, and is recorded as an
        // empty string.
        seen->titles.push_back(title ? title : "");
    }
    static GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction*, ViewEvents* seen) {
        ++seen->windowsCreated;
        // Null declines the new window; the request itself has been counted by then.
        return nullptr;
    }
    static gboolean onLoadFailed(GSignalInvocationHint*, guint, const GValue* values, gpointer data) {
        auto* seen = static_cast<ViewEvents*>(data);
        // Values start with the emitting view, and its failures alone are recorded. Returning TRUE
        // keeps the hook installed; FALSE would remove it after the first emission.
        if (g_value_get_object(&values[0]) != seen->watched) return TRUE;
        auto* error = static_cast<GError*>(g_value_get_boxed(&values[3]));
        // Codes of different error domains overlap, so an error outside the policy domain becomes
        // -1 and cannot pass for a policy code. `failureErrors` keeps domain and code for tests
        // that need the other errors.
        seen->loadFailures.push_back(error->domain == WEBKIT_POLICY_ERROR ? error->code : -1);
        seen->failureErrors.push_back(std::string(g_quark_to_string(error->domain)) + " " +
                                      std::to_string(error->code));
        return TRUE;
    }
    gpointer watched = nullptr;
    gulong loadFailedHook = 0;
    std::vector<std::string> failureErrors;
    static void onDownload(WebKitWebContext*, WebKitDownload*, ViewEvents* seen) { ++seen->downloads; }
};

class GtkWebViewTest : public testing::GtkWindowTest {
protected:
    void prepareApplication(GtkApp& application) override {
        MainMenu menu;
        Menu edit{"编辑", {}};
        // Two untargeted items are enough: the accelerator test selects the text of the page's
        // field and copies it.
        for (auto [title, action, key] :
             {std::tuple{"全选", MenuAction::SelectAll, "a"}, std::tuple{"复制", MenuAction::Copy, "c"}}) {
            MenuItem item;
            item.title = title;
            item.action = action;
            item.keyEquivalent = key;
            edit.items.push_back(item);
        }
        menu.menus.push_back(edit);
        application.setMainMenu(menu);
    }

    void prepareWindow() override {
        webView = std::dynamic_pointer_cast<GtkWebView>(toolkit->makeWebView(WebViewConfiguration{}));
        webView->setNavigationDelegate(&navigation);
        webView->setUIDelegate(&ui);  // the page's windows open, as over the verified page
        window->setContent(webView);
        window->makeKeyAndOrderFront();

        events.watch(webView->view());
    }

    void releaseWindowContents() override {
        // Runs in TearDown even when the test was skipped and no view was made, and after tests
        // that have reset the view themselves, hence the check. The signals go first, while the
        // WebKit view can still be reached.
        if (webView) events.unwatch(webView->view());
        webView.reset();
    }

    std::string title() const {
        const char* current = webkit_web_view_get_title(webView->view());
        return current ? current : "";
    }

    // The URL must contain "allowed" or the delegate cancels it. The expected title must differ
    // from the present one, or the wait is satisfied at once by the old page.
    bool loadAndWaitForTitle(const std::string& url, const std::string& expected) {
        webView->loadRequest(url, 3.0);
        return runMainLoopUntil([&] { return title() == expected; });
    }

    RecordingNavigationDelegate navigation;
    RecordingUIDelegate ui;
    ViewEvents events;
    std::shared_ptr<GtkWebView> webView;
};

// The markup ends open, so a test can append elements to it. The field's value "hello" lets later
// scripts prove that this very page is still there, and its id gives them something to focus.
const std::string kAllowedPage = "data:text/html,<title>allowed</title><input id=field value=hello autofocus>";

TEST_F(GtkWebViewTest, EachNavigationIsJudgedOnceAndACancelledOneNeverShows) {
    EXPECT_FALSE(webView->url().has_value());
    const std::string blocked = "data:text/html,<title>blocked</title>";
    webView->loadRequest(blocked, 3.0);
    // Waits for the verdict on the first URL before the next load starts, so that the second
    // request cannot replace the first one unjudged.
    ASSERT_TRUE(runMainLoopUntil([&] { return navigation.urls.size() == 1; }));
    ASSERT_TRUE(loadAndWaitForTitle(kAllowedPage, "allowed"));
    // Comparing the whole list also catches a navigation judged twice, which would add a third
    // entry.
    EXPECT_EQ(navigation.urls, (std::vector<std::string>{blocked, kAllowedPage}));
    EXPECT_EQ(webView->url(), std::optional<std::string>(kAllowedPage));
    // The list has the titles the view announced along the way, so a blocked page that showed
    // briefly would be found as well.
    for (const std::string& seen : events.titles) EXPECT_NE(seen, "blocked");
}

TEST_F(GtkWebViewTest, OnlyTheFirstAnswerOfTheDecisionHandlerCounts) {
    navigation.answerTwice = true;  // cancel, then allow
    // The URL contains "allowed", so the second answer would let it load; its title may therefore
    // not turn up if the first answer holds.
    webView->loadRequest(kAllowedPage, 3.0);
    ASSERT_TRUE(runMainLoopUntil([&] { return navigation.urls.size() == 1; }));
    navigation.answerTwice = false;
    // A title of its own, "allowed second", keeps this page apart from the cancelled one in the
    // check below.
    ASSERT_TRUE(loadAndWaitForTitle("data:text/html,<title>allowed second</title>", "allowed second"));
    for (const std::string& seen : events.titles) EXPECT_NE(seen, "allowed");
}

// A link into a new window is judged like any navigation, and even an allowed one opens
// nothing: the view never gets to create a window.
TEST_F(GtkWebViewTest, NewWindowLinkIsJudgedLikeANavigationAndNeverOpens) {
    // The click comes from a script without a user's gesture. Unless scripts may open windows,
    // WebKit could drop it before any decision, and the test would pass without testing anything.
    webkit_settings_set_javascript_can_open_windows_automatically(webkit_web_view_get_settings(webView->view()), TRUE);
    // The delegate says Allow to this URL, so a window that stays away cannot be explained by a
    // refusal.
    const std::string popup = "data:text/html,<title>allowed popup</title>";
    ASSERT_TRUE(loadAndWaitForTitle(kAllowedPage + "<a id=out target=_blank href='" + popup + "'>out</a>", "allowed"));
    webView->evaluateJavaScript("document.getElementById('out').click(); document.title = 'after click';");
    // The script sets the title right after the click, while the decision arrives on its own path,
    // so both are awaited. Two URLs means the page and the link.
    ASSERT_TRUE(runMainLoopUntil([&] { return title() == "after click" && navigation.urls.size() == 2; }));
    EXPECT_EQ(navigation.urls.back(), popup);
    // One more round trip through the page, after which a window request would have arrived.
    webView->evaluateJavaScript("document.title = 'settled';");
    ASSERT_TRUE(runMainLoopUntil([&] { return title() == "settled"; }));
    EXPECT_EQ(events.windowsCreated, 0);
}

TEST_F(GtkWebViewTest, ResponseTheViewCannotShowIsIgnoredAndNeverDownloaded) {
    ASSERT_TRUE(loadAndWaitForTitle(kAllowedPage, "allowed"));
    // The word in the media type gets the URL past the navigation decision, so it is the response,
    // of a type the view cannot show, that is turned down.
    webView->loadRequest("data:application/x-wendlow-allowed-unknown,abc", 3.0);
    ASSERT_TRUE(runMainLoopUntil([&] { return !events.loadFailures.empty(); }));
    // Equality with a one-element list also rules out a second failure for the same load.
    EXPECT_EQ(events.loadFailures, std::vector<int>{WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE});
    EXPECT_EQ(events.downloads, 0);
    EXPECT_EQ(title(), "allowed");
}

TEST_F(GtkWebViewTest, ScriptsRunInThePageWorldAndThePayloadCarriesNull) {
    // The page has replaced JSON.parse: the payload is built without it.
    ASSERT_TRUE(
        loadAndWaitForTitle("data:text/html,<title>allowed</title><script>var pageMarker = 7;"
                            "JSON.parse = function () { document.title = 'parse called'; return {kind: 'forged'}; };"
                            "</script>",
                            "allowed"));
    // `pageMarker` is a variable of the page's own script. In an isolated script world its type
    // would read "undefined" and not "number".
    webView->evaluateJavaScript("document.title = 'page world ' + (typeof pageMarker);");
    ASSERT_TRUE(runMainLoopUntil([&] { return title() == "page world number"; }));

    // Checks `path` twice, by value and by presence, because a null that was dropped from the
    // payload would read as undefined. The first word would be "forged" had the page's replaced
    // JSON.parse been used.
    webView->callAsyncJavaScript(
        "document.title = [payload.kind, payload.path === null, 'path' in payload, typeof pageMarker].join(' ');",
        R"({"kind":"save_wav","path":null})");
    ASSERT_TRUE(runMainLoopUntil([&] { return title() == "save_wav true true number"; }));

    webView->callAsyncJavaScript("document.title = payload.path;", R"({"kind":"directory","path":"/音效/库"})");
    EXPECT_TRUE(runMainLoopUntil([&] { return title() == "/音效/库"; }));

    // Text exactly as given, whatever it holds; numbers, booleans, arrays and nesting too.
    webView->callAsyncJavaScript(
        "document.title = JSON.stringify([payload.text === 'a\\'b\"c\\u2028</script>', payload.list, payload.inner]);",
        R"({"text":"a'b\"c\u2028</script>","list":[1,true,null,"x"],"inner":{"k":false}})");
    // The first element is a comparison made inside the page: the quotes, the U+2028 line
    // separator and the closing script tag must arrive unchanged for it to be true. The rest is
    // written back with JSON.stringify, which the page has not replaced.
    EXPECT_TRUE(runMainLoopUntil([&] { return title() == R"([true,[1,true,null,"x"],{"k":false}])"; })) << title();
}

// A loopback port that takes connections into its backlog and never answers them.
class SilentPort {
public:
    SilentPort() {
        // Closed on exec, so that a process WebKit starts cannot inherit the socket and keep the
        // port open after the destructor.
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port stays 0, which lets the kernel choose a free one; getsockname then writes the
        // chosen port into the same structure.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // Any failed step leaves `port_` at 0, which the tests assert against. The descriptor is
        // still closed by the destructor if it was opened.
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd_, 16) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
    }
    ~SilentPort() {
        if (fd_ >= 0) close(fd_);
    }
    // The object owns its descriptor, and a copy would close it a second time.
    SilentPort(const SilentPort&) = delete;
    SilentPort& operator=(const SilentPort&) = delete;
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// A loopback port nothing listens on: connections to it are refused.
int closedPort() {
    // The socket gives a port number that was free a moment ago, and its destructor closes it on
    // return. If the set-up failed the result is 0.
    SilentPort taken;
    return taken.port();
}

// The page stays when a load fails: WebKit's own error page never replaces it.
// What a drop would do by default (put its data into the field) is cancelled for a drop
// whose data transfer shows files, before the page's listeners, which still hear it; a drop
// of text or of a link is untouched. (A drop from another application is told whether it
// offers files as it begins, which the end-to-end tests check.)
TEST_F(GtkWebViewTest, ADropOfFilesIsNeverTakenIntoAFieldAndTheDropOfTextIs) {
    ASSERT_TRUE(loadAndWaitForTitle(
        "data:text/html,<title>allowed</title><textarea id=field></textarea><script>"
        "var heard = [];"
        "document.addEventListener('drop', function (event) { heard.push(event.defaultPrevented); }, true);"
        "function drop(fill) {"
        "  var transfer = new DataTransfer(); fill(transfer);"
        "  var event = new DragEvent('drop', {dataTransfer: transfer, bubbles: true, cancelable: true});"
        "  document.getElementById('field').dispatchEvent(event); return event.defaultPrevented;"
        "}</script>",
        "allowed"));
    webView->evaluateJavaScript(
        "document.title = ["
        "drop(function (t) { t.items.add(new File(['x'], 'a.wav')); }),"
        "drop(function (t) { t.setData('text/uri-list', 'file:///tmp/a.wav'); t.setData('text/plain', 'x'); }),"
        "drop(function (t) { t.setData('text/uri-list', 'https://example.com/'); }),"
        "drop(function (t) { t.setData('text/plain', 'file:///tmp/a.wav'); }),"
        "heard.join(' '), typeof dropOffersFiles].join(' ');");
    EXPECT_TRUE(runMainLoopUntil([&] { return title() != "allowed"; }));
    EXPECT_EQ(title(), "true true false false true true false false undefined")
        << "what cancels it lives in a world of its own";
}

// The page stays when a load fails: WebKit's own error page never replaces it.
TEST_F(GtkWebViewTest, AFailedLoadLeavesThePageAsItWas) {
    ASSERT_TRUE(loadAndWaitForTitle(kAllowedPage, "allowed"));
    const int port = closedPort();
    ASSERT_NE(port, 0);
    webView->loadRequest("http://127.0.0.1:" + std::to_string(port) + "/allowed-refused", 3.0);
    ASSERT_TRUE(runMainLoopUntil([&] { return !events.loadFailures.empty(); }));
    // The script reads the field of the earlier page. An error page in its place would have no
    // such element, so the title would never become "still hello".
    webView->evaluateJavaScript("document.title = 'still ' + document.getElementById('field').value;");
    EXPECT_TRUE(runMainLoopUntil([&] { return title() == "still hello"; })) << title();
}

// WebKitGTK has no time-out per request: the view stops a load that has not committed in
// time, and the page it showed stays.
TEST_F(GtkWebViewTest, ALoadThatGetsNoAnswerIsStoppedAtItsTimeOut) {
    ASSERT_TRUE(loadAndWaitForTitle(kAllowedPage, "allowed"));
    SilentPort silent;
    ASSERT_NE(silent.port(), 0);
    // The kernel completes the connection from the backlog, so the load is neither refused nor
    // answered. What ends it is the limit of 1.0 given here.
    webView->loadRequest("http://127.0.0.1:" + std::to_string(silent.port()) + "/allowed-silent", 1.0);
    ASSERT_TRUE(runMainLoopUntil([&] { return !events.loadFailures.empty(); }));
    // Stopping a load surfaces as WebKit's network error "cancelled". The exact match
    // distinguishes it from a refused connection and from a second failure.
    EXPECT_EQ(events.failureErrors, std::vector<std::string>{std::string(g_quark_to_string(WEBKIT_NETWORK_ERROR)) +
                                                             " " + std::to_string(WEBKIT_NETWORK_ERROR_CANCELLED)});
    webView->evaluateJavaScript("document.title = 'still ' + document.getElementById('field').value;");
    EXPECT_TRUE(runMainLoopUntil([&] { return title() == "still hello"; })) << title();
}

// The web processes this test process started.
// The live children of this process whose command starts with `command` (the kernel keeps
// the first 15 bytes of it).
std::vector<pid_t> webKitProcesses(const std::string& command) {
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        // Process directories are the entries made of digits alone; the rest of /proc is passed
        // over.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        // A process may end between the listing and the read; it is then left out and the search
        // goes on.
        if (!std::getline(stat, line)) continue;
        // The command stands in parentheses and may itself contain them, so the last closing one
        // marks its end. From "123 (WebKitWebProces) S 45 ..." come the name "WebKitWebProces",
        // state S and parent 45.
        auto close = line.rfind(')');
        auto open = line.find('(');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::string name_of = line.substr(open + 1, close - open - 1);
        char state = 0;
        int parent = 0;
        std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent);
        // Direct children alone count. A zombie, state Z, has ended already and merely awaits its
        // parent, so it is not live. The names passed in are cut to the kernel's 15 bytes, or the
        // prefix test would fail.
        if (parent == getpid() && name_of.rfind(command, 0) == 0 && state != 'Z') found.push_back(std::stoi(name));
    }
    return found;
}

TEST_F(GtkWebViewTest, AnUnexpectedEndOfTheWebProcessIsToldToTheDelegate) {
    ASSERT_TRUE(loadAndWaitForTitle(kAllowedPage, "allowed"));
    // An end requested through WebKit's own call, in contrast to the kill further down. The load
    // after it must work and leave the count of ends at 0.
    webkit_web_view_terminate_web_process(webView->view());
    ASSERT_TRUE(loadAndWaitForTitle("data:text/html,<title>allowed again</title>", "allowed again"));
    EXPECT_EQ(navigation.processEnds, 0) << "an end asked for is no news";

    std::vector<pid_t> running = webKitProcesses("WebKitWebProces");
    ASSERT_FALSE(running.empty());
    // SIGKILL leaves the process no chance to report anything, so WebKit sees it vanish as in a
    // crash.
    for (pid_t pid : running) kill(pid, SIGKILL);
    EXPECT_TRUE(runMainLoopUntil([&] { return navigation.processEnds == 1; }));
    // The view must recover with the next load, and that load must not add another end to the
    // count.
    ASSERT_TRUE(loadAndWaitForTitle("data:text/html,<title>allowed after</title>", "allowed after"));
    EXPECT_EQ(navigation.processEnds, 1);
}

bool hasEnded(int pidfd) {
    // A pidfd becomes readable when its process ends, and the zero time-out makes this a look
    // without waiting. A negative descriptor is ignored by poll and would read as still running,
    // so callers check theirs first.
    pollfd ended{pidfd, POLLIN, 0};
    return poll(&ended, 1, 0) == 1;
}

// The stop of a run: the shell holds WebKit's processes, the engine ends the web process of
// its view through WebKit and lets go of WebKit, so that its network process ends too; the
// wait returns once both are gone, without telling the page's delegate of an end it asked for.
TEST_F(GtkWebViewTest, TheEngineEndsWebKitsProcessesAndAwaitsTheirEnds) {
    ASSERT_TRUE(loadAndWaitForTitle(kAllowedPage, "allowed"));
    std::vector<pid_t> running = webKitProcesses("WebKitWebProces");
    ASSERT_FALSE(running.empty());
    std::vector<pid_t> network = webKitProcesses("WebKitNetworkPr");
    ASSERT_FALSE(network.empty());
    running.insert(running.end(), network.begin(), network.end());
    std::vector<int> pidfds;
    // The test opens its own descriptors while the processes run. Each stays bound to its process,
    // so a process number used again later cannot mislead the checks at the end.
    for (pid_t pid : running) pidfds.push_back(openPidfd(pid));
    WebEngine* engine = loadedWebEngine();
    ASSERT_NE(engine, nullptr);
    WebKitProcesses own;
    own.findRunning();
    own.findRunning();  // each once

    // Has to come before the end of the web processes, after which `view()` is null and the
    // signals can no longer be reached through it.
    events.unwatch(webView->view());
    engine->endWebProcesses();
    engine->endWebProcesses();  // once only
    // The page is over: the view has let go of WebKit, and what the controller may still ask
    // of it (answers to a dialog, the handler's removal, a zoom) does nothing.
    EXPECT_EQ(webView->view(), nullptr);
    // From here on each call goes to a view that no longer has WebKit behind it. Queries must give
    // neutral answers, and the actions must return without touching WebKit.
    EXPECT_TRUE(webView->isHidden());
    EXPECT_EQ(webView->url(), std::nullopt);
    webView->evaluateJavaScript("document.title = 'after'");
    webView->callAsyncJavaScript("return payload;", "{}");
    webView->setZoomLevel(1.5);
    webView->setHidden(false);
    webView->loadRequest("data:text/html,<title>after</title>", 3.0);
    webView->removeScriptMessageHandler("tallowby");
    EXPECT_FALSE(webView->hasMarkedText());
    // Hands over the collected descriptors and leaves `own` empty. Their number shows that the
    // second `findRunning` added no duplicates.
    std::vector<int> held = own.take();
    EXPECT_EQ(held.size(), running.size()) << "the web and the network process, each once";
    EXPECT_TRUE(own.empty());
    // The descriptors move into the wait, so their count had to be read beforehand and `held` is
    // not used again.
    awaitEnds(std::move(held), 5000);
    for (int pidfd : pidfds) {
        ASSERT_GE(pidfd, 0);
        EXPECT_TRUE(hasEnded(pidfd)) << "a process of WebKit still ran";
        close(pidfd);
    }
    EXPECT_EQ(webView->view(), nullptr) << "the view let go of WebKit";
    EXPECT_EQ(navigation.processEnds, 0) << "an end asked for is no news";
    // Resets the view here so that `releaseWindowContents` finds none and does not try to
    // disconnect signals from a null WebKit view.
    webView.reset();
}

// The end without WebKit (the display gone): the web process is killed, the network process
// is left to end by itself once the shell's connections to it close.
TEST_F(GtkWebViewTest, TheWebProcessesAloneAreKilledWithoutWebKit) {
    ASSERT_TRUE(loadAndWaitForTitle(kAllowedPage, "allowed"));
    std::vector<pid_t> web = webKitProcesses("WebKitWebProces");
    std::vector<pid_t> network = webKitProcesses("WebKitNetworkPr");
    // Exactly one of each, because the checks below follow only the first process of either kind.
    ASSERT_EQ(web.size(), 1U);
    ASSERT_EQ(network.size(), 1U);
    int webEnd = openPidfd(web[0]);
    int networkEnd = openPidfd(network[0]);
    ASSERT_GE(webEnd, 0);
    ASSERT_GE(networkEnd, 0);
    events.unwatch(webView->view());
    {
        WebKitProcesses own;
        own.findRunning();
        own.killWebProcesses();
        // Unlike `hasEnded` this waits up to 5000 milliseconds, since a killed process is not gone
        // the moment the signal is sent.
        pollfd ended{webEnd, POLLIN, 0};
        EXPECT_EQ(poll(&ended, 1, 5000), 1) << "the web process was not killed";
        // Looked at while `own` still exists, so the network process is seen right after the kill
        // and before anything is released.
        EXPECT_FALSE(hasEnded(networkEnd)) << "the network process is not killed";
    }
    close(webEnd);
    close(networkEnd);
}

// One menu as given and the items that should remain of it, in order. `inspector` is the option
// passed to the filter.
struct ContextMenuCase {
    const char* name;
    bool inspector;
    std::vector<WebKitContextMenuAction> given;  // NO_ACTION stands for a separator
    std::vector<WebKitContextMenuAction> kept;
};

std::vector<WebKitContextMenuAction> actionsOf(WebKitContextMenu* menu) {
    std::vector<WebKitContextMenuAction> actions;
    // The list belongs to the menu and is not freed. Separators become NO_ACTION, the same mark
    // the cases use, so both sides compare directly; submenus are not entered.
    for (GList* item = webkit_context_menu_get_items(menu); item; item = item->next) {
        auto* each = WEBKIT_CONTEXT_MENU_ITEM(item->data);
        actions.push_back(webkit_context_menu_item_is_separator(each)
                              ? WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION
                              : webkit_context_menu_item_get_stock_action(each));
    }
    return actions;
}

TEST(PageContextMenu, KeepsEditingSpellingAndMediaAndDropsTheBrowsersItems) {
    constexpr auto Separator = WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION;
    // The cases also settle what happens to separators. In "text field" the last one goes together
    // with the inspector item after it, in "link and image" and "with the inspector" the one left
    // in front goes, and a plain page keeps nothing at all.
    const std::vector<ContextMenuCase> cases = {
        {"plain page",
         false,
         {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD, WEBKIT_CONTEXT_MENU_ACTION_STOP,
          WEBKIT_CONTEXT_MENU_ACTION_RELOAD, Separator, WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT},
         {}},
        {"text field",
         false,
         {WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING,
          WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING, Separator, WEBKIT_CONTEXT_MENU_ACTION_CUT,
          WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_PASTE, WEBKIT_CONTEXT_MENU_ACTION_DELETE,
          Separator, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, Separator, WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS,
          WEBKIT_CONTEXT_MENU_ACTION_UNICODE, Separator, WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT},
         {WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING,
          WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING, Separator, WEBKIT_CONTEXT_MENU_ACTION_CUT,
          WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_PASTE, WEBKIT_CONTEXT_MENU_ACTION_DELETE,
          Separator, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, Separator, WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS,
          WEBKIT_CONTEXT_MENU_ACTION_UNICODE}},
        // A link's address is the local server's, of this run alone.
        {"link and image",
         false,
         {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
          WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK, WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD,
          Separator, WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW,
          WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK, WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD},
         {WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD}},
        {"media",
         false,
         {WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PLAY, WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW,
          WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK, WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW,
          WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK},
         {WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PLAY}},
        {"with the inspector",
         true,
         {WEBKIT_CONTEXT_MENU_ACTION_RELOAD, Separator, WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT},
         {WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT}},
    };
    for (const ContextMenuCase& each : cases) {
        SCOPED_TRACE(each.name);
        g_autoptr(WebKitContextMenu) menu = WEBKIT_CONTEXT_MENU(g_object_ref_sink(webkit_context_menu_new()));
        for (WebKitContextMenuAction action : each.given) {
            webkit_context_menu_append(menu, action == Separator
                                                 ? webkit_context_menu_item_new_separator()
                                                 : webkit_context_menu_item_new_from_stock_action(action));
        }
        // Filters the menu in place, so the same object is read back afterwards.
        keepPageItems(menu, each.inspector);
        EXPECT_EQ(actionsOf(menu), each.kept);
    }
}

// The menus WebKit itself builds, one right click for each context, as the page's user
// sees them: nothing but the page's items is left.
class PageContextMenus {
public:
    // Watches from both ends: the hook sees a menu as WebKit built it, before any handler, and the
    // handler, connected after the view's own, sees what that one left over.
    explicit PageContextMenus(WebKitWebView* view) : view_(view) {
        handler_ = g_signal_connect(view, "context-menu", G_CALLBACK(onMenu), this);
        hook_ = g_signal_add_emission_hook(g_signal_lookup("context-menu", WEBKIT_TYPE_WEB_VIEW), 0, onBuilt, this,
                                           nullptr);
    }
    // Uses the view, so an object of this class must go before the view does. As a local of a test
    // it ends before TearDown.
    ~PageContextMenus() {
        g_signal_handler_disconnect(view_, handler_);
        g_signal_remove_emission_hook(g_signal_lookup("context-menu", WEBKIT_TYPE_WEB_VIEW), hook_);
    }

    // A right click at (x, y) of the view; the items left once the view has filtered them,
    // each with its submenu's, or nothing when no menu came.
    std::optional<std::vector<WebKitContextMenuAction>> rightClick(double x, double y) {
        // Cleared first, so that a click that brings no menu cannot return the items of the click
        // before.
        shown.reset();
        GtkWidget* widget = GTK_WIDGET(view_);
        GdkWindow* surface = gtk_widget_get_window(widget);
        GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
        for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
            GdkEvent* event = gdk_event_new(type);
            // The event owns a reference to its window and drops it when freed, so it is given one
            // of its own.
            event->button.window = GDK_WINDOW(g_object_ref(surface));
            event->button.send_event = TRUE;
            event->button.time = GDK_CURRENT_TIME;
            event->button.x = x;
            event->button.y = y;
            event->button.button = 3;
            // A synthetic event has no device of its own, so the seat's pointer is set as its
            // source.
            gdk_event_set_device(event, gdk_seat_get_pointer(seat));
            gtk_main_do_event(event);
            gdk_event_free(event);
        }
        // The view's own handler ends the emission when it leaves nothing; the hook sees
        // every menu WebKit builds.
        std::size_t before = built.size();
        // The menu comes back from the web process, so the loop must run. The hook and the handler
        // belong to one emission, so once `built` has grown `shown` is settled too. A wait in vain
        // simply leaves `shown` empty.
        runMainLoopUntil([&] { return built.size() > before; });
        return shown;
    }

    // No value means that the handler was not reached: either no menu came, or the view's own
    // handler ended the emission.
    std::optional<std::vector<WebKitContextMenuAction>> shown;
    std::vector<std::string> built;  // what WebKit built, for the failure's message

private:
    static void collect(WebKitContextMenu* menu, std::vector<WebKitContextMenuAction>& actions) {
        for (GList* item = webkit_context_menu_get_items(menu); item; item = item->next) {
            auto* each = WEBKIT_CONTEXT_MENU_ITEM(item->data);
            if (webkit_context_menu_item_is_separator(each)) continue;
            actions.push_back(webkit_context_menu_item_get_stock_action(each));
            WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(each);
            WebKitContextMenu* submenu = webkit_context_menu_item_get_submenu(each);
            // The input method and Unicode items are recorded themselves, but not the entries of
            // their submenus. Other submenus are entered, so an unwanted item cannot hide one
            // level down.
            if (submenu && action != WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS &&
                action != WEBKIT_CONTEXT_MENU_ACTION_UNICODE)
                collect(submenu, actions);
        }
    }
    static gboolean onBuilt(GSignalInvocationHint*, guint count, const GValue* values, gpointer self) {
        // The view is the first value and the menu the second; with fewer there is nothing to
        // read. TRUE keeps the hook for the next click.
        if (count < 2) return TRUE;
        auto* menu = WEBKIT_CONTEXT_MENU(g_value_get_object(&values[1]));
        std::string text;
        for (GList* item = webkit_context_menu_get_items(menu); item; item = item->next) {
            auto* each = WEBKIT_CONTEXT_MENU_ITEM(item->data);
            // GtkAction is deprecated in GTK 3, but it is the way to the item's label here, so the
            // warning is silenced for these lines alone.
            G_GNUC_BEGIN_IGNORE_DEPRECATIONS
            GtkAction* action = webkit_context_menu_item_get_action(each);
            const char* label = action ? gtk_action_get_label(action) : nullptr;
            G_GNUC_END_IGNORE_DEPRECATIONS
            text +=
                webkit_context_menu_item_is_separator(each)
                    ? std::string("---")
                    : std::to_string(int(webkit_context_menu_item_get_stock_action(each))) + ":" + (label ? label : "");
            text += "; ";
        }
        static_cast<PageContextMenus*>(self)->built.push_back(text);
        return TRUE;
    }
    // Runs after the view's own handler, which leaves the page's items: records them and
    // shows nothing.
    static gboolean onMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                           PageContextMenus* self) {
        std::vector<WebKitContextMenuAction> actions;
        collect(menu, actions);
        // Set even when the list is empty, so that a menu that arrived with separators alone still
        // differs from no menu.
        self->shown = actions;
        // TRUE tells WebKit that the menu has been dealt with, so no popup appears to get in the
        // way of the next click.
        return TRUE;
    }

    WebKitWebView* view_;
    gulong handler_ = 0;
    gulong hook_ = 0;
};

TEST_F(GtkWebViewTest, EveryContextMenuOfThePageHasThePagesItemsAlone) {
    // The elements share this style and differ in `top`, so they do not overlap and a click point
    // picks one of them. The image, for example, spans 110 to 150 and is clicked at y 128.
    const std::string box = "position:absolute;left:20px;width:300px;height:40px;font-size:30px;margin:0;";
    const std::string wav = "UklGRiYAAABXQVZFZm10IBAAAAABAAEAQB8AAIA+AAACABAAZGF0YQIAAAAAAA==";
    const std::string png =
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";
    const std::string page =
        "data:text/html,<title>allowed menus</title><body style='margin:0'>"
        "<p id=text style='" +
        box +
        "top:10px'>Selected words</p>"
        "<a id=link style='" +
        box +
        "top:60px' href='http://127.0.0.1:9/x'>a link</a>"
        "<img id=image style='" +
        box + "top:110px' src='data:image/png;base64," + png +
        "'>"
        "<video id=media style='" +
        box + "top:160px;height:60px' src='data:audio/wav;base64," + wav +
        "'></video>"
        "<textarea id=field spellcheck=true style='" +
        box +
        "top:240px'>Some text</textarea>"
        "<textarea id=misspelled spellcheck=true style='" +
        box + "top:290px'>Helo</textarea></body>";
    // Spelling as a page of the user's language gets it, so that a misspelled word has its menu.
    WebKitWebContext* webContext = webkit_web_view_get_context(webView->view());
    // WebKit reads the languages up to the null at the end.
    const char* const english[] = {"en_US", nullptr};
    webkit_web_context_set_spell_checking_languages(webContext, english);
    webkit_web_context_set_spell_checking_enabled(webContext, TRUE);
    ASSERT_TRUE(loadAndWaitForTitle(page, "allowed menus"));
    PageContextMenus menus(webView->view());

    // The list holds for all the contexts together; which item a particular context must offer is
    // said by its `expected`.
    const std::vector<WebKitContextMenuAction> allowed = {
        WEBKIT_CONTEXT_MENU_ACTION_COPY,
        WEBKIT_CONTEXT_MENU_ACTION_CUT,
        WEBKIT_CONTEXT_MENU_ACTION_PASTE,
        WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT,
        WEBKIT_CONTEXT_MENU_ACTION_DELETE,
        WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL,
        WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS,
        WEBKIT_CONTEXT_MENU_ACTION_UNICODE,
        WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI,
        WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS,
        WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND,
        WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING,
        WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING,
        WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR,
        WEBKIT_CONTEXT_MENU_ACTION_FONT_MENU,
        WEBKIT_CONTEXT_MENU_ACTION_BOLD,
        WEBKIT_CONTEXT_MENU_ACTION_ITALIC,
        WEBKIT_CONTEXT_MENU_ACTION_UNDERLINE,
        WEBKIT_CONTEXT_MENU_ACTION_OUTLINE,
        WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD,
        WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PLAY,
        WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PAUSE,
        WEBKIT_CONTEXT_MENU_ACTION_MEDIA_MUTE,
        WEBKIT_CONTEXT_MENU_ACTION_TOGGLE_MEDIA_CONTROLS,
        WEBKIT_CONTEXT_MENU_ACTION_TOGGLE_MEDIA_LOOP,
        WEBKIT_CONTEXT_MENU_ACTION_ENTER_VIDEO_FULLSCREEN,
    };
    struct Context {
        const char* name;
        const char* prepare;  // a script run before the click
        double x, y;
        // NO_ACTION demands nothing, and it is also what permits the view to show no menu at all.
        WebKitContextMenuAction expected;  // an item the context must keep
    };
    // The points follow from the page's layout: x lies between 20 and 320, and y within each box,
    // such as 30 for the text from 10 to 50 and 308 for the misspelled word from 290 to 330. The
    // scripts clear the selection where a left-over one would add its own items.
    const std::vector<Context> contexts = {
        {"selection", "getSelection().selectAllChildren(document.getElementById('text'))", 60, 30,
         WEBKIT_CONTEXT_MENU_ACTION_COPY},
        {"link", "getSelection().removeAllRanges()", 60, 78, WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION},
        {"image", "getSelection().removeAllRanges()", 60, 128, WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD},
        {"media", "getSelection().removeAllRanges()", 60, 190, WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION},
        {"editable text", "document.getElementById('field').focus(); document.getElementById('field').select()", 60,
         258, WEBKIT_CONTEXT_MENU_ACTION_PASTE},
        {"misspelled word", "document.getElementById('misspelled').focus()", 40, 308,
         WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS},
    };
    for (const Context& context : contexts) {
        SCOPED_TRACE(context.name);
        const std::string ready = std::string("ready: ") + context.name;
        // The title is set after the preparation, in the same script, so seeing it means the
        // selection or focus is in place. It differs per context, so an earlier one cannot satisfy
        // the wait. The name lands in a quoted script string and must not contain a single quote.
        webView->evaluateJavaScript(std::string(context.prepare) + "; document.title = '" + ready + "';");
        ASSERT_TRUE(runMainLoopUntil([&] { return title() == ready; }));
        auto shown = menus.rightClick(context.x, context.y);
        std::string built = menus.built.empty() ? "(none)" : menus.built.back();
        if (!shown) {
            // The view shows no menu when nothing is left: only right for a context without
            // page items.
            EXPECT_EQ(context.expected, WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION) << "WebKit built: " << built;
            // Nothing is left to compare, and reading `*shown` below needs a value.
            continue;
        }
        for (WebKitContextMenuAction action : *shown) {
            EXPECT_NE(std::find(allowed.begin(), allowed.end(), action), allowed.end())
                << "item " << int(action) << " is not the page's; WebKit built: " << built;
        }
        if (context.expected != WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION) {
            EXPECT_NE(std::find(shown->begin(), shown->end(), context.expected), shown->end())
                << "WebKit built: " << built;
        }
    }
    // Spell checking belongs to the web context and not to this view, so it is turned off again
    // for whatever uses the context next.
    webkit_web_context_set_spell_checking_enabled(webContext, FALSE);
}

// A refused window never shows and the page gets the answer of a dismissed one at once;
// an allowed print dialog is ours, and print() has returned while it is up; closing the
// page's windows takes it down, and none opens after.
TEST_F(GtkWebViewTest, ThePagesWindowsOpenOnlyWhenTheDelegateSaysAndCloseWithThePage) {
    ui.allow = false;
    ASSERT_TRUE(loadAndWaitForTitle(kAllowedPage, "allowed"));
    webView->evaluateJavaScript("document.title = 'confirm ' + confirm('sure?') + ' prompt ' + prompt('name', 'x');");
    ASSERT_TRUE(runMainLoopUntil([&] { return title() == "confirm false prompt null"; })) << title();
    webView->evaluateJavaScript("print(); document.title = 'refused print';");
    ASSERT_TRUE(runMainLoopUntil([&] { return title() == "refused print"; }));
    EXPECT_EQ(visibleDialogs("打印"), 0);
    EXPECT_EQ(ui.asked, 3);

    ui.allow = true;
    webView->evaluateJavaScript("print(); document.title = 'printing';");
    ASSERT_TRUE(runMainLoopUntil([&] { return title() == "printing" && visibleDialogs("打印") == 1; }));
    EXPECT_FALSE(gtk_widget_get_sensitive(webView->widget())) << "the page takes no input meanwhile";
    webView->evaluateJavaScript("print(); document.title = 'second print';");
    ASSERT_TRUE(runMainLoopUntil([&] { return title() == "second print"; }));
    EXPECT_EQ(visibleDialogs("打印"), 1) << "one print dialog at a time";

    // Permission requests are denied without asking anybody, the delegate included.
    const int askedForWindows = ui.asked;
    webView->evaluateJavaScript(
        "Notification.requestPermission().then(function (answer) { document.title = 'notifications ' + answer; });");
    ASSERT_TRUE(runMainLoopUntil([&] { return title() == "notifications denied"; })) << title();
    EXPECT_EQ(ui.asked, askedForWindows);

    webView->closePageWindows();
    EXPECT_EQ(visibleDialogs("打印"), 0);
    EXPECT_TRUE(gtk_widget_get_sensitive(webView->widget()));
    const int askedBefore = ui.asked;
    webView->evaluateJavaScript("print(); document.title = 'after the end ' + confirm('again?');");
    ASSERT_TRUE(runMainLoopUntil([&] { return title() == "after the end false"; })) << title();
    EXPECT_EQ(visibleDialogs("打印"), 0);
    EXPECT_EQ(ui.asked, askedBefore) << "nothing is asked once the page's windows are over";
}

// RFC 6266: "attachment", or any type other than "inline", in any letter case; parameters
// and white space around the type do not count.
TEST(ResponseDisposition, AttachmentIsAnyTypeButInline) {
    struct Case {
        const char* value;
        bool attachment;
    };
    for (const Case& c : {Case{"attachment", true}, Case{"ATTACHMENT; filename=a.csv", true},
                          Case{" attachment ;filename*=UTF-8''%E9%9B%A8.wav", true}, Case{"\tattachment\t", true},
                          Case{"x-unknown-type", true}, Case{"inline", false}, Case{"Inline; filename=a.txt", false},
                          Case{"  inline  ", false}, Case{"", false}, Case{"   ", false}, Case{"; filename=a", false},
                          Case{"inlined", true}}) {
        EXPECT_EQ(dispositionIsAttachment(c.value), c.attachment) << '"' << c.value << '"';
    }
}

TEST_F(GtkWebViewTest, TheInspectorIsOffUnlessAskedFor) {
    EXPECT_FALSE(webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(webView->view())));
    GtkWebViewOptions options;
    options.inspector = true;
    // A second view made directly, because the options are given to the constructor. It is a local
    // and ends before the fixture's own view.
    GtkWebView withInspector(WebViewConfiguration{}, options);
    EXPECT_TRUE(webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(withInspector.view())));
}

GdkRGBA backgroundOf(WebKitWebView* view) {
    GdkRGBA colour{};
    webkit_web_view_get_background_color(view, &colour);
    return colour;
}

// Before its first paint the view shows the theme's window background, and follows the
// theme when it changes (here: to its dark variant).
TEST_F(GtkWebViewTest, TheBackgroundBeforeThePageIsTheThemesWindowBackground) {
    GtkSettings* settings = gtk_settings_get_default();
    gboolean wasDark = FALSE;
    // The preference lives in the settings object GTK shares across the process, so its value is
    // kept here and put back at the end.
    g_object_get(settings, "gtk-application-prefer-dark-theme", &wasDark, nullptr);
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        g_object_set(settings, "gtk-application-prefer-dark-theme", gboolean(dark), nullptr);
        GdkRGBA expected{};
        ASSERT_TRUE(runMainLoopUntil([&] {
            // Looked up again on each turn of the wait, since the theme change takes effect while
            // the main loop runs. The last value stays in `expected` for the messages and the
            // lightness check.
            gtk_style_context_lookup_color(gtk_widget_get_style_context(webView->widget()), "theme_bg_color",
                                           &expected);
            GdkRGBA shown = backgroundOf(webView->view());  // WebKit keeps 8 bits a channel
            // With 8 bits a channel one step is about 0.004, so a tolerance of 0.01 absorbs the
            // rounding. Alpha must be exactly 1, as a see-through background would let something
            // else show.
            return std::abs(shown.red - expected.red) < 0.01 && std::abs(shown.green - expected.green) < 0.01 &&
                   std::abs(shown.blue - expected.blue) < 0.01 && shown.alpha == 1.0;
        })) << gdk_rgba_to_string(&expected)
            << " shown " << [&] {
                   GdkRGBA s = backgroundOf(webView->view());
                   return std::string(gdk_rgba_to_string(&s));
               }();
        const double lightness = (expected.red + expected.green + expected.blue) / 3;
        // Without this a theme that ignored the switch would pass both rounds with the same
        // colour. The mean of the channels must fall below 0.5 in the dark round and not in the
        // light one.
        EXPECT_EQ(lightness < 0.5, dark) << gdk_rgba_to_string(&expected);
    }
    g_object_set(settings, "gtk-application-prefer-dark-theme", wasDark, nullptr);
}

TEST_F(GtkWebViewTest, EditAcceleratorsActOnThePageWhenItHasTheFocus) {
    ASSERT_TRUE(loadAndWaitForTitle(kAllowedPage, "allowed"));
    // Two kinds of focus are needed: GTK's, which decides the widget that gets the edit action,
    // and the page's, set by the script below, which decides the element inside it.
    gtk_widget_grab_focus(webView->widget());
    webView->evaluateJavaScript(
        "document.getElementById('field').focus(); document.title = document.activeElement.id;");
    ASSERT_TRUE(runMainLoopUntil([&] { return title() == "field"; }));
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    // A known text goes in first, so finding "hello" later can only be the work of the copy.
    gtk_clipboard_set_text(clipboard, "before", -1);
    GObject* toplevel = G_OBJECT(window->gtkWindow());
    // The accelerators act once the menu bar is on screen, so a press before that could fail for
    // no reason of the page's.
    ASSERT_TRUE(runMainLoopUntil([&] { return gtk_widget_get_mapped(app->mainMenu()->menuBar()); }));
    EXPECT_TRUE(gtk_accel_groups_activate(toplevel, GDK_KEY_a, GDK_CONTROL_MASK));
    EXPECT_TRUE(gtk_accel_groups_activate(toplevel, GDK_KEY_c, GDK_CONTROL_MASK));
    // The copy is carried out by the web process after the accelerator has returned, so the
    // clipboard is read repeatedly. The read gives null when there is no text, which the test
    // allows for.
    EXPECT_TRUE(runMainLoopUntil([&] {
        g_autofree char* text = gtk_clipboard_wait_for_text(clipboard);
        return text && std::string(text) == "hello";
    }));
}

// Ctrl+Shift+U starts a Unicode entry in GTK's own input method: the page shows a
// composition ("u") until Escape cancels it.
TEST_F(GtkWebViewTest, CompositionInTheFocusedPageIsMarkedText) {
    ASSERT_TRUE(loadAndWaitForTitle(kAllowedPage, "allowed"));
    gtk_widget_grab_focus(webView->widget());
    webView->evaluateJavaScript(
        "document.getElementById('field').focus(); document.title = document.activeElement.id;");
    ASSERT_TRUE(runMainLoopUntil([&] { return title() == "field"; }));
    // Shows that focus alone is no composition, so the change seen after the key press comes from
    // the key.
    EXPECT_FALSE(webView->hasMarkedText());
    EXPECT_FALSE(window->firstResponderHasMarkedText());

    // Sent as a real key event and not through the accel groups, because the input method works on
    // the events a widget receives.
    testing::pressKey(window->gtkWindow(), GDK_KEY_U, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK));
    ASSERT_TRUE(runMainLoopUntil([&] { return webView->hasMarkedText(); }));
    // The window must give the view's answer, since the view is what has the focus.
    EXPECT_TRUE(window->firstResponderHasMarkedText());

    testing::pressKey(window->gtkWindow(), GDK_KEY_Escape, GdkModifierType(0));
    // Escape ends the composition, and view and window must both return to their first answer; a
    // state that stuck would show here.
    ASSERT_TRUE(runMainLoopUntil([&] { return !webView->hasMarkedText(); }));
    EXPECT_FALSE(window->firstResponderHasMarkedText());
}

// Downloads through WebKit: what the delegate is offered and what ends up on disk.

// Serves a page, an attachment of known bytes, and an attachment that sends its first part
// and then nothing more (a transfer that stays under way).
class DownloadServer {
public:
    DownloadServer() : server_(adoptObject(soup_server_new(nullptr, nullptr))) {
        g_autoptr(GError) error = nullptr;
        if (!soup_server_listen_local(server_.get(), 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error))
            ADD_FAILURE() << error->message;
        soup_server_add_handler(server_.get(), nullptr, &DownloadServer::handle, this, nullptr);
        GSList* uris = soup_server_get_uris(server_.get());
        port_ = uris ? g_uri_get_port(static_cast<GUri*>(uris->data)) : 0;
        g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    // Closes every connection: a transfer under way breaks off.
    void disconnect() { soup_server_disconnect(server_.get()); }

    static std::string body(std::size_t size) {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i) bytes[i] = char((i * 131 + (i >> 8) * 7 + 13) % 256);
        return bytes;
    }
    std::string page;
    std::string attachmentName = "样本 1.bin";
    std::size_t attachmentSize = 300000;

private:
    static void handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer data) {
        auto* self = static_cast<DownloadServer*>(data);
        SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
        const std::string file(path);
        if (file == "/allowed-page") {
            soup_server_message_set_status(message, 200, nullptr);
            soup_server_message_set_response(message, "text/html; charset=utf-8", SOUP_MEMORY_COPY, self->page.data(),
                                             self->page.size());
            return;
        }
        g_autofree char* escaped = g_uri_escape_string(self->attachmentName.c_str(), nullptr, FALSE);
        soup_message_headers_append(headers, "Content-Disposition",
                                    (std::string("attachment; filename*=UTF-8''") + escaped).c_str());
        soup_server_message_set_status(message, 200, nullptr);
        if (file == "/allowed-file") {
            std::string bytes = body(self->attachmentSize);
            soup_server_message_set_response(message, "application/octet-stream", SOUP_MEMORY_COPY, bytes.data(),
                                             bytes.size());
        } else if (file == "/allowed-stalled") {
            soup_message_headers_set_content_length(headers, 1 << 20);  // more than is ever sent
            soup_message_headers_set_content_type(headers, "application/octet-stream", nullptr);
            std::string bytes = body(65536);
            soup_message_body_append(soup_server_message_get_response_body(message), SOUP_MEMORY_COPY, bytes.data(),
                                     bytes.size());  // never completed
        } else {
            soup_server_message_set_status(message, 404, nullptr);
        }
    }

    GObjectPtr<SoupServer> server_;
    int port_ = 0;
};

class RecordingDownloadDelegate final : public DownloadDelegate {
public:
    void webViewDidStartDownload(WebView&, std::shared_ptr<Download> download) override {
        downloads.push_back(std::move(download));
    }
    std::vector<std::shared_ptr<Download>> downloads;
};

class GtkWebViewDownloadTest : public GtkWebViewTest {
protected:
    void prepareWindow() override {
        GtkWebViewTest::prepareWindow();
        webView->setDownloadDelegate(&delegate);
        g_autofree char* made = g_dir_make_tmp("wendlow-downloads-XXXXXX", nullptr);
        folder = made ? made : "";
    }
    void releaseWindowContents() override {
        delegate.downloads.clear();
        GtkWebViewTest::releaseWindowContents();
        if (!folder.empty()) std::filesystem::remove_all(folder);
    }

    // The page on the server, with a link to each path and, for the page's own data, a
    // function that saves it through a blob: link. Its title shows while it is still being
    // parsed, before its body exists (made only at the end of its data) and maybe before its
    // script has run: it is used once its load has finished.
    void loadPage() {
        server.page =
            "<!doctype html><title>allowed</title><script>"
            "function save(name) { const a = document.createElement('a');"
            " a.href = URL.createObjectURL(new Blob(['名称,时长\\n雨声,3.2\\n'], {type: 'text/csv'}));"
            " if (name) a.download = name; document.body.appendChild(a); a.click(); }"
            "function follow(href, name) { const a = document.createElement('a'); a.href = href;"
            " if (name) a.download = name; document.body.appendChild(a); a.click(); }"
            "</script>";
        ASSERT_TRUE(loadAndWaitForTitle(server.url("/allowed-page"), "allowed"));
        ASSERT_TRUE(runMainLoopUntil([&] { return !webkit_web_view_is_loading(webView->view()); }));
    }

    std::shared_ptr<Download> awaitDownload(std::size_t count) {
        if (!runMainLoopUntil([&] { return delegate.downloads.size() >= count; })) return nullptr;
        return delegate.downloads[count - 1];
    }

    std::vector<std::string> folderNames() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string read(const std::string& name) const {
        std::ifstream stream(folder + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
    }

    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream(folder + "/" + name, std::ios::binary) << bytes;
    }

    // Writes the download to `name` in the folder and waits for its end.
    std::optional<DownloadEnd> save(Download& download, const std::string& name, bool replace) {
        std::optional<DownloadEnd> ended;
        download.writeTo(folder + "/" + name, replace, [&ended](const DownloadEnd& end) { ended = end; });
        if (!runMainLoopUntil([&] { return ended.has_value(); })) return std::nullopt;
        return ended;
    }

    DownloadServer server;
    RecordingDownloadDelegate delegate;
    std::string folder;
};

TEST_F(GtkWebViewDownloadTest, AnAttachmentIsOfferedWithItsNameAndWrittenWhereAsked) {
    loadPage();
    webView->evaluateJavaScript("follow('/allowed-file');");
    auto download = awaitDownload(1);
    ASSERT_TRUE(download);
    EXPECT_EQ(download->suggestedName(), "样本 1.bin");
    EXPECT_EQ(download->url(), server.url("/allowed-file"));
    EXPECT_TRUE(download->isFromMainFrame());
    EXPECT_TRUE(folderNames().empty()) << "nothing is written before it is told where";

    auto ended = save(*download, "saved.bin", false);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->state, DownloadState::Finished) << ended->error;
    EXPECT_EQ(read("saved.bin"), DownloadServer::body(300000));
    EXPECT_EQ(folderNames(), std::vector<std::string>{"saved.bin"}) << "nothing beside it";
    EXPECT_EQ(title(), "allowed") << "the page stays";
}

TEST_F(GtkWebViewDownloadTest, AnExistingFileIsReplacedOnlyWhenAskedAndOnlyByAWholeFile) {
    loadPage();
    write("saved.bin", "the user's own");
    webView->evaluateJavaScript("follow('/allowed-file');");
    auto refused = awaitDownload(1);
    ASSERT_TRUE(refused);
    auto ended = save(*refused, "saved.bin", false);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->state, DownloadState::Failed);
    EXPECT_FALSE(ended->error.empty());
    EXPECT_EQ(read("saved.bin"), "the user's own");
    EXPECT_EQ(folderNames(), std::vector<std::string>{"saved.bin"});

    webView->evaluateJavaScript("follow('/allowed-file');");
    auto replacing = awaitDownload(2);
    ASSERT_TRUE(replacing);
    ended = save(*replacing, "saved.bin", true);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->state, DownloadState::Finished) << ended->error;
    EXPECT_EQ(read("saved.bin"), DownloadServer::body(300000));
    EXPECT_EQ(folderNames(), std::vector<std::string>{"saved.bin"});
}

// While it is under way the file grows under a hidden name; cancelled, nothing of it stays,
// and an existing file it was to replace is kept.
TEST_F(GtkWebViewDownloadTest, ACancelledTransferLeavesNothingBehind) {
    loadPage();
    write("saved.bin", "the user's own");
    webView->evaluateJavaScript("follow('/allowed-stalled');");
    auto download = awaitDownload(1);
    ASSERT_TRUE(download);
    std::optional<DownloadEnd> ended;
    download->writeTo(folder + "/saved.bin", true, [&ended](const DownloadEnd& end) { ended = end; });
    auto hiddenAndGrowing = [&] {
        for (const std::string& name : folderNames())
            if (name[0] == '.' && std::filesystem::file_size(folder + "/" + name) > 0) return true;
        return false;
    };
    ASSERT_TRUE(runMainLoopUntil(hiddenAndGrowing)) << "the transfer under way";
    EXPECT_EQ(read("saved.bin"), "the user's own") << "the chosen path never holds a part";

    download->cancel();
    ASSERT_TRUE(ended.has_value());
    EXPECT_EQ(ended->state, DownloadState::Cancelled);
    EXPECT_EQ(folderNames(), std::vector<std::string>{"saved.bin"}) << "removed at once";
    // And still so once WebKit has ended the transfer (one more round trip through the page).
    webView->evaluateJavaScript("document.title = 'after cancel';");
    ASSERT_TRUE(runMainLoopUntil([&] { return title() == "after cancel"; }));
    EXPECT_EQ(folderNames(), std::vector<std::string>{"saved.bin"});
    EXPECT_EQ(read("saved.bin"), "the user's own");
}

// The server went away while the user was still choosing where the file goes: the transfer
// fails once it is told where (WebKit holds it until then), and leaves nothing.
TEST_F(GtkWebViewDownloadTest, ATransferThatBrokeOffWhileTheUserChoseFailsAndLeavesNothing) {
    loadPage();
    webView->evaluateJavaScript("follow('/allowed-stalled');");
    auto download = awaitDownload(1);
    ASSERT_TRUE(download);
    server.disconnect();
    // WebKit has seen the end once the page can no longer reach the server.
    webView->evaluateJavaScript(
        "fetch('/allowed-page').then(() => { document.title = 'reached'; },"
        " () => { document.title = 'unreachable'; });");
    ASSERT_TRUE(runMainLoopUntil([&] { return title() == "unreachable"; }));
    auto ended = save(*download, "saved.bin", false);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->state, DownloadState::Failed);
    EXPECT_FALSE(ended->error.empty());
    EXPECT_TRUE(folderNames().empty());
}

// WebKit makes a `download` link a download when the navigation is let go on; without the
// attribute the same navigation would show the data, and it is refused at its response.
TEST_F(GtkWebViewDownloadTest, ThePagesOwnDataIsSavedOnlyThroughADownloadLink) {
    navigation.downloadOnlyPrefixes = {"blob:", "data:"};
    loadPage();
    webView->evaluateJavaScript("save('导出.csv');");
    auto blob = awaitDownload(1);
    ASSERT_TRUE(blob);
    EXPECT_EQ(blob->suggestedName(), "导出.csv");
    EXPECT_EQ(blob->url().rfind("blob:" + server.url("/"), 0), 0u) << blob->url();
    auto ended = save(*blob, "导出.csv", false);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->state, DownloadState::Finished) << ended->error;
    EXPECT_EQ(read("导出.csv"), "名称,时长\n雨声,3.2\n");

    webView->evaluateJavaScript("follow('data:text/plain,hello', 'hello.txt');");
    auto data = awaitDownload(2);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->suggestedName(), "hello.txt");
    ended = save(*data, "hello.txt", false);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->state, DownloadState::Finished) << ended->error;
    EXPECT_EQ(read("hello.txt"), "hello");
    EXPECT_EQ(folderNames(), (std::vector<std::string>{"hello.txt", "导出.csv"}));

    // Without `download`: neither shown nor downloaded. A while after each, still the same
    // document (a replaced one would not know its functions).
    for (const char* script : {"save(null);", "follow('data:text/html,<title>shown</title>');"}) {
        const std::size_t judged = navigation.urls.size();
        webView->evaluateJavaScript(script);
        ASSERT_TRUE(runMainLoopUntil([&] { return navigation.urls.size() > judged; })) << script;
        webView->evaluateJavaScript("setTimeout(() => { document.title = 'still ' + typeof follow; }, 500);");
        ASSERT_TRUE(runMainLoopUntil([&] { return title().rfind("still", 0) == 0; })) << script;
        EXPECT_EQ(title(), "still function") << script;
        webView->evaluateJavaScript("document.title = 'allowed';");
        ASSERT_TRUE(runMainLoopUntil([&] { return title() == "allowed"; }));
    }
    EXPECT_EQ(delegate.downloads.size(), 2u);
    for (const std::string& seen : events.titles) EXPECT_NE(seen, "shown");
}

TEST_F(GtkWebViewDownloadTest, ASubFramesAttachmentIsMarkedAsTheSubFrames) {
    loadPage();
    webView->evaluateJavaScript(
        "const f = document.createElement('iframe'); f.src = '/allowed-file';"
        " document.body.appendChild(f);");
    auto download = awaitDownload(1);
    ASSERT_TRUE(download);
    EXPECT_FALSE(download->isFromMainFrame());
    download->cancel();
    EXPECT_TRUE(folderNames().empty());
}

}  // namespace
}  // namespace wendlow
