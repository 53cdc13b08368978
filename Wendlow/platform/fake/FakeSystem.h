#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>

#include "platform/Bundle.h"
#include "platform/Environment.h"
#include "platform/FileSystem.h"

namespace wendlow {

class FakeEnvironment final : public Environment {
public:
    std::optional<std::string> get(const std::string& name) const override {
        auto it = variables.find(name);
        if (it == variables.end()) return std::nullopt;
        return it->second;
    }
    std::map<std::string, std::string> all() const override { return variables; }

    std::map<std::string, std::string> variables;
};

class FakeFileSystem final : public FileSystem {
public:
    bool exists(const std::string& path) const override {
        queried.push_back(path);
        return paths.count(path) > 0;
    }

    std::set<std::string> paths;
    mutable std::vector<std::string> queried;
};

class FakeBundle final : public Bundle {
public:
    std::optional<std::string> resourceDirectory() const override { return resources; }
    std::string bundleDirectory() const override { return directory; }

    std::optional<std::string> resources;
    std::string directory = "/opt/wendlow/bin";
};

}  // namespace wendlow
