#pragma once

#include <glib.h>

#include <functional>
#include <string>

#include "platform/GLibHandles.h"
#include "platform/SettingsStore.h"

namespace wendlow {

// Settings in a key file (GKeyFile, the desktop entry format). The file is the user's data:
//   - Read on first use, and only a regular file (a symbolic link to one is followed) of at
//     most kMaximumBytes, opened without blocking, so that a FIFO or a device named there
//     never holds the main thread; a UTF-8 byte order mark at its start is skipped.
//   - Written whole on every change, atomically (a new file renamed over the old), readable
//     by the user alone, keeping every group, key and comment of the file, ours or not; where
//     the path is a symbolic link, the file it names is written.
//   - A file that is there but cannot be read whole is never written over. One that is not a
//     regular file, is too large or cannot be opened stays as it is, and values set meanwhile
//     are kept for this run only. A regular file that is not a key file (a stray line, a NUL)
//     is moved aside at the first change, to "<name>.unreadable-<time>", with a line on
//     standard error that names it, and a new file takes its place.
//   - A file that cannot be written leaves the values for this run only.
class KeyFileSettings final : public SettingsStore {
public:
    static constexpr gsize kMaximumBytes = 1 << 20;
    // What is said on standard error (a line without the program's name).
    using Report = std::function<void(const std::string& line)>;

    explicit KeyFileSettings(std::string path, Report report = {});

    std::optional<std::string> value(const std::string& group, const std::string& key) const override;
    void setValue(const std::string& group, const std::string& key, const std::string& value) override;

    const std::string& path() const { return path_; }

    // <XDG_CONFIG_HOME>/com.teskar.Wendlow/settings.ini: what the user chose.
    static std::string preferencesPath();
    // <XDG_STATE_HOME>/com.teskar.Wendlow/state.ini: what the application remembers.
    static std::string statePath();

private:
    // What the first reading found.
    enum class Found { Nothing, KeyFile, NotAKeyFile, Untouchable };

    GKeyFile* keyFile() const;
    void load() const;
    bool moveAside();

    std::string path_;
    Report report_;
    mutable GLibPtr<GKeyFile> keyFile_;
    mutable Found found_ = Found::Nothing;
    mutable std::string target_;  // the file written: the path, or the file its link names
};

}  // namespace wendlow
