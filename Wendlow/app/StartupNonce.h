#pragma once

#include <string>

namespace wendlow {

// A fresh one-time token: a random version-4 UUID, hyphens removed, in lower case
// (32 hexadecimal digits).
std::string makeStartupNonce();

}  // namespace wendlow
