#pragma once

#include <string>

namespace wendlow {

class FileSystem {
public:
    virtual ~FileSystem() = default;
    // True when a file or directory exists at `path`, symbolic links followed.
    virtual bool exists(const std::string& path) const = 0;
};

}  // namespace wendlow
