#pragma once

#include "platform/Diagnostics.h"

namespace wendlow {

// Each report as one line on standard error, after the program's name: "wendlow: …".
class StandardErrorDiagnostics final : public Diagnostics {
public:
    void report(const std::string& line) override;
};

}  // namespace wendlow
