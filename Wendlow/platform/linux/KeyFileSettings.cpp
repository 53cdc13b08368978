/*
 * Keeps settings in memory as a GKeyFile that the first value() or setValue() fills from disk.
 * load() also records in found_ what was there, and that decides what a later change may do to the
 * file: write it, move it aside first, or leave it alone. setValue() changes the memory first and
 * the disk second, so value() returns an accepted text even when nothing could be written.
 */
#include "platform/linux/KeyFileSettings.h"

#include <fcntl.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "platform/linux/ApplicationId.h"

namespace wendlow {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The whole contents of a regular file of at most `limit` bytes, read without blocking on
// whatever else the path names; nothing when there is no such file to read.
struct Reading {
    // False only when nothing is there. True with readWhole false means something that must not be
    // written over, which load() turns into Found::Untouchable.
    bool exists = false;
    bool readWhole = false;
    std::string contents;
};

Reading readRegularFile(const std::string& path, gsize limit) {
    Reading reading;
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // ENOTDIR means a parent in the path is not a directory. Other errors, such as EACCES,
        // count as a file that is there.
        reading.exists = errno != ENOENT && errno != ENOTDIR;
        return reading;
    }
    reading.exists = true;
    struct stat status {};
    // Asked of the open descriptor, so the answer holds for the very file read below.
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || gsize(status.st_size) > limit) {
        close(fd);
        return reading;
    }
    std::string contents;
    char buffer[16384];
    for (;;) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) break;
        if (got == 0) {
            reading.readWhole = true;
            break;
        }
        contents.append(buffer, std::size_t(got));
        // The file may have grown since fstat; readWhole stays false, so no cut-off text is used.
        if (contents.size() > limit) break;
    }
    close(fd);
    if (reading.readWhole) reading.contents = std::move(contents);
    return reading;
}

// The file a path names when it is a symbolic link (followed to its end), else the path.
std::string fileNamedBy(const std::string& path) {
    // Renaming a new file over a link would replace the link itself, so the resolved name is the
    // one to write.
    std::unique_ptr<char, decltype(&free)> resolved(realpath(path.c_str(), nullptr), &free);
    struct stat status {};
    if (resolved && lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) return resolved.get();
    return path;
}

}  // namespace

KeyFileSettings::KeyFileSettings(std::string path, Report report) : path_(std::move(path)), report_(std::move(report)) {
    if (!report_) report_ = [](const std::string& line) { g_printerr("wendlow: %s\n", line.c_str()); };
}

std::string KeyFileSettings::preferencesPath() {
    GLibPtr<char> path(g_build_filename(g_get_user_config_dir(), kApplicationId, "settings.ini", nullptr));
    return path.get();
}

std::string KeyFileSettings::statePath() {
    GLibPtr<char> path(g_build_filename(g_get_user_state_dir(), kApplicationId, "state.ini", nullptr));
    return path.get();
}

void KeyFileSettings::load() const {
    keyFile_.reset(g_key_file_new());
    target_ = fileNamedBy(path_);
    Reading reading = readRegularFile(path_, kMaximumBytes);
    if (!reading.exists) {
        found_ = Found::Nothing;
        return;
    }
    if (!reading.readWhole) {
        found_ = Found::Untouchable;
        return;
    }
    std::string_view text = reading.contents;
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) text.remove_prefix(kByteOrderMark.size());
    const bool parsed =
        text.find('\0') == std::string_view::npos &&
        g_key_file_load_from_data(keyFile_.get(), text.data(), text.size(), G_KEY_FILE_KEEP_COMMENTS, nullptr);
    if (parsed) {
        found_ = Found::KeyFile;
        return;
    }
    keyFile_.reset(g_key_file_new());  // nothing of a file read in part
    found_ = Found::NotAKeyFile;
}

GKeyFile* KeyFileSettings::keyFile() const {
    if (!keyFile_) load();
    return keyFile_.get();
}

std::optional<std::string> KeyFileSettings::value(const std::string& group, const std::string& key) const {
    // Null for a missing group or key, which keeps an unset value distinct from an empty one.
    GLibPtr<char> text(g_key_file_get_string(keyFile(), group.c_str(), key.c_str(), nullptr));
    if (!text) return std::nullopt;
    return std::string(text.get());
}

// The file that is not a key file keeps its name with the time it was moved aside.
bool KeyFileSettings::moveAside() {
    g_autoptr(GDateTime) now = g_date_time_new_now_local();
    GLibPtr<char> stamp(g_date_time_format(now, "%Y%m%dT%H%M%S"));
    // target_ rather than path_: a symbolic link stays in place and names the new file once it is
    // written.
    std::string aside = target_ + ".unreadable-" + stamp.get();
    // Two moves within one second would share a name: the second gets "-2", the next "-3".
    for (int attempt = 2; g_file_test(aside.c_str(), G_FILE_TEST_EXISTS) && attempt < 100; ++attempt)
        aside = target_ + ".unreadable-" + stamp.get() + "-" + std::to_string(attempt);
    if (g_rename(target_.c_str(), aside.c_str()) != 0) {
        report_("cannot read " + target_ + " as settings, and cannot move it aside (" + std::strerror(errno) +
                "): changes are kept until the application ends");
        return false;
    }
    report_("cannot read " + target_ + " as settings: moved it to " + aside + " and started anew");
    return true;
}

void KeyFileSettings::setValue(const std::string& group, const std::string& key, const std::string& value) {
    // Also refuses an embedded NUL, so c_str() below passes the whole value.
    if (!g_utf8_validate(value.data(), static_cast<gssize>(value.size()), nullptr)) return;
    // keyFile() has to run before found_ is read: until the first load found_ is Nothing, and a
    // file that must be kept would be written over.
    g_key_file_set_string(keyFile(), group.c_str(), key.c_str(), value.c_str());
    if (found_ == Found::Untouchable) return;
    if (found_ == Found::NotAKeyFile) {
        if (!moveAside()) {
            // Later changes then stay in memory without another attempt or another report.
            found_ = Found::Untouchable;
            return;
        }
        found_ = Found::KeyFile;
    }
    GLibPtr<char> folder(g_path_get_dirname(target_.c_str()));
    if (g_mkdir_with_parents(folder.get(), 0700) != 0) return;
    gsize length = 0;
    GLibPtr<char> contents(g_key_file_to_data(keyFile(), &length, nullptr));
    if (!contents) return;
    g_file_set_contents_full(target_.c_str(), contents.get(), static_cast<gssize>(length),
                             G_FILE_SET_CONTENTS_CONSISTENT, 0600, nullptr);
}

}  // namespace wendlow
