#include "platform/linux/process/ProcessEnvironment.h"

#include <cstdlib>
#include <cstring>

extern char** environ;

namespace wendlow {

std::optional<std::string> ProcessEnvironment::get(const std::string& name) const {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

std::map<std::string, std::string> ProcessEnvironment::all() const {
    std::map<std::string, std::string> variables;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const char* separator = std::strchr(*entry, '=');
        if (separator == nullptr) continue;
        // The first of duplicate entries wins, as it does for getenv.
        variables.emplace(std::string(*entry, static_cast<std::size_t>(separator - *entry)),
                          std::string(separator + 1));
    }
    return variables;
}

}  // namespace wendlow
