/*
 * Makes independent libsoup sessions that share one main queue, which must outlive them all.
 */
#include "platform/linux/http/SoupHttp.h"

#include "platform/linux/http/SoupHttpSession.h"

namespace wendlow {

std::shared_ptr<HttpSession> SoupHttp::makeEphemeralSession(std::shared_ptr<RedirectPolicy> policy) {
    return std::make_shared<SoupHttpSession>(mainQueue_, std::move(policy));
}

}  // namespace wendlow
