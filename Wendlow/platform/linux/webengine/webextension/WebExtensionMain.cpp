// The entry point the web process calls when it loads this extension.
#include <gmodule.h>
#include <webkit2/webkit-web-extension.h>

#include "ScriptMessageExtension.h"
#include "ScriptMessageWire.h"

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension*,
                                                                               const GVariant* userData) {
    // A GLib critical in this process is a bug: fail loudly rather than carry on.
    g_log_set_always_fatal(static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL));

    auto* data = const_cast<GVariant*>(userData);
    if (!data || !g_variant_is_of_type(data, G_VARIANT_TYPE(wendlow::script_message_wire::kInitializationFormat))) {
        g_warning("started without a script-message handler name; no handler is defined");
        return;
    }
    const char* handlerName = nullptr;
    g_variant_get(data, "(&s)", &handlerName);

    // Lives as long as the web process.
    auto* extension = new wendlow::ScriptMessageExtension(handlerName);
    extension->watch(webkit_script_world_get_default());
}
