#pragma once

#include <string>

namespace wendlow {

// Where the web process extension is: $WENDLOW_WEB_EXTENSION_DIR when set (used as it
// is), otherwise the directory of the first copy found among the program's private files;
// empty when none is.
std::string scriptMessageExtensionDirectory();

}  // namespace wendlow
