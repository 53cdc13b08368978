// The web view asks the controller about every navigation; only the verified server is allowed.
#include "app/WendlowApp.h"
#include "bridge/NavigationPolicy.h"

namespace wendlow {

void WendlowApp::decidePolicyForNavigationAction(WebView&, const NavigationAction& action,
                                                 const std::function<void(NavigationPolicy)>& decisionHandler) {
    decisionHandler(navigationPolicy(action.url, endpoint));
}

}  // namespace wendlow
