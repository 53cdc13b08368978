#include "platform/linux/StandardErrorDiagnostics.h"

#include <cstdio>
#include <string>

namespace wendlow {

// One write, so that the line is never mixed with another process's output; a line break
// inside the text (from an error message) would start a line that does not say whose it is.
void StandardErrorDiagnostics::report(const std::string& line) {
    std::string text = "wendlow: ";
    for (char c : line) text += (c == '\n' || c == '\r') ? ' ' : c;
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

}  // namespace wendlow
