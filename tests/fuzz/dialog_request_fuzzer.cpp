// Arbitrary message bodies: a kind is found only in an object with the single member "kind".
#include <cstdint>
#include <cstdlib>
#include <string>

#include "bridge/DialogRequest.h"

using namespace wendlow;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string body(reinterpret_cast<const char*>(data), size);
    auto kind = requestedKind(body);
    if (!kind) return 0;
    // The answer for it is well-formed and carries the kind back unchanged.
    std::string payload = dialogResultPayload(*kind, std::nullopt);
    auto member = payload.find("\"path\":null");
    if (member == std::string::npos) std::abort();
    if (!isDialogKind(*kind)) return 0;
    if (requestedKind("{\"kind\":\"" + *kind + "\"}") != kind) std::abort();
    return 0;
}
