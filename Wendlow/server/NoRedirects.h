#pragma once

#include "platform/Http.h"

namespace wendlow {

// The readiness session's redirect policy: every redirect is refused, so a task that meets
// one completes with the redirect response itself.
class NoRedirects final : public RedirectPolicy {
public:
    bool followsRedirects() const override { return false; }
};

}  // namespace wendlow
