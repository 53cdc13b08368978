#pragma once

#include "platform/FileSystem.h"

namespace wendlow {

class LocalFileSystem final : public FileSystem {
public:
    bool exists(const std::string& path) const override;
};

}  // namespace wendlow
