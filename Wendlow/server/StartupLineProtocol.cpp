#include "server/StartupLineProtocol.h"

#include <cstring>

#include "server/AnnouncedUrl.h"

namespace wendlow {
namespace {

constexpr std::string_view kAnnouncementAtLineStart = "\nTallowby已启动：";
constexpr std::size_t npos = std::string_view::npos;

std::size_t find(std::string_view text, std::size_t from, std::string_view needle) {
    if (from >= text.size()) return npos;
    const void* found = memmem(text.data() + from, text.size() - from, needle.data(), needle.size());
    return found == nullptr ? npos : static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
}

std::size_t findLastLineFeed(std::string_view text, std::size_t before) {
    if (before == 0) return npos;
    const void* found = memrchr(text.data(), '\n', before);
    return found == nullptr ? npos : static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
}

// Finds the lines that may matter: those that hold the marker or begin with the prefix.
// A line that is not valid UTF-8 reads as the empty text, which holds neither, so searching
// for the two texts instead of cutting every line keeps the cost per byte flat for very short
// lines. Each text is searched for once per stretch of output, never again for every line.
class LinesThatMayMatter {
public:
    LinesThatMayMatter(std::string_view lines, bool announcementsMatter)
        : lines_(lines), announcement_(announcementsMatter ? kUnknown : npos) {}

    // The start of the first such line at or after `from` (itself a line start), or npos.
    std::size_t next(std::size_t from) {
        if (announcement_ == kUnknown || (announcement_ != npos && announcement_ < from)) {
            if (lines_.substr(from).starts_with(StartupLineProtocol::announcementPrefix)) {
                announcement_ = from;
            } else {
                announcement_ = find(lines_, from, kAnnouncementAtLineStart);
                if (announcement_ != npos) ++announcement_;
            }
        }
        if (marker_ == kUnknown || (marker_ != npos && marker_ < from)) {
            marker_ = find(lines_, from, StartupLineProtocol::otherInstanceMarker);
        }
        std::size_t markerLine = marker_;
        if (markerLine != npos) {
            std::size_t lineFeed = findLastLineFeed(lines_, markerLine);
            markerLine = lineFeed == npos || lineFeed < from ? from : lineFeed + 1;
        }
        return std::min(announcement_, markerLine);
    }

private:
    static constexpr std::size_t kUnknown = npos - 1;
    std::string_view lines_;
    std::size_t announcement_;
    std::size_t marker_ = kUnknown;
};

}  // namespace

StartupLineProtocol::Answer StartupLineProtocol::take(const Bytes& chunk, bool announcementsMatter) {
    buffer_.insert(buffer_.end(), chunk.begin(), chunk.end());

    // Complete lines end at the last '\n'. They are consumed by moving `start` forward; the
    // bytes left over move to the front of the buffer once, before answering.
    std::string_view all(reinterpret_cast<const char*>(buffer_.data()), buffer_.size());
    std::size_t lastLineFeed = findLastLineFeed(all, all.size());
    std::string_view lines = lastLineFeed == npos ? std::string_view() : all.substr(0, lastLineFeed + 1);
    std::size_t start = 0;
    auto keepRemainder = [&] { buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start)); };
    LinesThatMayMatter candidates(lines, announcementsMatter);

    while (true) {
        std::size_t lineStart = candidates.next(start);
        if (lineStart == npos) break;
        std::size_t lineEnd = lines.find('\n', lineStart);
        std::string_view text = decodeLine(lines.substr(lineStart, lineEnd - lineStart));
        start = lineEnd + 1;

        if (text.find(otherInstanceMarker) != npos) {
            keepRemainder();
            return {Finding::otherInstance, std::nullopt};
        }
        if (announcementsMatter && text.starts_with(announcementPrefix)) {
            auto url = acceptAnnouncedUrl(trimWhitespaceAndNewlines(text.substr(announcementPrefix.size())));
            if (!url) continue;
            keepRemainder();
            return {Finding::announcedUrl, std::move(url)};
        }
    }

    start = lines.size();
    keepRemainder();
    if (buffer_.size() > largestUnfinishedLine) buffer_.clear();
    return {};
}

}  // namespace wendlow
