#pragma once

#include <libsoup/soup.h>

#include <memory>
#include <vector>

#include "platform/GLibHandles.h"
#include "platform/Http.h"
#include "platform/MainQueue.h"
#include "platform/linux/http/SoupHttpTask.h"

namespace wendlow {

// A libsoup session that keeps nothing: no cookie jar, no cache, nothing on disk, and no
// proxy, so a request for 127.0.0.1 always goes to 127.0.0.1. Main thread only.
class SoupHttpSession final : public HttpSession {
public:
    SoupHttpSession(MainQueue& mainQueue, std::shared_ptr<RedirectPolicy> policy);
    ~SoupHttpSession() override;
    SoupHttpSession(const SoupHttpSession&) = delete;
    SoupHttpSession& operator=(const SoupHttpSession&) = delete;

    std::shared_ptr<HttpTask> get(const std::string& url, double timeoutSeconds,
                                  std::function<void(std::optional<HttpResponse>)> onMainThread) override;
    void invalidateAndCancel() override;

private:
    void cancelTasks();

    MainQueue& mainQueue_;
    std::shared_ptr<RedirectPolicy> policy_;
    GObjectPtr<SoupSession> session_;
    std::vector<std::weak_ptr<SoupHttpTask>> tasks_;
    bool invalidated_ = false;
};

}  // namespace wendlow
