#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace wendlow {

// Points `context` at the web process extension in `extensionDirectory` and hands it
// `handlerName`, the one name the extension defines in every frame
// (window.webkit.messageHandlers.<handlerName>). Call it before the context makes its first
// web view. Without a directory the page gets no handler (and a warning says so).
void prepareScriptMessageContext(WebKitWebContext* context, const std::string& handlerName,
                                 const std::string& extensionDirectory);

}  // namespace wendlow
