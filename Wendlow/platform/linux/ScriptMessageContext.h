#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace wendlow {

// Points `context` at the web process extension and hands it `handlerName`, the one name the
// extension defines in every frame (window.webkit.messageHandlers.<handlerName>). Call it
// before the context makes its first web view. The extension directory is, in this order:
// $WENDLOW_WEB_EXTENSION_DIR if set; <executable's directory>/webextension (build tree);
// <executable's directory>/../lib/wendlow and ../<install libdir>/wendlow (installed).
void prepareScriptMessageContext(WebKitWebContext* context, const std::string& handlerName);

// The extension directory prepareScriptMessageContext uses; empty when none is found.
std::string scriptMessageExtensionDirectory();

}  // namespace wendlow
