#pragma once

#include <optional>
#include <string>

#include "platform/ChildProcess.h"

namespace wendlow {

// A failure as the controller meets it: the message the alert shows, and the cause that
// standard error gives (see WendlowApp::fail).
struct Failure {
    std::string message;
    std::string cause;
};

// How the server ended, in words: "exit status 1", "signal 9 (SIGKILL)". Exit statuses 126
// and 127 are those of /usr/bin/env when the interpreter cannot be run or is not found.
std::string processEndText(const std::optional<ProcessTermination>& termination);

// `text` with every occurrence of `secret` replaced by "…" (nothing to do for an empty secret).
std::string withoutSecret(std::string text, const std::string& secret);

}  // namespace wendlow
