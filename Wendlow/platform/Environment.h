#pragma once

#include <map>
#include <optional>
#include <string>

namespace wendlow {

// The process environment, read afresh at every call.
class Environment {
public:
    virtual ~Environment() = default;
    virtual std::optional<std::string> get(const std::string& name) const = 0;
    virtual std::map<std::string, std::string> all() const = 0;
};

}  // namespace wendlow
