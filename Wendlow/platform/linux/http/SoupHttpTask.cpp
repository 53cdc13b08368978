#include "platform/linux/http/SoupHttpTask.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace wendlow {
namespace {

using Keeper = std::shared_ptr<SoupHttpTask>;

std::string uriText(SoupMessage* message) {
    GUri* uri = soup_message_get_uri(message);
    if (!uri) return {};
    g_autofree char* text = g_uri_to_string(uri);
    return text ? text : "";
}

}  // namespace

SoupHttpTask::SoupHttpTask(MainQueue& mainQueue, Completion completion)
    : mainQueue_(mainQueue), completion_(std::move(completion)), cancellable_(g_cancellable_new()) {}

SoupHttpTask::~SoupHttpTask() {
    if (timer_) g_source_remove(timer_);
}

// The pending callback owns a reference, so the task outlives its exchange.
gpointer SoupHttpTask::keepAlive() { return new Keeper(shared_from_this()); }

void SoupHttpTask::start(SoupSession* session, const std::string& url, double timeoutSeconds, bool followsRedirects) {
    message_.reset(soup_message_new(SOUP_METHOD_GET, url.c_str()));
    if (!message_) return failWith("not a URL");
    requestedUrl_ = url;
    sentUri_ = uriText(message_.get());
    if (!followsRedirects) soup_message_add_flags(message_.get(), SOUP_MESSAGE_NO_REDIRECT);

    timeoutSeconds_ = timeoutSeconds;
    if (timeoutSeconds > 0) {
        // libsoup's own time-out counts idle socket I/O in whole seconds; the timer bounds
        // the whole exchange, whatever the server does.
        const double milliseconds = std::min(std::ceil(timeoutSeconds * 1000.0), static_cast<double>(G_MAXUINT));
        soup_session_set_timeout(session, static_cast<guint>(std::ceil(milliseconds / 1000.0)));
        timer_ = g_timeout_add(static_cast<guint>(milliseconds), &SoupHttpTask::onTimeout, this);
    }
    exchanging_ = true;
    soup_session_send_async(session, message_.get(), G_PRIORITY_DEFAULT, cancellable_.get(), &SoupHttpTask::onSent,
                            keepAlive());
}

void SoupHttpTask::refuse() { failWith("the session was closed"); }

void SoupHttpTask::cancel() {
    if (!exchanging_) return;
    if (failure_.empty()) failure_ = "cancelled";
    abandoned_ = true;
    g_cancellable_cancel(cancellable_.get());
}

void SoupHttpTask::onSent(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Keeper> keeper(static_cast<Keeper*>(data));
    SoupHttpTask& self = **keeper;
    g_autoptr(GError) error = nullptr;
    g_autoptr(GInputStream) body = soup_session_send_finish(SOUP_SESSION(source), result, &error);
    if (!body || self.abandoned_) {
        self.endExchange();
        if (self.failure_.empty()) self.failure_ = error ? error->message : "no response";
        return self.complete(std::nullopt);
    }

    // The status line and headers are in: that is the response, whatever the body does.
    self.complete(HttpResponse{static_cast<int>(soup_message_get_status(self.message_.get())), self.responseUrl()});
    // The body is not used; it is closed in the background, still bounded by the timer.
    g_input_stream_close_async(body, G_PRIORITY_DEFAULT, self.cancellable_.get(), &SoupHttpTask::onBodyClosed,
                               keeper.release());
}

void SoupHttpTask::onBodyClosed(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Keeper> keeper(static_cast<Keeper*>(data));
    g_input_stream_close_finish(G_INPUT_STREAM(source), result, nullptr);
    (*keeper)->endExchange();
}

gboolean SoupHttpTask::onTimeout(gpointer data) {
    auto* self = static_cast<SoupHttpTask*>(data);
    self->timer_ = 0;
    if (self->failure_.empty()) {
        char seconds[32];
        g_snprintf(seconds, sizeof seconds, "%g", self->timeoutSeconds_);
        self->failure_ = std::string("timed out after ") + seconds + " s";
    }
    self->abandoned_ = true;
    g_cancellable_cancel(self->cancellable_.get());
    return G_SOURCE_REMOVE;
}

// libsoup keeps the URI in normal form (no default port, unreserved characters decoded).
// A response to the request as sent answers the URL exactly as the caller gave it.
std::string SoupHttpTask::responseUrl() const {
    std::string current = uriText(message_.get());
    return current == sentUri_ ? requestedUrl_ : current;
}

void SoupHttpTask::endExchange() {
    exchanging_ = false;
    if (timer_) {
        g_source_remove(timer_);
        timer_ = 0;
    }
}

void SoupHttpTask::failWith(std::string why) {
    if (failure_.empty()) failure_ = std::move(why);
    complete(std::nullopt);
}

void SoupHttpTask::complete(std::optional<HttpResponse> response) {
    if (completed_) return;
    completed_ = true;
    mainQueue_.post(
        [completion = std::exchange(completion_, {}), response = std::move(response)] { completion(response); });
}

}  // namespace wendlow
