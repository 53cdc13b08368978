/*
 * Finds the directory to run the server from by climbing from the bundle's start directory towards
 * "/". Each directory that holds the script is tested together with its package and the script
 * itself, and the first to pass ends the search. Refused ones are recorded with their reason as
 * the climb goes on, which gives the nearest-first order. chooseSourcePath then picks between that
 * result and the environment's setting.
 */
#include "server/ServerSource.h"

#include <cstdio>

namespace wendlow {
namespace {

constexpr unsigned kRoot = 0;
constexpr unsigned kGroupOrOthersWrite = 0022;

std::string appendPath(const std::string& directory, const std::string& relative) {
    if (!directory.empty() && directory.back() == '/') return directory + relative;
    return directory + "/" + relative;
}

std::string parentDirectory(const std::string& directory) {
    auto slash = directory.find_last_of('/');
    // "/opt/app" gives "/opt", while "/opt" and a name without a slash both give "/", so repeated
    // calls reach the root where the search ends.
    if (slash == std::string::npos || slash == 0) return "/";
    return directory.substr(0, slash);
}

std::string octal(unsigned permissions) {
    char text[8];
    // The mask leaves at most four octal digits, which fit the buffer with their terminator.
    std::snprintf(text, sizeof text, "%04o", permissions & 07777);
    return text;
}

// The first of the directory, its package and the script that another user could have
// written, with the reason.
std::optional<std::string> refusal(const FileSystem& fileSystem, const std::string& directory) {
    for (const std::string& path :
         {directory, appendPath(directory, "tallowby"), appendPath(directory, "tallowby/server.py")}) {
        if (auto reason = writableByOthers(fileSystem, path)) return reason;
    }
    return std::nullopt;
}

}  // namespace

std::string sourceSearchStart(const Bundle& bundle) {
    return bundle.resourceDirectory().value_or(bundle.bundleDirectory());
}

std::optional<std::string> writableByOthers(const FileSystem& fileSystem, const std::string& path) {
    std::optional<FileWriters> writers = fileSystem.writers(path);
    // A path whose owner and mode cannot be read counts as refused, not as acceptable.
    if (!writers) return path + " cannot be examined";
    if (writers->owner != fileSystem.currentUser() && writers->owner != kRoot)
        return path + " belongs to another user (uid " + std::to_string(writers->owner) + ")";
    // Either write bit is enough: mode 0775 leaves 0020 after the mask and is refused, 0755 leaves
    // 0.
    if (writers->permissions & kGroupOrOthersWrite)
        return path + " is writable by its group or by other users (mode " + octal(writers->permissions) + ")";
    return std::nullopt;
}

SourceSearch findSourceDirectory(const Bundle& bundle, const FileSystem& fileSystem) {
    SourceSearch search;
    std::string directory = sourceSearchStart(bundle);
    while (true) {
        if (fileSystem.exists(appendPath(directory, "tallowby/server.py"))) {
            std::optional<std::string> reason = refusal(fileSystem, directory);
            if (!reason) {
                search.directory = directory;
                search.found = true;
                return search;
            }
            search.refused.push_back({directory, *reason});
        }
        // Tested after the candidate check, so "/" itself is examined before the loop ends.
        if (directory == "/") break;
        directory = parentDirectory(directory);
    }
    search.directory = "/";
    return search;
}

std::string chooseSourcePath(const Environment& environment, const std::string& foundDirectory) {
    return environment.get("TALLOWBY_SOURCE").value_or(foundDirectory);
}

std::string serverScriptPath(const std::string& sourcePath) { return sourcePath + "/tallowby/server.py"; }

}  // namespace wendlow
