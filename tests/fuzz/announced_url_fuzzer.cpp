// Arbitrary text as an announced address: whatever is accepted has exactly the local form.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "server/AnnouncedUrl.h"

using namespace wendlow;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string_view trimmed = trimWhitespaceAndNewlines(decodeLine(text));
    if (trimmed.size() > text.size()) std::abort();
    auto url = acceptAnnouncedUrl(trimmed);
    if (!url) return 0;
    if (url->scheme() != "http" || url->host() != "127.0.0.1" || !url->port() || url->path() != "/" || url->query() ||
        url->fragment() || url->user() || url->password())
        std::abort();
    // The accepted address reads back as itself.
    auto again = acceptAnnouncedUrl(url->text());
    if (!again || !(*again == *url)) std::abort();
    return 0;
}
