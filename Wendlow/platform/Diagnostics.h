#pragma once

#include <string>

namespace wendlow {

// Where the application tells whoever runs it (a user at a terminal, a packager reading the
// session's journal) why it could not go on: one line of text per report, on standard error.
// The alert says what happened; this says what to fix.
class Diagnostics {
public:
    virtual ~Diagnostics() = default;
    virtual void report(const std::string& line) = 0;
};

}  // namespace wendlow
