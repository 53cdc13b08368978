/*
 * Finds helper files from the place of the running executable, whatever the current directory is.
 * A search tries one ordered list, the caller's directories before the built-in ones, and stops at
 * the first acceptable file.
 */
#include "platform/linux/PrivateFiles.h"

#include <glib.h>
#include <unistd.h>

#include "platform/GLibHandles.h"

namespace wendlow {
namespace {

// `directory` must be absolute. Dot segments are folded as text: /opt/w/bin with ../lib/wendlow
// gives /opt/w/lib/wendlow.
std::string joined(const std::string& directory, const std::string& relative) {
    GLibPtr<char> path(g_canonicalize_filename(relative.c_str(), directory.c_str()));
    return path.get();
}

}  // namespace

std::vector<std::string> privateFileDirectories() {
    GLibPtr<char> executable(g_file_read_link("/proc/self/exe", nullptr));
    if (!executable) return {};
    GLibPtr<char> directory(g_path_get_dirname(executable.get()));
    const std::string here = directory.get();
    const std::string libdir = WENDLOW_INSTALL_LIBDIR;
    return {here, joined(here, "../lib/wendlow"),
            g_path_is_absolute(libdir.c_str()) ? joined(libdir, "wendlow") : joined(here, "../" + libdir + "/wendlow")};
}

std::string findPrivateFile(const std::string& fileName, const std::vector<std::string>& firstLookIn, bool executable) {
    std::vector<std::string> directories = firstLookIn;
    for (auto& directory : privateFileDirectories()) directories.push_back(std::move(directory));
    for (const auto& directory : directories) {
        std::string path = joined(directory, fileName);
        if (!g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR)) continue;
        // A file without execute permission is passed over, so a later directory can still supply
        // one.
        if (executable && access(path.c_str(), X_OK) != 0) continue;
        return path;
    }
    return {};
}

}  // namespace wendlow
