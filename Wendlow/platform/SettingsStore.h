#pragma once

#include <optional>
#include <string>

namespace wendlow {

// A few named text values kept across runs, in groups. A value that cannot be read is
// absent; a value that cannot be written is kept for this run only.
class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    virtual std::optional<std::string> value(const std::string& group, const std::string& key) const = 0;
    virtual void setValue(const std::string& group, const std::string& key, const std::string& value) = 0;
};

}  // namespace wendlow
