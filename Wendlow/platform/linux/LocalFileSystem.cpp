#include "platform/linux/LocalFileSystem.h"

#include <sys/stat.h>
#include <unistd.h>

namespace wendlow {

bool LocalFileSystem::exists(const std::string& path) const {
    struct stat status {};
    return stat(path.c_str(), &status) == 0;
}

bool LocalFileSystem::isDirectory(const std::string& path) const {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::optional<FileWriters> LocalFileSystem::writers(const std::string& path) const {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return std::nullopt;
    return FileWriters{static_cast<unsigned>(status.st_uid), static_cast<unsigned>(status.st_mode & 07777)};
}

unsigned LocalFileSystem::currentUser() const { return static_cast<unsigned>(geteuid()); }

}  // namespace wendlow
