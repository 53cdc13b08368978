/*
 * Works out where the application lies from the path of its executable. The constructor does all
 * the work once: it finds the executable, resolves the path and derives both directories, and the
 * accessors return the stored results. Errors from the file system are taken as error codes and
 * answered with a fallback path or with no resource directory.
 */
#include "platform/linux/ExecutableBundle.h"

#include <filesystem>
#include <system_error>

namespace wendlow {
namespace {

namespace fs = std::filesystem;

fs::path runningExecutable() {
    std::error_code error;
    fs::path path = fs::read_symlink("/proc/self/exe", error);
    if (error) return fs::current_path(error) / "wendlow";
    return path;
}

fs::path resolved(const fs::path& path) {
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    if (error) absolute = path;
    // Resolves symbolic links in the part of the path that exists and keeps the rest, so a path to
    // a missing file still gives a result. If even that fails, the path is only tidied as text.
    fs::path canonical = fs::weakly_canonical(absolute, error);
    return error ? absolute.lexically_normal() : canonical;
}

std::string withoutTrailingSeparator(const fs::path& directory) {
    std::string text = directory.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

}  // namespace

ExecutableBundle::ExecutableBundle(std::optional<std::string> executablePath) {
    fs::path executable = resolved(executablePath ? fs::path(*executablePath) : runningExecutable());
    fs::path directory = executable.parent_path();
    bundleDirectory_ = withoutTrailingSeparator(directory);

    // /usr/bin/wendlow leads to /usr/share/wendlow, provided that directory exists. An error while
    // checking counts as absent.
    if (directory.filename() == "bin") {
        fs::path resources = directory.parent_path() / "share" / "wendlow";
        std::error_code error;
        if (fs::is_directory(resources, error)) resourceDirectory_ = withoutTrailingSeparator(resources);
    }
}

std::optional<std::string> ExecutableBundle::resourceDirectory() const { return resourceDirectory_; }

std::string ExecutableBundle::bundleDirectory() const { return bundleDirectory_; }

}  // namespace wendlow
