// Where the web process finds the script-message extension, and what it is told at start.
#include <string>
#include <vector>

#include "platform/linux/ScriptMessageContext.h"
#include "platform/linux/webextension/ScriptMessageWire.h"

#include <glib.h>

namespace wendlow {
namespace {

// Empty when the link cannot be read; the search then ends before any candidate is tried, even an
// absolute install libdir.
std::string executableDirectory() {
    g_autofree char* executable = g_file_read_link("/proc/self/exe", nullptr);
    if (!executable) return {};
    g_autofree char* directory = g_path_get_dirname(executable);
    return directory;
}

std::string joined(const std::string& directory, const char* relative) {
    g_autofree char* path = g_canonicalize_filename(relative, directory.c_str());
    return path;
}

// Tests for the extension file itself, so a folder that exists without it does not end the search.
bool holdsExtension(const std::string& directory) {
    return g_file_test(joined(directory, script_message_wire::kExtensionFileName).c_str(), G_FILE_TEST_IS_REGULAR);
}

}  // namespace

std::string scriptMessageExtensionDirectory() {
    // The variable's value is returned unchecked: if the extension is not there, the candidates
    // below are still not tried.
    if (const char* chosen = g_getenv("WENDLOW_WEB_EXTENSION_DIR")) return chosen;

    const std::string executable = executableDirectory();
    if (executable.empty()) return {};
    std::vector<std::string> candidates = {joined(executable, "webextension"), joined(executable, "../lib/wendlow")};
    // The installed libdir may be multiarch (lib/x86_64-linux-gnu) or absolute.
    const std::string libdir = WENDLOW_INSTALL_LIBDIR;
    // With the executable in /opt/w/bin, a libdir of lib64 gives /opt/w/lib64/wendlow; an absolute
    // /usr/lib64 gives /usr/lib64/wendlow wherever the executable is.
    candidates.push_back(g_path_is_absolute(libdir.c_str())
                             ? joined(libdir, "wendlow")
                             : joined(executable, ("../" + libdir + "/wendlow").c_str()));
    for (const auto& candidate : candidates)
        if (holdsExtension(candidate)) return candidate;
    return {};
}

void prepareScriptMessageContext(WebKitWebContext* context, const std::string& handlerName) {
    const std::string directory = scriptMessageExtensionDirectory();
    if (directory.empty()) {
        g_warning("no %s found: pages get no script-message handler", script_message_wire::kExtensionFileName);
        return;
    }
    webkit_web_context_set_web_extensions_directory(context, directory.c_str());
    // The new variant is floating and the context takes it over, so nothing is released here. The
    // extension has to unpack it by the same format.
    webkit_web_context_set_web_extensions_initialization_user_data(
        context, g_variant_new(script_message_wire::kInitializationFormat, handlerName.c_str()));
}

}  // namespace wendlow
