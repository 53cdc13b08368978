#pragma once

#include <string>
#include <vector>

namespace wendlow {

// The open event's detail, as JSON text: {"paths": [...]}.
std::string openEventPayload(const std::vector<std::string>& paths);

}  // namespace wendlow
