#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

namespace wendlow {

// Points `context` at the web process extension in `extensionDirectory` and hands it
// `handlerNames`, the names the extension defines in every frame
// (window.webkit.messageHandlers.<name>). Call it before the context makes its first
// web view. Without a directory the page gets no handler (and a warning says so).
void prepareScriptMessageContext(WebKitWebContext* context, const std::vector<std::string>& handlerNames,
                                 const std::string& extensionDirectory);

}  // namespace wendlow
