#include "server/ServerSource.h"

namespace wendlow {
namespace {

std::string appendPath(const std::string& directory, const std::string& relative) {
    if (!directory.empty() && directory.back() == '/') return directory + relative;
    return directory + "/" + relative;
}

std::string parentDirectory(const std::string& directory) {
    auto slash = directory.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return directory.substr(0, slash);
}

}  // namespace

std::string sourceSearchStart(const Bundle& bundle) {
    return bundle.resourceDirectory().value_or(bundle.bundleDirectory());
}

std::string findSourceDirectory(const Bundle& bundle, const FileSystem& fileSystem) {
    std::string directory = sourceSearchStart(bundle);
    while (true) {
        if (fileSystem.exists(appendPath(directory, "tallowby/server.py"))) return directory;
        if (directory == "/") return directory;
        directory = parentDirectory(directory);
    }
}

std::string chooseSourcePath(const Environment& environment, const std::string& foundDirectory) {
    return environment.get("TALLOWBY_SOURCE").value_or(foundDirectory);
}

std::string serverScriptPath(const std::string& sourcePath) { return sourcePath + "/tallowby/server.py"; }

}  // namespace wendlow
