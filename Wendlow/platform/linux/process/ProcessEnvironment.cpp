/*
 * Answers environment queries from the C library's live variables, filtered through one shared set
 * of names that setForTheShell fills and both lookups consult.
 */
#include "platform/linux/process/ProcessEnvironment.h"

#include <cstdlib>
#include <cstring>
#include <utility>

extern char** environ;

namespace wendlow {

std::optional<std::string> ProcessEnvironment::get(const std::string& name) const {
    if (shellOnly_.count(name) > 0) return std::nullopt;
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

std::map<std::string, std::string> ProcessEnvironment::all() const {
    std::map<std::string, std::string> variables;
    // environ itself may be null, for instance after clearenv; the result is then an empty map.
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        // The first '=' splits the entry: "A=b=c" gives the name "A" and the value "b=c".
        const char* separator = std::strchr(*entry, '=');
        if (separator == nullptr) continue;
        // The first of duplicate entries wins, as it does for getenv.
        std::string name(*entry, static_cast<std::size_t>(separator - *entry));
        if (shellOnly_.count(name) > 0) continue;
        variables.emplace(std::move(name), std::string(separator + 1));
    }
    return variables;
}

void ProcessEnvironment::setForTheShell(const std::string& name, const std::string& value) {
    setenv(name.c_str(), value.c_str(), 1);
    // A value the user had given this name is hidden too, since setenv has overwritten it.
    shellOnly_.insert(name);
}

}  // namespace wendlow
