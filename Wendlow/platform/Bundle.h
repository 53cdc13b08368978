#pragma once

#include <optional>
#include <string>

namespace wendlow {

// Where the application was installed or built.
// Installed (<prefix>/bin/wendlow): resources in <prefix>/share/wendlow.
// Otherwise: no resource directory, and the executable's own directory as the bundle directory.
class Bundle {
public:
    virtual ~Bundle() = default;
    virtual std::optional<std::string> resourceDirectory() const = 0;
    virtual std::string bundleDirectory() const = 0;
};

}  // namespace wendlow
