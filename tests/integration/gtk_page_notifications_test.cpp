// The page's notifications in the real web view: the origin the view allows has
// Notification.permission "granted" from the first script of a web process started after
// it was allowed, and navigator.permissions.query() says so; no other origin is (WebKit's
// query answers "prompt" for those, as for a page whose user was never asked).
#include <libsoup/soup.h>

#include <memory>
#include <string>

#include "gtk_test_support.h"
#include "platform/linux/webengine/GtkWebView.h"

namespace wendlow {
namespace {

using testing::runMainLoopUntil;

// What the page's script sees of its permission to notify, as its title.
constexpr char kPage[] = R"(<!doctype html><title>loading</title><script>
navigator.permissions.query({name: 'notifications'}).then(
  (status) => { document.title = location.search + ' ' + Notification.permission + ' ' + status.state; },
  (error) => { document.title = location.search + ' ' + Notification.permission + ' threw'; });
</script>)";

// Serves kPage at every path, on a loopback port of its own: an origin of its own.
class PageServer {
public:
    PageServer() : server_(soup_server_new(nullptr, nullptr)) {
        g_autoptr(GError) error = nullptr;
        if (!soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error))
            ADD_FAILURE() << error->message;
        soup_server_add_handler(server_, nullptr, &PageServer::handle, nullptr, nullptr);
        GSList* uris = soup_server_get_uris(server_);
        port_ = uris ? g_uri_get_port(static_cast<GUri*>(uris->data)) : 0;
        g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    }
    ~PageServer() { g_object_unref(server_); }
    PageServer(const PageServer&) = delete;
    PageServer& operator=(const PageServer&) = delete;

    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    static void handle(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer) {
        soup_server_message_set_status(message, 200, nullptr);
        soup_server_message_set_response(message, "text/html; charset=utf-8", SOUP_MEMORY_STATIC, kPage,
                                         sizeof kPage - 1);
    }

    SoupServer* server_;
    int port_ = 0;
};

class GtkPageNotificationsTest : public testing::GtkWindowTest {
protected:
    void prepareWindow() override {
        webView = std::dynamic_pointer_cast<GtkWebView>(toolkit->makeWebView(WebViewConfiguration{}));
        window->setContent(webView);
        window->makeKeyAndOrderFront();
    }
    void releaseWindowContents() override { webView.reset(); }

    // What the page at `url` saw: "<Notification.permission> <query's state>". Each load has
    // a query of its own, which the page's title begins with.
    std::string seenAt(const std::string& url) {
        const std::string search = "?load=" + std::to_string(++loads);
        const std::string prefix = search + " ";
        webView->loadRequest(url + search, 10.0);
        std::string seen;
        EXPECT_TRUE(runMainLoopUntil([&] {
            const char* title = webkit_web_view_get_title(webView->view());
            if (!title || !g_str_has_prefix(title, prefix.c_str())) return false;
            seen = title + prefix.size();
            return true;
        })) << url;
        return seen;
    }
    int loads = 0;

    PageServer allowed;
    PageServer other;
    std::shared_ptr<GtkWebView> webView;
};

TEST_F(GtkPageNotificationsTest, TheAllowedOriginIsGrantedFromTheFirstScriptAndNoOtherIs) {
    webView->allowNotifications(allowed.origin());  // before the view's first web process starts
    EXPECT_EQ(seenAt(allowed.origin() + "/"), "granted granted");
    EXPECT_EQ(seenAt(other.origin() + "/"), "default prompt");
    EXPECT_EQ(seenAt(allowed.origin() + "/library"), "granted granted");
}

TEST_F(GtkPageNotificationsTest, WithoutAnAllowedOriginNoneIsGranted) {
    EXPECT_EQ(seenAt(allowed.origin() + "/"), "default prompt");
    EXPECT_EQ(seenAt(other.origin() + "/"), "default prompt");
}

}  // namespace
}  // namespace wendlow
