#pragma once

#include <string>

namespace wendlow {

// A security origin from its serialisation (self.origin: "http://127.0.0.1:8000", "null")
// or from a document's URL: scheme, host and port of a network
// URL (port 0 when it is the scheme's default), "file" with no host for a file URL, the
// inner URL's origin for a blob URL, and an opaque origin (all empty, port 0) otherwise.
struct FrameOrigin {
    std::string protocol;
    std::string host;
    int port = 0;
};

FrameOrigin frameOriginOf(const char* uri);

}  // namespace wendlow
