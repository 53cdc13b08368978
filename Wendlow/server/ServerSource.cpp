#include "server/ServerSource.h"

#include <cstdio>
#include <deque>
#include <set>

namespace wendlow {
namespace {

constexpr unsigned kRoot = 0;
constexpr unsigned kGroupOrOthersWrite = 0022;
constexpr unsigned kSticky = 01000;
// More than a server's package holds: a tree this large is not examined, and not run.
constexpr std::size_t kMostPackageEntries = 20000;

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

// A folder on the way to the source (or to what a link in it leads to): as the source's own,
// or root's with the sticky bit (such as /tmp), in which nobody else can replace what is ours.
std::optional<std::string> aboveRefusal(const FileSystem& fileSystem, const std::string& path) {
    std::optional<FileWriters> writers = fileSystem.writers(path);
    if (writers && writers->owner == kRoot && (writers->permissions & kSticky)) return std::nullopt;
    return writableByOthers(fileSystem, path);
}

// The folders above `path`, nearest first, up to the root.
std::optional<std::string> foldersAboveRefusal(const FileSystem& fileSystem, const std::string& path) {
    for (std::string folder = parentDirectory(path);; folder = parentDirectory(folder)) {
        if (auto reason = aboveRefusal(fileSystem, folder)) return reason;
        if (folder == "/") return std::nullopt;
    }
}

// Everything in the package's tree, which Python may read when it runs the server (its
// modules, their bytecode caches, the page's static files): each file and folder, and where
// a symbolic link leads with the folders on the way there.
std::optional<std::string> packageRefusal(const FileSystem& fileSystem, const std::string& package) {
    std::deque<std::string> folders{package};
    std::set<std::string> seen{package};
    std::size_t entries = 0;
    while (!folders.empty()) {
        std::string folder = folders.front();
        folders.pop_front();
        std::optional<std::vector<std::string>> names = fileSystem.list(folder);
        if (!names) return folder + " cannot be listed";
        for (const std::string& name : *names) {
            if (++entries > kMostPackageEntries) return package + " holds too many files to be examined";
            std::string path = appendPath(folder, name);
            if (auto reason = writableByOthers(fileSystem, path)) return reason;
            std::optional<std::string> real = fileSystem.realPath(path);
            if (!real) return path + " cannot be examined";
            if (*real != path) {
                std::optional<std::string> reason = writableByOthers(fileSystem, *real);
                if (!reason) reason = foldersAboveRefusal(fileSystem, *real);
                if (reason) return path + " leads to " + *real + ": " + *reason;
            }
            if (fileSystem.isDirectory(*real) && seen.insert(*real).second) folders.push_back(*real);
        }
    }
    return std::nullopt;
}

// The first of what another user could have written, with the reason: the directory, its
// package and the script first, then the rest of the package, then every folder above it.
std::optional<std::string> refusal(const FileSystem& fileSystem, const std::string& directory) {
    for (const std::string& path :
         {directory, appendPath(directory, "tallowby"), appendPath(directory, "tallowby/server.py")}) {
        if (auto reason = writableByOthers(fileSystem, path)) return reason;
    }
    if (auto reason = packageRefusal(fileSystem, appendPath(directory, "tallowby"))) return reason;
    return foldersAboveRefusal(fileSystem, directory);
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
            // Examined and run where it really is: the path the server is started in holds no
            // link that another user could point elsewhere between the check and the start.
            std::string real = fileSystem.realPath(directory).value_or(directory);
            std::optional<std::string> reason = refusal(fileSystem, real);
            if (!reason) {
                search.directory = real;
                search.found = true;
                return search;
            }
            search.refused.push_back({directory, *reason});
        }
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
