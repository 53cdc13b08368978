#pragma once

#include <optional>
#include <string>

#include "platform/Bundle.h"

namespace wendlow {

// The application's place on disk, derived from its executable (/proc/self/exe).
// Installed as <prefix>/bin/wendlow with <prefix>/share/wendlow present: that directory holds
// the resources. Otherwise (a build tree) there is no resource directory. The bundle
// directory is the executable's own directory in both cases. Paths are absolute, with
// symbolic links resolved and no trailing separator.
class ExecutableBundle final : public Bundle {
public:
    // `executablePath` stands in for the running executable (tests).
    explicit ExecutableBundle(std::optional<std::string> executablePath = std::nullopt);

    std::optional<std::string> resourceDirectory() const override;
    std::string bundleDirectory() const override;

private:
    std::optional<std::string> resourceDirectory_;
    std::string bundleDirectory_;
};

}  // namespace wendlow
