#include "platform/linux/webengine/GtkWebView.h"

#include <functional>
#include <string_view>

#include "platform/linux/webengine/GtkDownload.h"
#include "platform/linux/webengine/GtkFileDragSource.h"
#include "platform/linux/webengine/GtkFileDropTarget.h"
#include "platform/linux/webengine/GtkPageContextMenu.h"
#include "platform/linux/webengine/GtkPageNotifications.h"
#include "platform/linux/webengine/GtkPageWindows.h"
#include "platform/linux/webengine/ResponseDisposition.h"
#include "platform/linux/webengine/ScriptMessageChannel.h"
#include "platform/linux/webengine/ScriptMessageContext.h"
#include "platform/linux/webengine/ScriptPayload.h"

namespace wendlow {

namespace {

std::optional<std::string> nonEmpty(const char* text) {
    if (!text || !*text) return std::nullopt;
    return std::string(text);
}

// The blank page whose refused load starts the web process early.
constexpr const char* kWarmUpUri = "about:blank";

std::size_t targetHash(const char* uri) { return std::hash<std::string_view>()(uri ? uri : ""); }

// Takes one `value` out of `values`; false when it was not there.
template <typename Set, typename Value>
bool takeOne(Set& values, const Value& value) {
    auto found = values.find(value);
    if (found == values.end()) return false;
    values.erase(found);
    return true;
}

constexpr const char* kSubFrameKey = "wendlow-sub-frame";

}  // namespace

GtkWebView::GtkWebView(const WebViewConfiguration& configuration, GtkWebViewOptions options)
    : context_(adoptObject(webkit_web_context_new())),
      contentManager_(adoptObject(webkit_user_content_manager_new())),
      inspector_(options.inspector) {
    // The web process starts with the view; the extension, and the handler name it defines in
    // every frame, must be known before. Without a handler the page gets no bridge at all.
    if (configuration.scriptMessageHandler)
        prepareScriptMessageContext(context_.get(), configuration.scriptMessageHandlerNames,
                                    options.extensionDirectory);
    g_signal_connect(context_.get(), "download-started", G_CALLBACK(onDownloadStarted), this);
    view_ = retainObject(WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(),
                                                      "user-content-manager", contentManager_.get(), nullptr)));
    g_signal_connect(view_.get(), "decide-policy", G_CALLBACK(onDecidePolicy), this);
    g_signal_connect(view_.get(), "load-failed", G_CALLBACK(onLoadFailed), this);
    g_signal_connect(view_.get(), "load-changed", G_CALLBACK(onLoadChanged), this);
    g_signal_connect(view_.get(), "web-process-terminated", G_CALLBACK(onWebProcessTerminated), this);
    g_signal_connect(view_.get(), "context-menu", G_CALLBACK(onContextMenu), this);
    g_signal_connect(view_.get(), "style-updated", G_CALLBACK(onStyleUpdated), this);
    webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view_.get()), inspector_);
    // The zoom scales the whole page, which lays itself out anew, as a browser's does.
    webkit_settings_set_zoom_text_only(webkit_web_view_get_settings(view_.get()), FALSE);
    matchThemeBackground();
    if (configuration.scriptMessageHandler) {
        for (const std::string& name : configuration.scriptMessageHandlerNames)
            channels_[name] = attachScriptMessageChannel(view_.get(), this, configuration.scriptMessageHandler, name);
    }
    dropTarget_ = std::make_unique<GtkFileDropTarget>(view_.get());
    dragSource_ = std::make_unique<GtkFileDragSource>(widget());
    // Before the page's windows: it answers the permission requests for notifications.
    notifications_ = std::make_unique<GtkPageNotifications>(view_.get(), context_.get(), *this);
    pageWindows_ = std::make_unique<GtkPageWindows>(view_.get(), *this, std::move(options.adoptPageWindow));
    gtk_widget_show(widget());
}

GtkWebView::~GtkWebView() { disconnect(); }

void GtkWebView::disconnect() {
    cancelLoadTimeout();
    for (auto& [name, channel] : channels_) channel->detach();
    channels_.clear();
    dropTarget_.reset();
    dragSource_.reset();
    pageWindows_.reset();    // closes what is up
    notifications_.reset();  // takes the shown ones off the desktop
    if (view_) g_signal_handlers_disconnect_by_data(view_.get(), this);
    if (context_) g_signal_handlers_disconnect_by_data(context_.get(), this);
    *alive_ = nullptr;
}

void GtkWebView::releaseWebKit() {
    disconnect();
    // Out of its window, whose container holds it; nothing else keeps it then.
    if (view_ && gtk_widget_get_parent(widget())) gtk_widget_destroy(widget());
    view_.reset();
    contentManager_.reset();
    context_.reset();
}

// WebKit starts the web process at the first load, not with the view, and that start takes
// about a third of a second. Asking for a blank page as soon as the view has its delegate
// starts the process while the server is still starting. That one navigation is refused
// here, without asking the delegate, so nothing is shown and the view stays empty.
void GtkWebView::setNavigationDelegate(NavigationDelegate* delegate) {
    bool first = navigationDelegate_ == nullptr && delegate != nullptr;
    navigationDelegate_ = delegate;
    if (first && view_ && !loadRequested_ && !warmUpPending_) {
        warmUpPending_ = true;
        webkit_web_view_load_html(view_.get(), "", kWarmUpUri);
    }
}

void GtkWebView::setUIDelegate(UIDelegate* delegate) {
    if (pageWindows_) pageWindows_->setDelegate(delegate);
    if (notifications_) notifications_->setDelegate(delegate);
}

// A drag of files the page started is the page's too: it ends, dropping nothing. So are its
// notifications on the desktop.
void GtkWebView::closePageWindows() {
    if (pageWindows_) pageWindows_->closeAll();
    if (dragSource_) dragSource_->cancel();
    if (notifications_) notifications_->withdrawAll();
}

void GtkWebView::allowNotifications(const std::string& origin) {
    if (notifications_) notifications_->allow(origin);
}

void GtkWebView::endWebProcess() {
    cancelLoadTimeout();
    if (view_) webkit_web_view_terminate_web_process(view_.get());
}

void GtkWebView::setHidden(bool hidden) {
    if (view_) gtk_widget_set_visible(widget(), !hidden);
}

bool GtkWebView::isHidden() const { return !view_ || !gtk_widget_get_visible(widget()); }

std::optional<std::string> GtkWebView::url() const {
    if (!loadRequested_ || !view_) return std::nullopt;  // at most the refused warm-up
    return nonEmpty(webkit_web_view_get_uri(view_.get()));
}

void GtkWebView::loadRequest(const std::string& url, double timeoutSeconds) {
    if (!view_) return;
    loadRequested_ = true;
    ownLoad_ = url;  // asked for here, never the drop's
    cancelLoadTimeout();
    GObjectPtr<WebKitURIRequest> request = adoptObject(webkit_uri_request_new(url.c_str()));
    webkit_web_view_load_request(view_.get(), request.get());
    if (timeoutSeconds > 0) {
        loadTimeout_ = g_timeout_add(guint(timeoutSeconds * 1000.0), onLoadTimeout, this);
    }
}

void GtkWebView::cancelLoadTimeout() {
    if (loadTimeout_ != 0) g_source_remove(loadTimeout_);
    loadTimeout_ = 0;
}

// The page has begun to arrive, or the load has ended some other way: no time-out applies.
void GtkWebView::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, GtkWebView* self) {
    if (event == WEBKIT_LOAD_COMMITTED || event == WEBKIT_LOAD_FINISHED) self->cancelLoadTimeout();
    if (event == WEBKIT_LOAD_FINISHED && self->loadRequested_ && self->navigationDelegate_)
        self->navigationDelegate_->webViewDidFinishNavigation(*self);
}

gboolean GtkWebView::onLoadTimeout(gpointer data) {
    auto* self = static_cast<GtkWebView*>(data);
    self->loadTimeout_ = 0;
    webkit_web_view_stop_loading(self->view_.get());
    return G_SOURCE_REMOVE;
}

// TRUE: handled here, so WebKit does not show its error page in place of the page.
// A server's redirect to a target WebKit refuses to follow (data:, about:blank) fails only
// after an empty document of the redirecting URL has replaced the page. Going back brings
// the page back as it was, from WebKit's back/forward cache.
gboolean GtkWebView::onLoadFailed(WebKitWebView* view, WebKitLoadEvent event, char* failingUri, GError*,
                                  GtkWebView* self) {
    self->cancelLoadTimeout();
    const char* shown = webkit_web_view_get_uri(view);
    const bool replacedByAnotherDocument =
        event == WEBKIT_LOAD_COMMITTED && failingUri && shown && g_strcmp0(failingUri, shown) != 0;
    if (replacedByAnotherDocument && webkit_web_view_can_go_back(view)) webkit_web_view_go_back(view);
    return TRUE;
}

void GtkWebView::onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, GtkWebView* self) {
    self->cancelLoadTimeout();
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    if (self->navigationDelegate_) self->navigationDelegate_->webContentProcessDidTerminate(*self);
}

gboolean GtkWebView::onContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                                   GtkWebView* self) {
    if (!self->pageWindows_ || !self->pageWindows_->mayShowContextMenu()) return TRUE;
    keepPageItems(menu, self->inspector_);
    return webkit_context_menu_get_n_items(menu) == 0;  // TRUE: no menu at all
}

void GtkWebView::onStyleUpdated(GtkWidget*, GtkWebView* self) { self->matchThemeBackground(); }

// The theme's window background, the colour of the overlay the page appears from.
void GtkWebView::matchThemeBackground() {
    GtkStyleContext* style = gtk_widget_get_style_context(widget());
    GdkRGBA colour;
    if (!gtk_style_context_lookup_color(style, "theme_bg_color", &colour)) return;
    colour.alpha = 1.0;
    webkit_web_view_set_background_color(view_.get(), &colour);
}

void GtkWebView::evaluateJavaScript(const std::string& script) {
    if (!view_) return;
    webkit_web_view_evaluate_javascript(view_.get(), script.c_str(), gssize(script.size()), nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
}

void GtkWebView::callAsyncJavaScript(const std::string& body, const std::string& payloadJson) {
    if (!view_) return;
    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
    std::optional<std::string> payload = payloadExpression(payloadJson, arguments);
    if (!payload) {  // not JSON: nothing the page could be given
        g_variant_builder_clear(&arguments);
        return;
    }
    std::string function = "const payload = " + *payload + ";\n" + body;
    g_autoptr(GVariant) argumentMap = g_variant_ref_sink(g_variant_builder_end(&arguments));
    webkit_web_view_call_async_javascript_function(view_.get(), function.c_str(), gssize(function.size()), argumentMap,
                                                   nullptr, nullptr, nullptr, nullptr, nullptr);
}

void GtkWebView::removeScriptMessageHandler(const std::string& name) {
    auto channel = channels_.find(name);
    if (channel == channels_.end()) return;
    channel->second->detach();
    channels_.erase(channel);
}

void GtkWebView::setFileDropDelegate(FileDropDelegate* delegate) {
    if (dropTarget_) dropTarget_->setDelegate(delegate);
}

bool GtkWebView::isPrimaryButtonHeld() const { return dragSource_ && dragSource_->isPrimaryButtonHeld(); }

bool GtkWebView::beginFileDrag(const std::vector<std::string>& paths, FileDragCompletion completion) {
    return dragSource_ && dragSource_->begin(paths, std::move(completion));
}

void GtkWebView::setZoomLevel(double level) {
    if (view_) webkit_web_view_set_zoom_level(view_.get(), level);
}

bool GtkWebView::hasMarkedText() const { return view_ && webViewHasPreedit(view_.get()); }

gboolean GtkWebView::decidePolicy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
        decideNavigation(WEBKIT_NAVIGATION_POLICY_DECISION(decision), false);
        return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        decideNavigation(WEBKIT_NAVIGATION_POLICY_DECISION(decision), true);
        return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        WebKitURIRequest* request = webkit_response_policy_decision_get_request(response);
        const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
        if (takeOne(downloadOnly_, targetHash(uri))) {
            webkit_policy_decision_ignore(decision);  // allowed as a download, and it was none
        } else if (responseIsAttachment(webkit_response_policy_decision_get_response(response))) {
            if (!webkit_response_policy_decision_is_main_frame_main_resource(response))
                subFrameAttachments_.insert(uri ? uri : "");
            webkit_policy_decision_download(decision);  // meant to be saved: never shown, whatever its type
        } else if (webkit_response_policy_decision_is_mime_type_supported(response)) {
            webkit_policy_decision_use(decision);
        } else {
            webkit_policy_decision_ignore(decision);
        }
        return TRUE;
    }
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// The delegate answers synchronously, through a handler that acts on the first call only.
// No answer at all counts as cancel. A new-window action is judged like any other
// navigation, then ignored: nothing opens outside this view.
void GtkWebView::decideNavigation(WebKitNavigationPolicyDecision* decision, bool newWindow) {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(decision);
    WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
    NavigationAction navigation{request ? nonEmpty(webkit_uri_request_get_uri(request)) : std::nullopt};

    WebKitPolicyDecision* policy = WEBKIT_POLICY_DECISION(decision);
    if (warmUpPending_ && !newWindow && navigation.url == kWarmUpUri) {
        warmUpPending_ = false;
        webkit_policy_decision_ignore(policy);
        return;
    }
    const bool ownLoad = !newWindow && ownLoad_ && navigation.url == ownLoad_;
    if (ownLoad) ownLoad_.reset();
    if (!ownLoad && dropTarget_ && dropTarget_->isDropNavigation(action)) {
        webkit_policy_decision_ignore(policy);  // WebKit's load of what was dropped: never shown
        return;
    }
    bool decided = false;
    auto decisionHandler = [&](NavigationPolicy answer) {
        if (decided) return;
        decided = true;
        if (answer == NavigationPolicy::Allow && !newWindow) {
            webkit_policy_decision_use(policy);
        } else if (answer == NavigationPolicy::DownloadOnly && !newWindow && navigation.url) {
            downloadOnly_.insert(targetHash(navigation.url->c_str()));
            webkit_policy_decision_use(policy);
        } else {
            webkit_policy_decision_ignore(policy);
        }
    };
    if (navigationDelegate_) {
        navigationDelegate_->decidePolicyForNavigationAction(*this, navigation, decisionHandler);
    } else {
        decisionHandler(NavigationPolicy::Allow);  // no delegate: WebKit's own default
    }
    if (!decided) decisionHandler(NavigationPolicy::Cancel);
}

gboolean GtkWebView::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    GtkWebView* self) {
    return self->decidePolicy(decision, type);
}

// WebKit asks where a download goes once its response has come (decide-destination); the
// delegate is asked then, when the suggested name is known, and answers when it likes.
void GtkWebView::onDownloadStarted(WebKitWebContext*, WebKitDownload* download, GtkWebView* self) {
    WebKitURIRequest* request = webkit_download_get_request(download);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    takeOne(self->downloadOnly_, targetHash(uri));  // it did become a download
    if (takeOne(self->subFrameAttachments_, std::string(uri ? uri : "")))
        g_object_set_data(G_OBJECT(download), kSubFrameKey, GINT_TO_POINTER(1));
    if (!self->downloadDelegate_ || !self->view_ || webkit_download_get_web_view(download) != self->view_.get()) {
        webkit_download_cancel(download);
        return;
    }
    g_signal_connect_data(
        download, "decide-destination", G_CALLBACK(onDecideDestination), new std::weak_ptr<GtkWebView*>(self->alive_),
        [](gpointer data, GClosure*) { delete static_cast<std::weak_ptr<GtkWebView*>*>(data); }, GConnectFlags(0));
}

gboolean GtkWebView::onDecideDestination(WebKitDownload* download, char* suggestedName, gpointer data) {
    std::shared_ptr<GtkWebView*> alive = static_cast<std::weak_ptr<GtkWebView*>*>(data)->lock();
    GtkWebView* self = alive ? *alive : nullptr;
    if (!self || !self->downloadDelegate_) {
        webkit_download_cancel(download);
        return TRUE;
    }
    const bool mainFrame = g_object_get_data(G_OBJECT(download), kSubFrameKey) == nullptr;
    auto pending = std::make_shared<GtkDownload>(download, suggestedName ? suggestedName : "", mainFrame);
    self->downloadDelegate_->webViewDidStartDownload(*self, pending);
    return TRUE;  // the destination comes later, or the download is cancelled
}

bool webViewHasPreedit(WebKitWebView* view) {
    WebKitInputMethodContext* context = webkit_web_view_get_input_method_context(view);
    if (!context) return false;
    g_autofree char* preedit = nullptr;
    webkit_input_method_context_get_preedit(context, &preedit, nullptr, nullptr);
    return preedit && *preedit;
}

}  // namespace wendlow
