// What the web process is told at start: where the script-message extension is, and the
// handler name it defines.
#include "platform/linux/webengine/ScriptMessageContext.h"

#include <glib.h>

#include "platform/linux/webengine/webextension/ScriptMessageWire.h"

namespace wendlow {

void prepareScriptMessageContext(WebKitWebContext* context, const std::vector<std::string>& handlerNames,
                                 const std::string& extensionDirectory) {
    if (extensionDirectory.empty()) {
        g_warning("no %s found: pages get no script-message handler", script_message_wire::kExtensionFileName);
        return;
    }
    webkit_web_context_set_web_extensions_directory(context, extensionDirectory.c_str());
    GVariantBuilder names;
    g_variant_builder_init(&names, G_VARIANT_TYPE_STRING_ARRAY);
    for (const std::string& name : handlerNames) g_variant_builder_add(&names, "s", name.c_str());
    webkit_web_context_set_web_extensions_initialization_user_data(
        context, g_variant_new(script_message_wire::kInitializationFormat, &names));
}

}  // namespace wendlow
