#pragma once

#include <libsoup/soup.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/GLibHandles.h"
#include "platform/Http.h"
#include "platform/MainQueue.h"

namespace wendlow {

// One GET over libsoup. The completion is posted to the main queue exactly once: with the
// response as soon as its status line and headers have arrived, or with nothing when none
// arrived (refused connection, time-out, cancellation). A timer bounds the whole exchange,
// including a server that accepts the connection and never answers. Main thread only.
class SoupHttpTask final : public HttpTask, public std::enable_shared_from_this<SoupHttpTask> {
public:
    using Completion = std::function<void(std::optional<HttpResponse>)>;

    SoupHttpTask(MainQueue& mainQueue, Completion completion);
    ~SoupHttpTask() override;
    SoupHttpTask(const SoupHttpTask&) = delete;
    SoupHttpTask& operator=(const SoupHttpTask&) = delete;

    void start(SoupSession* session, const std::string& url, double timeoutSeconds, bool followsRedirects);
    // Completes with nothing without sending anything.
    void refuse();
    void cancel() override;
    // "cancelled", "timed out after 3 s", libsoup's or the network's error message, or
    // "not a URL" for a request that could not be made.
    std::string failure() const override { return failure_; }

private:
    static void onSent(GObject* source, GAsyncResult* result, gpointer data);
    static void onBodyClosed(GObject* source, GAsyncResult* result, gpointer data);
    static gboolean onTimeout(gpointer data);

    void complete(std::optional<HttpResponse> response);
    void failWith(std::string why);
    void endExchange();
    std::string responseUrl() const;
    gpointer keepAlive();

    MainQueue& mainQueue_;
    Completion completion_;
    GObjectPtr<GCancellable> cancellable_;
    GObjectPtr<SoupMessage> message_;
    std::string requestedUrl_;
    std::string sentUri_;
    std::string failure_;
    double timeoutSeconds_ = 0;
    guint timer_ = 0;
    bool exchanging_ = false;
    bool abandoned_ = false;  // cancelled or timed out: whatever still arrives is not a response
    bool completed_ = false;
};

}  // namespace wendlow
