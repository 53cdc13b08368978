// Feeds arbitrary chunk sequences to the startup line protocol, as a starting shell would.
// Input: chunks separated by the byte 0xFE 0xFF (a sequence never valid in UTF-8 text).
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "server/StartupLineProtocol.h"

using namespace wendlow;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    StartupLineProtocol protocol;
    bool checking = false;

    std::string_view input(reinterpret_cast<const char*>(data), size);
    while (true) {
        std::size_t cut = input.find("\xfe\xff");
        std::string_view chunk = input.substr(0, cut);
        auto answer = protocol.take(Bytes(chunk.begin(), chunk.end()), !checking);
        switch (answer.finding) {
        case StartupLineProtocol::Finding::otherInstance: return 0;  // the start ends here
        case StartupLineProtocol::Finding::announcedUrl:
            // Only while announcements matter, and only for the local form.
            if (checking || !answer.url) std::abort();
            if (!answer.url->text().starts_with("http://127.0.0.1:")) std::abort();
            if (answer.url->path() != "/") std::abort();
            checking = true;
            break;
        case StartupLineProtocol::Finding::nothing:
            if (answer.url) std::abort();
            // With nothing found every complete line is gone and the unfinished one is bounded.
            if (protocol.pending().size() > StartupLineProtocol::largestUnfinishedLine) std::abort();
            for (auto byte : protocol.pending()) {
                if (byte == '\n') std::abort();
            }
            break;
        }
        if (cut == std::string_view::npos) break;
        input.remove_prefix(cut + 2);
    }
    return 0;
}
