#pragma once

#include "platform/Environment.h"

namespace wendlow {

// This process's own environment, read afresh at every call (main thread: the C library's
// environment is not safe against a concurrent setenv).
class ProcessEnvironment final : public Environment {
public:
    std::optional<std::string> get(const std::string& name) const override;
    std::map<std::string, std::string> all() const override;
};

}  // namespace wendlow
