// The entry point the web process calls when it loads this extension.
#include <gmodule.h>
#include <webkit2/webkit-web-extension.h>

#include "ScriptMessageExtension.h"
#include "ScriptMessageWire.h"

#include <string>
#include <utility>
#include <vector>

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension*,
                                                                               const GVariant* userData) {
    // A GLib critical in this process is a bug: fail loudly rather than carry on.
    g_log_set_always_fatal(static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL));

    auto* data = const_cast<GVariant*>(userData);
    if (!data || !g_variant_is_of_type(data, G_VARIANT_TYPE(wendlow::script_message_wire::kInitializationFormat))) {
        g_warning("started without script-message handler names; no handler is defined");
        return;
    }
    std::vector<std::string> handlerNames;
    g_autoptr(GVariantIter) names = nullptr;
    g_variant_get(data, "(as)", &names);
    const char* name = nullptr;
    while (g_variant_iter_next(names, "&s", &name)) handlerNames.emplace_back(name);

    // Lives as long as the web process.
    auto* extension = new wendlow::ScriptMessageExtension(std::move(handlerNames));
    extension->watch(webkit_script_world_get_default());
}
