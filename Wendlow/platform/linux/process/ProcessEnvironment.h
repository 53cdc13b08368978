#pragma once

#include <set>
#include <string>

#include "platform/Environment.h"

namespace wendlow {

// This process's own environment, read afresh at every call (main thread: the C library's
// environment is not safe against a concurrent setenv), without the variables the shell set
// for itself alone (for GTK, WebKit and WebKit's processes): they are not part of the
// environment the user gave the application, and the server is not given them.
class ProcessEnvironment final : public Environment {
public:
    std::optional<std::string> get(const std::string& name) const override;
    std::map<std::string, std::string> all() const override;

    // Sets `name` in the process environment, where GTK, WebKit and WebKit's own processes
    // read it, and leaves it out of what get() and all() answer from now on.
    void setForTheShell(const std::string& name, const std::string& value);

private:
    std::set<std::string> shellOnly_;
};

}  // namespace wendlow
