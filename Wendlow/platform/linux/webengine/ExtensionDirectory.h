#pragma once

#include <string>

namespace wendlow {

// Where the web process extension is: $WENDLOW_WEB_EXTENSION_DIR when set (used as it is;
// it chooses this directory and nothing else), otherwise the webextension/ folder of the
// program's private files that holds it (PrivateFiles.h); empty when none does. WebKit loads
// every module of this directory into every web process: it holds the extension alone.
std::string scriptMessageExtensionDirectory();

}  // namespace wendlow
