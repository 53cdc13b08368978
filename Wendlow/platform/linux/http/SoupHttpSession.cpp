#include "platform/linux/http/SoupHttpSession.h"

#include <algorithm>
#include <utility>

namespace wendlow {

SoupHttpSession::SoupHttpSession(MainQueue& mainQueue, std::shared_ptr<RedirectPolicy> policy)
    : mainQueue_(mainQueue), policy_(std::move(policy)), session_(soup_session_new()) {
    // The default resolver honours http_proxy and friends, and with no no_proxy entry it
    // sends even 127.0.0.1 to the proxy.
    soup_session_set_proxy_resolver(session_.get(), nullptr);
    // A plain session has neither; this keeps it that way whatever the library's defaults.
    soup_session_remove_feature_by_type(session_.get(), SOUP_TYPE_COOKIE_JAR);
    soup_session_remove_feature_by_type(session_.get(), SOUP_TYPE_CACHE);
}

SoupHttpSession::~SoupHttpSession() { cancelTasks(); }

std::shared_ptr<HttpTask> SoupHttpSession::get(const std::string& url, double timeoutSeconds,
                                               std::function<void(std::optional<HttpResponse>)> onMainThread) {
    auto task = std::make_shared<SoupHttpTask>(mainQueue_, std::move(onMainThread));
    if (invalidated_) {
        task->refuse();
        return task;
    }
    std::erase_if(tasks_, [](const std::weak_ptr<SoupHttpTask>& weak) { return weak.expired(); });
    tasks_.push_back(task);
    task->start(session_.get(), url, timeoutSeconds, policy_ && policy_->followsRedirects());
    return task;
}

void SoupHttpSession::invalidateAndCancel() {
    invalidated_ = true;
    cancelTasks();
    soup_session_abort(session_.get());
}

void SoupHttpSession::cancelTasks() {
    for (auto& weak : std::exchange(tasks_, {}))
        if (auto task = weak.lock()) task->cancel();
}

}  // namespace wendlow
