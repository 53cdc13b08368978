/*
 * Locates the web process extension by its file name among the private files and answers with the
 * folder around it.
 */
#include "platform/linux/webengine/ExtensionDirectory.h"

#include <glib.h>

#include "platform/GLibHandles.h"
#include "platform/linux/PrivateFiles.h"
#include "platform/linux/webengine/webextension/ScriptMessageWire.h"

namespace wendlow {

std::string scriptMessageExtensionDirectory() {
    // g_getenv returns null only for an unset variable, so an empty value also counts as chosen.
    if (const char* chosen = g_getenv("WENDLOW_WEB_EXTENSION_DIR")) return chosen;
    const std::string path = findPrivateFile(std::string("webextension/") + script_message_wire::kExtensionFileName);
    if (path.empty()) return {};
    GLibPtr<char> directory(g_path_get_dirname(path.c_str()));
    return directory.get();
}

}  // namespace wendlow
