#pragma once

#include <glib.h>

#include <string>

#include "platform/GLibHandles.h"
#include "platform/SettingsStore.h"

namespace wendlow {

// Settings in a key file (GKeyFile, the desktop entry format), read on first use and written
// whole on every change, atomically (a new file renamed over the old), readable by the user
// alone. A file that cannot be read counts as empty; one that cannot be written leaves the
// values for this run only.
class KeyFileSettings final : public SettingsStore {
public:
    explicit KeyFileSettings(std::string path) : path_(std::move(path)) {}

    std::optional<std::string> value(const std::string& group, const std::string& key) const override;
    void setValue(const std::string& group, const std::string& key, const std::string& value) override;

    const std::string& path() const { return path_; }

    // <XDG_CONFIG_HOME>/com.teskar.Wendlow/settings.ini: what the user chose.
    static std::string preferencesPath();
    // <XDG_STATE_HOME>/com.teskar.Wendlow/state.ini: what the application remembers.
    static std::string statePath();

private:
    GKeyFile* keyFile() const;

    std::string path_;
    mutable GLibPtr<GKeyFile> keyFile_;
};

}  // namespace wendlow
