/*
 * Builds the wording of failure reports: one function describes how a process ended, the other
 * masks a secret in finished text.
 */
#include "server/FailureCause.h"

namespace wendlow {

std::string processEndText(const std::optional<ProcessTermination>& termination) {
    if (!termination) return "an end the system did not describe";
    if (termination->bySignal) {
        std::string text = "signal " + std::to_string(termination->code);
        if (!termination->signalName.empty()) text += " (" + termination->signalName + ")";
        return text;
    }
    std::string text = "exit status " + std::to_string(termination->code);
    if (termination->code == 126) text += ", the interpreter could not be run";
    if (termination->code == 127) text += ", the interpreter was not found";
    return text;
}

std::string withoutSecret(std::string text, const std::string& secret) {
    if (secret.empty()) return text;
    // The inserted "…" takes three bytes in UTF-8, so a match at 5 resumes the search at 8, just
    // past the replacement.
    for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3)) {
        text.replace(at, secret.size(), "…");
    }
    return text;
}

}  // namespace wendlow
