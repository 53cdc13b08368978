#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace wendlow {

struct HttpResponse {
    int statusCode = 0;
    std::string url;  // the URL the response answers
};

class HttpTask {
public:
    virtual ~HttpTask() = default;
    // The completion still arrives, without a response.
    virtual void cancel() = 0;
    // Why the completion came without a response (the connection error, the time-out, the
    // cancellation), once it has; empty otherwise.
    virtual std::string failure() const = 0;
};

// Decides what a session does with a redirect.
class RedirectPolicy {
public:
    virtual ~RedirectPolicy() = default;
    virtual bool followsRedirects() const = 0;
};

class HttpSession {
public:
    virtual ~HttpSession() = default;

    // One GET. `onMainThread` receives the HTTP response, or nothing when none arrived
    // (refused connection, time-out, cancellation). It is posted to the main queue.
    virtual std::shared_ptr<HttpTask> get(const std::string& url, double timeoutSeconds,
                                          std::function<void(std::optional<HttpResponse>)> onMainThread) = 0;

    // Cancels every task and makes the session unusable.
    virtual void invalidateAndCancel() = 0;
};

class Http {
public:
    virtual ~Http() = default;
    // A session that keeps nothing: no cookie jar, no cache, nothing on disk.
    virtual std::shared_ptr<HttpSession> makeEphemeralSession(std::shared_ptr<RedirectPolicy> policy) = 0;
};

}  // namespace wendlow
