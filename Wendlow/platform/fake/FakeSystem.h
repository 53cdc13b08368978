#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/Bundle.h"
#include "platform/Diagnostics.h"
#include "platform/Environment.h"
#include "platform/FileSystem.h"
#include "platform/SettingsStore.h"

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

// Every path in `paths` exists, owned by the user and writable by the user alone, unless
// `writersOf` says otherwise; each is a directory unless `files` lists it.
class FakeFileSystem final : public FileSystem {
public:
    static constexpr unsigned kUser = 1000;

    bool exists(const std::string& path) const override {
        queried.push_back(path);
        return known(path);
    }
    bool isDirectory(const std::string& path) const override {
        queried.push_back(path);
        return known(path) && files.count(path) == 0 && specialFiles.count(path) == 0;
    }
    bool isRegularFile(const std::string& path) const override {
        queried.push_back(path);
        return files.count(path) > 0;
    }
    std::optional<FileWriters> writers(const std::string& path) const override {
        auto it = writersOf.find(path);
        if (it != writersOf.end()) return it->second;
        if (!known(path)) return std::nullopt;
        return FileWriters{kUser, 0755};
    }
    // The next component of every listed path below `path`.
    std::optional<std::vector<std::string>> list(const std::string& path) const override {
        if (!isDirectory(path) || unlistable.count(path)) return std::nullopt;
        std::string directory = path.back() == '/' ? path : path + "/";
        std::set<std::string> names;
        for (const std::string& each : paths) {
            if (each.size() <= directory.size() || each.compare(0, directory.size(), directory) != 0) continue;
            names.insert(each.substr(directory.size(), each.find('/', directory.size()) - directory.size()));
        }
        return std::vector<std::string>(names.begin(), names.end());
    }
    // What `links` says a path leads to, else the path itself (when it exists).
    std::optional<std::string> realPath(const std::string& path) const override {
        auto link = links.find(path);
        if (link != links.end()) return link->second;
        if (!known(path)) return std::nullopt;
        return path;
    }
    unsigned currentUser() const override { return kUser; }
    std::optional<std::string> downloadFolder() const override { return downloads; }

    std::set<std::string> paths;
    std::set<std::string> files;               // of `paths`, the regular files
    std::set<std::string> specialFiles;        // of `paths`, FIFOs, devices and sockets
    std::set<std::string> unlistable;          // directories that cannot be read
    std::map<std::string, std::string> links;  // symbolic links and where they lead
    std::map<std::string, FileWriters> writersOf;
    std::optional<std::string> downloads;  // the user's download folder, as configured
    mutable std::vector<std::string> queried;

private:
    // A listed file's directories exist too.
    bool known(const std::string& path) const {
        // The closing slash makes the prefix test stop at a whole path component. With
        // "/opt/app/x" listed, "/opt" is compared as "/opt/" and is known, while "/op" is compared
        // as "/op/" and isn't.
        std::string directory = path.back() == '/' ? path : path + "/";
        for (const std::string& each : paths) {
            if (each == path || each.compare(0, directory.size(), directory) == 0) return true;
        }
        return false;
    }
};

class FakeBundle final : public Bundle {
public:
    std::optional<std::string> resourceDirectory() const override { return resources; }
    std::string bundleDirectory() const override { return directory; }

    std::optional<std::string> resources;
    std::string directory = "/opt/wendlow/bin";
};

class FakeDiagnostics final : public Diagnostics {
public:
    void report(const std::string& line) override { lines.push_back(line); }
    std::vector<std::string> lines;
};

// Kept in memory; `values` is keyed "group/key".
class FakeSettingsStore final : public SettingsStore {
public:
    std::optional<std::string> value(const std::string& group, const std::string& key) const override {
        auto it = values.find(group + "/" + key);
        if (it == values.end()) return std::nullopt;
        return it->second;
    }
    void setValue(const std::string& group, const std::string& key, const std::string& value) override {
        values[group + "/" + key] = value;
        // Counts calls, so storing an unchanged value counts too.
        ++writes;
    }
    std::map<std::string, std::string> values;
    int writes = 0;
};

}  // namespace wendlow
