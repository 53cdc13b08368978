#pragma once

#include <string>
#include <vector>

namespace wendlow {

// The program's own helper files (the guard of the server's process group, in their modules/
// folder the shell and the web engine, in webextension/ the web process extension) are looked for in these
// directories, in this order: the executable's directory (a build tree), then
// <executable's directory>/../lib/wendlow and ../<install libdir>/wendlow (installed; the
// install libdir may be multiarch or absolute).
std::vector<std::string> privateFileDirectories();

// The path of the first regular file called `fileName` in `firstLookIn`, then in the
// directories above (executable files only, when asked); empty when there is none.
std::string findPrivateFile(const std::string& fileName, const std::vector<std::string>& firstLookIn = {},
                            bool executable = false);

}  // namespace wendlow
