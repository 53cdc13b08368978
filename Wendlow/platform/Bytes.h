#pragma once

#include <cstdint>
#include <vector>

namespace wendlow {

// An owned chunk of bytes, as read from the server's output.
using Bytes = std::vector<std::uint8_t>;

}  // namespace wendlow
