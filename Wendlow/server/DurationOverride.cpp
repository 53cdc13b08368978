// The controller's durations: a test may shorten them through the environment.
#include "app/WendlowApp.h"
#include "server/Duration.h"

namespace wendlow {

double WendlowApp::duration(const std::string& name, double fallback) const {
    return parseDuration(platform.environment.get(name), fallback);
}

}  // namespace wendlow
