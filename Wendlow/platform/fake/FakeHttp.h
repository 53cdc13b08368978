/*
 * Keeps HTTP requests in memory and finishes them only when told to. get() records a request,
 * which the session's list and the returned task share, so a cancellation through the task shows
 * in the list and a failure set by answer() shows in the task. Answers, cancellations and
 * invalidation all end in FakeHttpTask::complete(), which posts the completion to the fake main
 * queue, so callers hear nothing until that queue is pumped.
 */
#pragma once

#include <memory>
#include <vector>

#include "platform/Http.h"
#include "platform/fake/FakeMainQueue.h"

namespace wendlow {

struct FakeRequest {
    std::string url;
    double timeoutSeconds = 0;
    std::function<void(std::optional<HttpResponse>)> completion;
    bool completed = false;
    bool cancelled = false;
    std::string failure;  // why it came without a response, as the platform would say
};

class FakeHttpTask final : public HttpTask {
public:
    FakeHttpTask(FakeMainQueue& queue, std::shared_ptr<FakeRequest> request)
        : queue_(queue), request_(std::move(request)) {}
    void cancel() override {
        request_->cancelled = true;
        // Tested before complete() sets the flag, so a cancel after an answer keeps that answer's
        // failure text.
        if (!request_->completed) request_->failure = "cancelled";
        complete(queue_, *request_, std::nullopt);
    }
    std::string failure() const override { return request_->failure; }

    // The first outcome wins. `completed` means posted, not delivered: answer() followed by
    // cancel() before the queue is pumped still delivers the response.
    static void complete(FakeMainQueue& queue, FakeRequest& request, std::optional<HttpResponse> response) {
        if (request.completed) return;
        request.completed = true;
        queue.post([completion = request.completion, response] { completion(response); });
    }

private:
    FakeMainQueue& queue_;
    std::shared_ptr<FakeRequest> request_;
};

class FakeHttpSession final : public HttpSession {
public:
    FakeHttpSession(FakeMainQueue& queue, std::shared_ptr<RedirectPolicy> redirectPolicy)
        : policy(std::move(redirectPolicy)), queue_(queue) {}

    std::shared_ptr<HttpTask> get(const std::string& url, double timeoutSeconds,
                                  std::function<void(std::optional<HttpResponse>)> onMainThread) override {
        auto request =
            std::make_shared<FakeRequest>(FakeRequest{url, timeoutSeconds, std::move(onMainThread), false, false, {}});
        requests.push_back(request);
        // Even here the callback goes through the queue, so it never runs inside get().
        if (invalidated) FakeHttpTask::complete(queue_, *request, std::nullopt);
        return std::make_shared<FakeHttpTask>(queue_, request);
    }
    void invalidateAndCancel() override {
        invalidated = true;
        for (auto& request : requests) {
            // Marks only requests still open, whereas cancel() marks finished ones too. `failure`
            // stays empty here.
            if (!request->completed) request->cancelled = true;
            FakeHttpTask::complete(queue_, *request, std::nullopt);
        }
    }

    // The answer to request `index` arrives (nothing: no HTTP response at all, for `failure`).
    void answer(std::size_t index, std::optional<HttpResponse> response, std::string failure = {}) {
        // An index without a request throws, from at().
        if (!requests.at(index)->completed && !response) requests.at(index)->failure = std::move(failure);
        FakeHttpTask::complete(queue_, *requests.at(index), std::move(response));
    }

    std::shared_ptr<RedirectPolicy> policy;
    std::vector<std::shared_ptr<FakeRequest>> requests;
    bool invalidated = false;

private:
    FakeMainQueue& queue_;
};

class FakeHttp final : public Http {
public:
    explicit FakeHttp(FakeMainQueue& queue) : queue_(queue) {}
    std::shared_ptr<HttpSession> makeEphemeralSession(std::shared_ptr<RedirectPolicy> policy) override {
        auto session = std::make_shared<FakeHttpSession>(queue_, std::move(policy));
        sessions.push_back(session);
        return session;
    }
    std::vector<std::shared_ptr<FakeHttpSession>> sessions;

private:
    FakeMainQueue& queue_;
};

}  // namespace wendlow
