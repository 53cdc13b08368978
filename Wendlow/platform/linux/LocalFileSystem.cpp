/*
 * Answers questions about files with direct system calls and keeps nothing between them. stat()
 * follows symbolic links, so the tests describe the file a link names, and a link whose target is
 * gone counts as missing.
 */
#include "platform/linux/LocalFileSystem.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace wendlow {

bool LocalFileSystem::exists(const std::string& path) const {
    struct stat status {};
    return stat(path.c_str(), &status) == 0;
}

bool LocalFileSystem::isDirectory(const std::string& path) const {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool LocalFileSystem::isRegularFile(const std::string& path) const {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

std::optional<FileWriters> LocalFileSystem::writers(const std::string& path) const {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return std::nullopt;
    // The mask drops the file type and keeps the permission, set-id and sticky bits: a regular
    // file's 0100644 becomes 0644.
    return FileWriters{static_cast<unsigned>(status.st_uid), static_cast<unsigned>(status.st_mode & 07777)};
}

std::optional<std::vector<std::string>> LocalFileSystem::list(const std::string& path) const {
    DIR* directory = opendir(path.c_str());
    // Nothing for a folder that cannot be opened, an empty vector for one with no entries.
    if (!directory) return std::nullopt;
    std::vector<std::string> names;
    while (dirent* entry = readdir(directory)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        names.emplace_back(entry->d_name);
    }
    closedir(directory);
    return names;
}

std::optional<std::string> LocalFileSystem::realPath(const std::string& path) const {
    // realpath allocates the result with malloc, hence free; it fails when any part of the path is
    // missing.
    std::unique_ptr<char, decltype(&free)> resolved(realpath(path.c_str(), nullptr), &free);
    if (!resolved) return std::nullopt;
    return std::string(resolved.get());
}

unsigned LocalFileSystem::currentUser() const { return static_cast<unsigned>(geteuid()); }

// XDG_DOWNLOAD_DIR of the user's user-dirs.dirs, as GLib reads it.
std::optional<std::string> LocalFileSystem::downloadFolder() const {
    // GLib owns this string, so it is copied and not freed.
    const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    if (!folder || !*folder) return std::nullopt;
    return std::string(folder);
}

}  // namespace wendlow
