// The web engine module's entry point: WebKitGTK behind the WebEngine interface.
#include <memory>
#include <utility>
#include <vector>

#include "platform/linux/webengine/GtkWebView.h"
#include "platform/linux/webengine/WebEngine.h"

namespace wendlow {
namespace {

const char* webEditingCommand(MenuAction action) {
    switch (action) {
    case MenuAction::Undo: return WEBKIT_EDITING_COMMAND_UNDO;
    case MenuAction::Redo: return WEBKIT_EDITING_COMMAND_REDO;
    case MenuAction::Cut: return WEBKIT_EDITING_COMMAND_CUT;
    case MenuAction::Copy: return WEBKIT_EDITING_COMMAND_COPY;
    case MenuAction::Paste: return WEBKIT_EDITING_COMMAND_PASTE;
    case MenuAction::SelectAll: return WEBKIT_EDITING_COMMAND_SELECT_ALL;
    default: return nullptr;
    }
}

class WebKitEngine final : public WebEngine {
public:
    std::shared_ptr<WebView> makeWebView(const WebViewConfiguration& configuration,
                                         const GtkWebViewOptions& options) override {
        auto view = std::make_shared<GtkWebView>(configuration, options);
        std::erase_if(views_, [](const auto& made) { return made.expired(); });
        views_.push_back(view);
        return view;
    }
    void endWebProcesses() override {
        if (std::exchange(ended_, true)) return;
        // WebKit kills the web process (SIGKILL) and, since no view asks for it again, starts
        // none in its place. The network process ends once no web context is left to speak
        // to it: the views let go of WebKit, which closes its connection, and the network
        // process ends by itself, having written what it keeps (cookies, the page's storage),
        // as it does when the program exits. Both ends then run while the server stops.
        for (const auto& made : views_) {
            if (auto view = made.lock()) view->endWebProcess();
        }
        for (const auto& made : views_) {
            if (auto view = made.lock()) view->releaseWebKit();
        }
    }
    GtkWidget* widgetOf(const WebView& view) override {
        auto* gtkWebView = dynamic_cast<const GtkWebView*>(&view);
        return gtkWebView ? gtkWebView->widget() : nullptr;
    }
    bool isWebView(GtkWidget* widget) override { return widget && WEBKIT_IS_WEB_VIEW(widget); }
    bool hasPreedit(GtkWidget* webView) override {
        return isWebView(webView) && webViewHasPreedit(WEBKIT_WEB_VIEW(webView));
    }
    bool executeEditAction(GtkWidget* webView, MenuAction action) override {
        const char* command = webEditingCommand(action);
        if (!isWebView(webView) || !command) return false;
        webkit_web_view_execute_editing_command(WEBKIT_WEB_VIEW(webView), command);
        return true;
    }

private:
    std::vector<std::weak_ptr<GtkWebView>> views_;
    bool ended_ = false;
};

}  // namespace
}  // namespace wendlow

extern "C" __attribute__((visibility("default"))) wendlow::WebEngine* wendlow_web_engine() {
    static wendlow::WebKitEngine engine;
    return &engine;
}
