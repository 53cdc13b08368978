#include "bridge/ScriptBody.h"

namespace wendlow {
namespace {

// Outside strings a backslash is no JSON at all, so every backslash here starts an escape,
// and the escape after it is skipped whole.
bool hasEscapedNul(const std::string& json) {
    for (std::size_t at = json.find('\\'); at != std::string::npos; at = json.find('\\', at + 2)) {
        if (json.compare(at + 1, 5, "u0000") == 0) return true;
    }
    return false;
}

}  // namespace

bool isReadableScriptBody(const std::string& bodyJson) {
    return bodyJson.find('\0') == std::string::npos && !hasEscapedNul(bodyJson);
}

}  // namespace wendlow
