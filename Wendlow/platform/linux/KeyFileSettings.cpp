/*
 * Looks up and stores strings by group and key in one in-memory GKeyFile, which lookups and
 * changes both reach through keyFile(). A change goes into memory first and then to disk, so later
 * lookups see it even when the write fails.
 */
#include "platform/linux/KeyFileSettings.h"

#include <glib/gstdio.h>

#include "platform/linux/ApplicationId.h"

namespace wendlow {

std::string KeyFileSettings::preferencesPath() {
    GLibPtr<char> path(g_build_filename(g_get_user_config_dir(), kApplicationId, "settings.ini", nullptr));
    return path.get();
}

std::string KeyFileSettings::statePath() {
    GLibPtr<char> path(g_build_filename(g_get_user_state_dir(), kApplicationId, "state.ini", nullptr));
    return path.get();
}

GKeyFile* KeyFileSettings::keyFile() const {
    if (!keyFile_) {
        keyFile_.reset(g_key_file_new());
        // The error is dropped and the object kept, so a missing file is not tried again. Keeping
        // comments lets them survive the rewrite in setValue.
        g_key_file_load_from_file(keyFile_.get(), path_.c_str(), G_KEY_FILE_KEEP_COMMENTS, nullptr);
    }
    return keyFile_.get();
}

std::optional<std::string> KeyFileSettings::value(const std::string& group, const std::string& key) const {
    GLibPtr<char> text(g_key_file_get_string(keyFile(), group.c_str(), key.c_str(), nullptr));
    if (!text) return std::nullopt;
    return std::string(text.get());
}

void KeyFileSettings::setValue(const std::string& group, const std::string& key, const std::string& value) {
    // Text that is not UTF-8 is refused before memory or disk is touched, so the old value stays.
    if (!g_utf8_validate(value.data(), static_cast<gssize>(value.size()), nullptr)) return;
    g_key_file_set_string(keyFile(), group.c_str(), key.c_str(), value.c_str());
    GLibPtr<char> folder(g_path_get_dirname(path_.c_str()));
    if (g_mkdir_with_parents(folder.get(), 0700) != 0) return;
    gsize length = 0;
    GLibPtr<char> contents(g_key_file_to_data(keyFile(), &length, nullptr));
    if (!contents) return;
    g_file_set_contents_full(path_.c_str(), contents.get(), static_cast<gssize>(length), G_FILE_SET_CONTENTS_CONSISTENT,
                             0600, nullptr);
}

}  // namespace wendlow
