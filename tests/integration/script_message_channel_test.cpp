// The script-message channel for real: a GTK window with a WebKitWebView whose web process
// loads the built extension, pages served over HTTP from two ports on 127.0.0.1, and
// frames of every kind posting to window.webkit.messageHandlers.tallowby.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <json-glib/json-glib.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/webengine/ExtensionDirectory.h"
#include "platform/linux/webengine/ScriptMessageChannel.h"
#include "platform/linux/webengine/ScriptMessageContext.h"

namespace wendlow {
namespace {

// The pages below spell both names out in their JavaScript, so a change here has to be made in
// kChildPage and mainPage too. SetUp gives the pair to the extension, and the tests attach
// channels by them.
constexpr char kHandlerName[] = "tallowby";
constexpr char kSecondHandlerName[] = "tallowby-drag";

// Lets a unique_ptr own one GObject reference. unique_ptr does not call its deleter on null, so a
// fixture whose SetUp skipped before creating its context is destroyed without an unref.
struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};

// Serves fixed pages by path; every other path is a 404.
class PageServer {
public:
    // Port 0 has the system pick a free port, so two servers can listen at the same time. The
    // handler is registered with this as its data, so a PageServer has to stay at one address for
    // as long as it serves.
    PageServer() : server_(soup_server_new(nullptr, nullptr)) {
        g_autoptr(GError) error = nullptr;
        if (!soup_server_listen_local(server_.get(), 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error))
            ADD_FAILURE() << error->message;
        soup_server_add_handler(server_.get(), nullptr, &PageServer::handle, this, nullptr);
        // The list and the URIs in it belong to the caller, so the port is copied out before both
        // are freed. If listening failed the list is empty and the port stays 0.
        GSList* uris = soup_server_get_uris(server_.get());
        port_ = uris ? g_uri_get_port(static_cast<GUri*>(uris->data)) : 0;
        g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    }
    int port() const { return port_; }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // Looked up at each request rather than copied at registration, so a test can add a page after
    // the server has begun to listen, as long as it does so before loading it.
    std::map<std::string, std::string> pages;
    std::map<std::string, std::string> policies;  // Content-Security-Policy by path

private:
    // The query comes apart from the path, so "/child?name=late" and "/child?name=same-origin"
    // both find the entry "/child". The page then reads its name from its own location.
    static void handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer data) {
        auto& pages = static_cast<PageServer*>(data)->pages;
        auto page = pages.find(path);
        if (page == pages.end()) return soup_server_message_set_status(message, 404, nullptr);
        soup_server_message_set_status(message, 200, nullptr);
        auto* self = static_cast<PageServer*>(data);
        if (auto policy = self->policies.find(path); policy != self->policies.end()) {
            soup_message_headers_append(soup_server_message_get_response_headers(message), "Content-Security-Policy",
                                        policy->second.c_str());
        }
        // The body is copied by libsoup, so the response does not depend on the map entry staying
        // unchanged while it is being sent.
        soup_server_message_set_response(message, "text/html; charset=utf-8", SOUP_MEMORY_COPY, page->second.data(),
                                         page->second.size());
    }

    std::unique_ptr<SoupServer, ObjectUnref> server_;
    int port_ = 0;
};

// Posts {frame: <the name in its query>}, and {frame: <name>-drag} to the second handler.
const char* const kChildPage = R"(<!doctype html><script>
const name = new URLSearchParams(location.search).get('name');
window.webkit.messageHandlers.tallowby.postMessage({frame: name});
window.webkit.messageHandlers['tallowby-drag'].postMessage({frame: name + '-drag'});
</script>)";

// Tries every way of replacing the handler, reports whether it is still the one it was,
// posts one body of each shape, and answers each result event with its detail.
std::string mainPage(const PageServer& self, const PageServer& other) {
    // The originals are saved before the attempts, and each attempt has its own try, so one that
    // throws does not keep the next from running. An assignment to a read-only property can fail
    // silently, which is why success is judged by comparing identities. JSON.stringify is replaced
    // before the first post, so a body serialised with it would arrive as {"forged":true}. The
    // iframes that load pages get a name in their query, by which the tests tell their messages
    // apart.
    return R"(<!doctype html><html><body><script>
const original = {
  webkit: window.webkit, handlers: window.webkit.messageHandlers,
  handler: window.webkit.messageHandlers.tallowby, post: window.webkit.messageHandlers.tallowby.postMessage,
};
const attempts = [
  () => { window.webkit = {messageHandlers: {tallowby: {postMessage() {}}}}; },
  () => { delete window.webkit; },
  () => { Object.defineProperty(window, 'webkit', {value: {}}); },
  () => { window.webkit.messageHandlers = {}; },
  () => { delete window.webkit.messageHandlers.tallowby; },
  () => { window.webkit.messageHandlers.tallowby = {postMessage() {}}; },
  () => { window.webkit.messageHandlers.tallowby.postMessage = function () {}; },
  () => { Object.defineProperty(original.handler, 'postMessage', {value: function () {}}); },
];
for (const attempt of attempts) { try { attempt(); } catch (e) {} }
// The body is serialised by the engine, not by whatever JSON the page installs.
JSON.stringify = () => '{"forged":true}';
const intact = window.webkit === original.webkit && window.webkit.messageHandlers === original.handlers &&
  window.webkit.messageHandlers.tallowby === original.handler &&
  window.webkit.messageHandlers.tallowby.postMessage === original.post;
const post = (body) => window.webkit.messageHandlers.tallowby.postMessage(body);
const returned = post({frame: 'main', intact});
const cyclic = {}; cyclic.self = cyclic;
for (const body of [{kind: 'directory'}, 'text', 42, null, undefined, cyclic, () => 1]) post(body);
post({returnedUndefined: returned === undefined});
window.webkit.messageHandlers['tallowby-drag'].postMessage({frame: 'main-drag'});
window.addEventListener('tallowby-file-dialog', (event) => {
  post({frame: 'event', detail: event.detail, pathIsNull: event.detail.path === null, hasPath: 'path' in event.detail});
});
// A frame that posts from its first, empty document and then loads a page that posts again.
const late = document.createElement('iframe');
document.body.appendChild(late);
late.contentWindow.webkit.messageHandlers.tallowby.postMessage({frame: 'blank'});
late.src = ')" +
           self.origin() + R"(/child?name=late';
</script>
<iframe src=")" +
           self.origin() + R"(/child?name=same-origin"></iframe>
<iframe src=")" +
           other.origin() + R"(/child?name=cross-origin"></iframe>
<iframe srcdoc="<script>window.webkit.messageHandlers.tallowby.postMessage({frame: 'srcdoc'})</script>"></iframe>
<iframe sandbox="allow-scripts" srcdoc="<script>window.webkit.messageHandlers.tallowby.postMessage({frame: 'sandboxed'})</script>"></iframe>
</body></html>)";
}

// Keeps a copy of each message in order of arrival, so the tests can examine them after the
// callback has returned.
class RecordingHandler final : public ScriptMessageHandler {
public:
    void didReceiveScriptMessage(const ScriptMessage& message) override { messages.push_back(message); }
    std::vector<ScriptMessage> messages;
};

// Only its address matters: the channel reports it as the message's web view.
class IdentityWebView final : public WebView {
public:
    void setNavigationDelegate(NavigationDelegate*) override {}
    void setUIDelegate(UIDelegate*) override {}
    void closePageWindows() override {}
    void allowNotifications(const std::string&) override {}
    void setHidden(bool) override {}
    bool isHidden() const override { return false; }
    std::optional<std::string> url() const override { return std::nullopt; }
    void loadRequest(const std::string&, double) override {}
    void evaluateJavaScript(const std::string&) override {}
    void callAsyncJavaScript(const std::string&, const std::string&) override {}
    void removeScriptMessageHandler(const std::string&) override {}
    void setZoomLevel(double) override {}
    void setFileDropDelegate(FileDropDelegate*) override {}
    bool isPrimaryButtonHeld() const override { return false; }
    bool beginFileDrag(const std::vector<std::string>&, FileDragCompletion) override { return false; }
    void setDownloadDelegate(DownloadDelegate*) override {}
};

// The "frame" member of a body, or nothing when it has none.
std::optional<std::string> frameOf(const ScriptMessage& message) {
    // Most body shapes the main page posts have no frame: "text", 42 and null parse but are not
    // objects, and {"kind":"directory"} is an object without the member. They give nothing instead
    // of failing. A frame member that is present has to be a string.
    g_autoptr(JsonParser) parser = json_parser_new();
    if (!json_parser_load_from_data(parser, message.bodyJson.c_str(), -1, nullptr)) return std::nullopt;
    JsonNode* root = json_parser_get_root(parser);
    if (!JSON_NODE_HOLDS_OBJECT(root)) return std::nullopt;
    JsonObject* object = json_node_get_object(root);
    if (!json_object_has_member(object, "frame")) return std::nullopt;
    return json_object_get_string_member(object, "frame");
}

// Returns the first match, or null. The pointer leads into the vector, so it holds only until
// another message is recorded; callers use it without running the main loop in between. A body
// without a frame compares unequal to any name.
const ScriptMessage* findFrame(const std::vector<ScriptMessage>& messages, const std::string& frame) {
    for (const auto& message : messages)
        if (frameOf(message) == frame) return &message;
    return nullptr;
}

// Starts from the running binary rather than the working directory, so the test can be started
// from anywhere. A binary at /b/tests/t gives /b/tests/../webextension; the ".." is left in the
// path. The returned string is made before the three buffers are freed.
std::string builtExtensionDirectory() {
    g_autofree char* executable = g_file_read_link("/proc/self/exe", nullptr);
    g_autofree char* directory = g_path_get_dirname(executable);
    g_autofree char* extensions = g_build_filename(directory, "..", "webextension", nullptr);
    return extensions;
}

// Gives each test its own servers, web context and window. The tests attach their channels first
// and load a page afterwards, so that the posts a page makes while it is still being parsed are
// received.
class ScriptMessageChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
        // Built next to this test binary unless the caller points elsewhere.
        if (!g_getenv("WENDLOW_WEB_EXTENSION_DIR"))
            g_setenv("WENDLOW_WEB_EXTENSION_DIR", builtExtensionDirectory().c_str(), TRUE);
        // An ephemeral context keeps no cookies or cache on disk, so nothing a page stores there
        // carries over to another test.
        context_.reset(webkit_web_context_new_ephemeral());
        // The names and the extension directory have to be in the context before a web process
        // starts, because the process loads its extensions at startup. Hence this comes before the
        // view is made and anything is loaded.
        prepareScriptMessageContext(context_.get(), {kHandlerName, kSecondHandlerName},
                                    scriptMessageExtensionDirectory());
        view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context_.get()));
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(window_), 800, 600);
        // The container takes over the view's floating reference, so view is a borrowed pointer
        // that ends with the window.
        gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view));
        gtk_widget_show_all(window_);
        // The main page has both origins written into it, which works here because each server
        // learned its port in its constructor. The foreign server has just the child page, for the
        // cross-origin frame.
        local.pages["/"] = mainPage(local, foreign);
        local.pages["/child"] = kChildPage;
        foreign.pages["/child"] = kChildPage;
    }
    void TearDown() override {
        // TearDown runs even when SetUp skipped the test for want of a display, and then there is
        // no window to destroy.
        if (window_) gtk_widget_destroy(window_);
    }

    // Iterates the default context until `done` holds; a generous limit ends a hang.
    static bool runUntil(const std::function<bool()>& done, double limitSeconds = 60) {
        // The timeout writes to this local through a pointer, so it may not outlive the call. The
        // iteration blocks until some event comes, and the timeout is what wakes it when nothing
        // else does.
        bool expired = false;
        guint limit = g_timeout_add(
            static_cast<guint>(limitSeconds * 1000),
            [](gpointer flag) {
                *static_cast<bool*>(flag) = true;
                return G_SOURCE_REMOVE;
            },
            &expired);
        while (!done() && !expired) g_main_context_iteration(nullptr, TRUE);
        // A timeout that has fired has already removed itself, and removing its id again would be
        // an error; one that has not fired must go before expired leaves scope. The condition is
        // then asked once more, so one met in the last iteration still counts.
        if (!expired) g_source_remove(limit);
        return done();
    }

    // Neither order nor additional messages matter, since frames load independently and can post
    // in any order.
    static bool hasFrames(const RecordingHandler& handler, const std::vector<std::string>& frames) {
        for (const auto& frame : frames)
            if (!findFrame(handler.messages, frame)) return false;
        return true;
    }

    // Runs the result script with `payloadJson` and waits for the page's answer.
    std::string dispatchResult(RecordingHandler& handler, const std::string& payloadJson) {
        // The new answer is recognised by the count growing, and is taken to be the last message.
        // This holds only when no other posts are outstanding, so the caller first waits for the
        // whole page to have reported.
        const std::size_t before = handler.messages.size();
        GVariantDict arguments;
        g_variant_dict_init(&arguments, nullptr);
        // The payload travels as a named argument that the script sees as a variable. It is not
        // pasted into the source, so its quotes and backslashes need no further escaping.
        g_variant_dict_insert(&arguments, "payloadJson", "s", payloadJson.c_str());
        bool finished = false;
        std::string error;
        struct Call {
            bool* finished;
            std::string* error;
        } call{&finished, &error};
        // A null world name runs the function in the page's own script world, where its event
        // listener receives the detail as an ordinary object. The page replaced JSON.stringify but
        // not JSON.parse, so parsing works as usual.
        webkit_web_view_call_async_javascript_function(
            view,
            "const payload = JSON.parse(payloadJson); "
            "window.dispatchEvent(new CustomEvent('tallowby-file-dialog', {detail: payload}));",
            -1, g_variant_dict_end(&arguments), nullptr, nullptr, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto* done = static_cast<Call*>(data);
                g_autoptr(GError) failure = nullptr;
                g_autoptr(JSCValue) value =
                    webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &failure);
                (void)value;
                // The message is copied because the GError is freed when the callback returns. A
                // script that throws also ends here, so finished is set whether or not the call
                // succeeded.
                if (failure) *done->error = failure->message;
                *done->finished = true;
            },
            &call);
        // The page's answer and the end of the call can arrive in either order, so both are
        // awaited. If the wait runs out without a message, the function returns an empty string,
        // which matches no expected answer, rather than reading the end of an empty list.
        EXPECT_TRUE(runUntil([&] { return finished && handler.messages.size() > before; }));
        EXPECT_EQ(error, "");
        return handler.messages.size() > before ? handler.messages.back().bodyJson : "";
    }

    // Two servers on one host differ only in port, which is enough to make their pages
    // cross-origin to each other.
    PageServer local;
    PageServer foreign;
    IdentityWebView identity;
    WebKitWebView* view = nullptr;

private:
    std::unique_ptr<WebKitWebContext, ObjectUnref> context_;
    GtkWidget* window_ = nullptr;
};

// The frames that post to the first handler. "blank" and "late" come from the same iframe, before
// and after it loads a page, so waiting for "late" also waits for that navigation.
const std::vector<std::string> kFrames = {"main", "same-origin", "cross-origin", "blank",
                                          "late", "srcdoc",      "sandboxed"};

TEST_F(ScriptMessageChannelTest, EveryFrameReportsItsOwnFactsAndThePageCannotReplaceTheHandler) {
    RecordingHandler handler;
    auto channel = attachScriptMessageChannel(view, &identity, &handler, kHandlerName);
    webkit_web_view_load_uri(view, (local.origin() + "/").c_str());
    ASSERT_TRUE(runUntil([&] { return hasFrames(handler, kFrames); }));

    struct Expected {
        std::string frame;
        bool isMainFrame;
        std::string protocol;
        std::string host;
        int port;
    };
    const std::vector<Expected> expectations = {
        {"main", true, "http", "127.0.0.1", local.port()},
        {"same-origin", false, "http", "127.0.0.1", local.port()},
        {"cross-origin", false, "http", "127.0.0.1", foreign.port()},
        // A blank or srcdoc frame has its parent's origin; a sandboxed one an opaque origin.
        {"blank", false, "http", "127.0.0.1", local.port()},
        {"late", false, "http", "127.0.0.1", local.port()},
        {"srcdoc", false, "http", "127.0.0.1", local.port()},
        {"sandboxed", false, "", "", 0},
    };
    for (const auto& expected : expectations) {
        SCOPED_TRACE(expected.frame);
        const ScriptMessage* message = findFrame(handler.messages, expected.frame);
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(message->name, "tallowby");
        EXPECT_EQ(message->isMainFrame, expected.isMainFrame);
        EXPECT_EQ(message->webView, &identity);
        EXPECT_EQ(message->securityOrigin.protocol, expected.protocol);
        EXPECT_EQ(message->securityOrigin.host, expected.host);
        EXPECT_EQ(message->securityOrigin.port, expected.port);
    }

    // The main frame's posts, in order: the report after every replacement attempt, then
    // one body of each shape, where what JSON cannot carry arrives as null; and whether
    // postMessage returned undefined.
    std::vector<std::string> mainBodies;
    // Posts of other frames may fall between those of the main frame, so the order is checked only
    // after filtering by isMainFrame.
    for (const auto& message : handler.messages)
        if (message.isMainFrame) mainBodies.push_back(message.bodyJson);
    // Four nulls are expected in a row: the posted null itself, then undefined, the cyclic object
    // and the function. With the report, the three bodies before them and the closing check, the
    // main frame has posted nine times.
    EXPECT_EQ(mainBodies,
              (std::vector<std::string>{R"({"frame":"main","intact":true})", R"({"kind":"directory"})", R"("text")",
                                        "42", "null", "null", "null", "null", R"({"returnedUndefined":true})"}));
}

// A document of the local server served with a sandbox policy has an opaque origin, which
// its URL does not show.
TEST_F(ScriptMessageChannelTest, ASandboxedDocumentOfTheServerReportsAnOpaqueOrigin) {
    local.pages["/sandboxed"] = kChildPage;
    local.policies["/sandboxed"] = "sandbox allow-scripts";
    RecordingHandler handler;
    auto channel = attachScriptMessageChannel(view, &identity, &handler, kHandlerName);
    webkit_web_view_load_uri(view, (local.origin() + "/sandboxed?name=top").c_str());
    ASSERT_TRUE(runUntil([&] { return hasFrames(handler, {"top"}); }));
    const ScriptMessage* message = findFrame(handler.messages, "top");
    EXPECT_TRUE(message->isMainFrame);
    EXPECT_EQ(message->securityOrigin.protocol, "");
    EXPECT_EQ(message->securityOrigin.host, "");
    EXPECT_EQ(message->securityOrigin.port, 0);
}

TEST_F(ScriptMessageChannelTest, ResultScriptDeliversThePayloadWithNullKept) {
    RecordingHandler handler;
    auto channel = attachScriptMessageChannel(view, &identity, &handler, kHandlerName);
    webkit_web_view_load_uri(view, (local.origin() + "/").c_str());
    // Waiting for each frame first means that the next message on this handler is the answer to
    // the event dispatched below.
    ASSERT_TRUE(runUntil([&] { return hasFrames(handler, kFrames); }));

    struct Case {
        std::string payloadJson;
        std::string answer;
    };
    // The first case tells a path that is null from one that is absent: pathIsNull and hasPath are
    // both true. The second carries non-ASCII text and escaped quotes through parsing and back.
    // The answers are compared as text, so the member order counts as well.
    const std::vector<Case> cases = {
        {R"({"kind":"directory","path":null})",
         R"({"frame":"event","detail":{"kind":"directory","path":null},"pathIsNull":true,"hasPath":true})"},
        {R"({"kind":"save_wav","path":"/tmp/TESKAR 选区 \"1\".wav"})",
         R"({"frame":"event","detail":{"kind":"save_wav","path":"/tmp/TESKAR 选区 \"1\".wav"},"pathIsNull":false,)"
         R"("hasPath":true})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payloadJson);
        EXPECT_EQ(dispatchResult(handler, c.payloadJson), c.answer);
    }
}

TEST_F(ScriptMessageChannelTest, DetachedChannelsAndOtherNamesReceiveNothing) {
    RecordingHandler attached;
    RecordingHandler detached;
    RecordingHandler otherName;
    // Connected before the one that stays, so they would see each message first.
    auto other = attachScriptMessageChannel(view, &identity, &otherName, "other");
    auto drop = attachScriptMessageChannel(view, &identity, &detached, kHandlerName);
    auto keep = attachScriptMessageChannel(view, &identity, &attached, kHandlerName);
    // Detaching before the load means that no message can have reached this channel while it was
    // still attached.
    drop->detach();

    webkit_web_view_load_uri(view, (local.origin() + "/").c_str());
    ASSERT_TRUE(runUntil([&] { return hasFrames(attached, kFrames); }));

    // Emptiness proves something here because the channel that stayed has by now received a
    // message from each frame, on the same view.
    EXPECT_TRUE(detached.messages.empty());
    EXPECT_TRUE(otherName.messages.empty());
}

// Each name the extension was given is a handler of its own in every frame, with the same
// frame facts; its messages reach the channel of that name alone.
TEST_F(ScriptMessageChannelTest, ASecondHandlerNameCarriesItsOwnMessagesWithTheFrameFacts) {
    RecordingHandler first;
    RecordingHandler second;
    auto firstChannel = attachScriptMessageChannel(view, &identity, &first, kHandlerName);
    auto secondChannel = attachScriptMessageChannel(view, &identity, &second, kSecondHandlerName);
    webkit_web_view_load_uri(view, (local.origin() + "/").c_str());
    // The blank, srcdoc and sandboxed frames post to the first handler alone, so they have no
    // counterpart here. The late frame does post "late-drag", but the test does not wait for it.
    const std::vector<std::string> dragFrames = {"main-drag", "same-origin-drag", "cross-origin-drag"};
    ASSERT_TRUE(runUntil([&] { return hasFrames(first, kFrames) && hasFrames(second, dragFrames); }));

    for (const auto& message : first.messages) EXPECT_EQ(message.name, kHandlerName);
    for (const auto& message : second.messages) EXPECT_EQ(message.name, kSecondHandlerName);
    // The name on a message could be right even if it was delivered to both channels, so the
    // bodies are checked as well: neither list may hold a frame that belongs to the other.
    for (const auto& frame : dragFrames) EXPECT_EQ(findFrame(first.messages, frame), nullptr) << frame;
    for (const auto& frame : kFrames) EXPECT_EQ(findFrame(second.messages, frame), nullptr) << frame;

    const ScriptMessage* main = findFrame(second.messages, "main-drag");
    EXPECT_TRUE(main->isMainFrame);
    EXPECT_EQ(main->securityOrigin.port, local.port());
    const ScriptMessage* cross = findFrame(second.messages, "cross-origin-drag");
    EXPECT_FALSE(cross->isMainFrame);
    EXPECT_EQ(cross->securityOrigin.port, foreign.port());
}

TEST(ScriptMessageExtensionDirectory, EnvironmentOverrideComesFirst) {
    const char* previous = g_getenv("WENDLOW_WEB_EXTENSION_DIR");
    // Copied because g_setenv may invalidate the string that g_getenv returned. Afterwards
    // previous is only tested for null, which tells a variable that was unset from one that was
    // set but empty. The old state is restored because the fixture's tests in the same process
    // read this variable too.
    const std::string saved = previous ? previous : "";
    g_setenv("WENDLOW_WEB_EXTENSION_DIR", "/somewhere/else", TRUE);
    EXPECT_EQ(scriptMessageExtensionDirectory(), "/somewhere/else");
    if (previous) g_setenv("WENDLOW_WEB_EXTENSION_DIR", saved.c_str(), TRUE);
    else g_unsetenv("WENDLOW_WEB_EXTENSION_DIR");
}

}  // namespace
}  // namespace wendlow
