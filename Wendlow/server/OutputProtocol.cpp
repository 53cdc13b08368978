// The server's startup output: cut into lines, looking for the other-instance line and the
// announcement of the address the server listens on.
#include <cstring>
#include <string_view>

#include "app/WendlowApp.h"
#include "server/AnnouncedUrl.h"

namespace wendlow {
namespace {

constexpr std::size_t kLargestRemainder = 65536;
constexpr std::string_view kOtherInstanceMarker = "另一个新版 TESKAR DUDIV 正在运行";
constexpr const char* kOtherInstanceMessage = "另一个新版 TESKAR DUDIV 正在运行。请先退出其他窗口后再试。";
constexpr std::string_view kAnnouncementPrefix = "Tallowby已启动：";

}  // namespace

void WendlowApp::receive(const Bytes& data) {
    if (endpoint) return;
    if (failed) return;
    buffer.insert(buffer.end(), data.begin(), data.end());

    // Lines are cut by moving `start` forward; the bytes left over are moved to the front of
    // the buffer once, when this call ends, never once per line.
    std::size_t start = 0;
    auto keepRemainder = [&] { buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(start)); };
    const char* bytes = reinterpret_cast<const char*>(buffer.data());

    while (true) {
        const void* found = std::memchr(bytes + start, '\n', buffer.size() - start);
        if (found == nullptr) break;
        std::size_t end = static_cast<std::size_t>(static_cast<const char*>(found) - bytes);
        std::string_view text = decodeLine(std::string_view(bytes + start, end - start));
        start = end + 1;

        if (text.find(kOtherInstanceMarker) != std::string_view::npos) {
            keepRemainder();
            fail(kOtherInstanceMessage);
            return;
        }
        if (text.starts_with(kAnnouncementPrefix)) {
            if (checkingEndpoint) continue;
            auto url = acceptAnnouncedUrl(trimWhitespaceAndNewlines(text.substr(kAnnouncementPrefix.size())));
            if (!url) continue;
            keepRemainder();
            checkingEndpoint = true;
            startProbe(*url);
            return;
        }
    }

    keepRemainder();
    if (buffer.size() > kLargestRemainder) buffer.clear();
}

}  // namespace wendlow
