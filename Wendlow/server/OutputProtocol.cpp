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
constexpr std::string_view kAnnouncementAtLineStart = "\nTallowby已启动：";

std::size_t find(std::string_view text, std::size_t from, std::string_view needle) {
    if (from >= text.size()) return std::string_view::npos;
    const void* found = memmem(text.data() + from, text.size() - from, needle.data(), needle.size());
    return found == nullptr ? std::string_view::npos : static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
}

std::size_t findLastLineFeed(std::string_view text, std::size_t before) {
    if (before == 0) return std::string_view::npos;
    const void* found = memrchr(text.data(), '\n', before);
    return found == nullptr ? std::string_view::npos : static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
}

// Finds the lines that may matter: those that hold the marker or begin with the prefix.
// Every other line is dropped whatever it holds (a line that is not valid UTF-8 reads as the
// empty text, which holds neither), so searching for the two texts instead of cutting every
// line keeps the cost per byte flat for very short lines. Each text is searched for once per
// stretch of output, never again for every line.
class LinesThatMayMatter {
public:
    // While a probe is in flight an announcement is dropped whatever it holds, so only the
    // marker matters then.
    LinesThatMayMatter(std::string_view lines, bool announcementsMatter)
        : lines_(lines), announcement_(announcementsMatter ? kUnknown : npos) {}

    // The start of the first such line at or after `from` (itself a line start), or npos.
    std::size_t next(std::size_t from) {
        if (announcement_ == kUnknown || (announcement_ != npos && announcement_ < from)) {
            if (lines_.substr(from).starts_with(kAnnouncementPrefix)) {
                announcement_ = from;
            } else {
                announcement_ = find(lines_, from, kAnnouncementAtLineStart);
                if (announcement_ != npos) ++announcement_;
            }
        }
        if (marker_ == kUnknown || (marker_ != npos && marker_ < from)) marker_ = find(lines_, from, kOtherInstanceMarker);
        std::size_t markerLine = marker_;
        if (markerLine != npos) {
            std::size_t lineFeed = findLastLineFeed(lines_, markerLine);
            markerLine = lineFeed == npos || lineFeed < from ? from : lineFeed + 1;
        }
        return std::min(announcement_, markerLine);
    }

private:
    static constexpr std::size_t npos = std::string_view::npos;
    static constexpr std::size_t kUnknown = npos - 1;
    std::string_view lines_;
    std::size_t announcement_;
    std::size_t marker_ = kUnknown;
};

}  // namespace

void WendlowApp::receive(const Bytes& data) {
    if (endpoint) return;
    if (failed) return;
    buffer.insert(buffer.end(), data.begin(), data.end());

    // Complete lines end at the last '\n'. They are consumed by moving `start` forward; the
    // bytes left over move to the front of the buffer once, when this call ends.
    std::string_view all(reinterpret_cast<const char*>(buffer.data()), buffer.size());
    std::size_t lastLineFeed = findLastLineFeed(all, all.size());
    std::string_view lines = lastLineFeed == std::string_view::npos ? std::string_view() : all.substr(0, lastLineFeed + 1);
    std::size_t start = 0;
    auto keepRemainder = [&] { buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(start)); };
    LinesThatMayMatter candidates(lines, !checkingEndpoint);

    while (true) {
        std::size_t lineStart = candidates.next(start);
        if (lineStart == std::string_view::npos) {
            start = lines.size();
            break;
        }
        std::size_t lineEnd = lines.find('\n', lineStart);
        std::string_view text = decodeLine(lines.substr(lineStart, lineEnd - lineStart));
        start = lineEnd + 1;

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
