#pragma once

#include "platform/Http.h"
#include "platform/MainQueue.h"

namespace wendlow {

// HTTP over libsoup 3. Sessions and their tasks are used on the main thread; completions
// reach their callers through the main queue.
class SoupHttp final : public Http {
public:
    explicit SoupHttp(MainQueue& mainQueue) : mainQueue_(mainQueue) {}
    std::shared_ptr<HttpSession> makeEphemeralSession(std::shared_ptr<RedirectPolicy> policy) override;

private:
    MainQueue& mainQueue_;
};

}  // namespace wendlow
