/*
 * Declares read-only queries about the local file system. The class adds no fields, so calls need
 * no order, and a lookup that fails comes back as false or as an empty optional.
 */
#pragma once

#include "platform/FileSystem.h"

namespace wendlow {

class LocalFileSystem final : public FileSystem {
public:
    bool exists(const std::string& path) const override;
    bool isDirectory(const std::string& path) const override;
    bool isRegularFile(const std::string& path) const override;
    std::optional<FileWriters> writers(const std::string& path) const override;
    std::optional<std::vector<std::string>> list(const std::string& path) const override;
    std::optional<std::string> realPath(const std::string& path) const override;
    unsigned currentUser() const override;
    std::optional<std::string> downloadFolder() const override;
};

}  // namespace wendlow
