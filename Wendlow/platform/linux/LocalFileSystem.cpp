#include "platform/linux/LocalFileSystem.h"

#include <sys/stat.h>

namespace wendlow {

bool LocalFileSystem::exists(const std::string& path) const {
    struct stat status {};
    return stat(path.c_str(), &status) == 0;
}

}  // namespace wendlow
