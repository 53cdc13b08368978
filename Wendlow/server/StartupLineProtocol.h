#pragma once

#include <optional>
#include <string_view>

#include "platform/Bytes.h"
#include "platform/Url.h"

namespace wendlow {

// What the server prints while it starts, read line by line: the bytes of an unfinished line
// wait for the rest, and each chunk is answered with the first line in it that matters.
//
// Two kinds of line matter: the other-instance line (it holds the marker anywhere) and the
// announcement (it begins with the prefix and carries an acceptable local address). Every other
// line is dropped whatever it holds. Lines after the one that matters stay buffered for the next
// chunk. An unfinished line longer than 64 KiB is dropped.
class StartupLineProtocol {
public:
    enum class Finding { nothing, otherInstance, announcedUrl };

    struct Answer {
        Finding finding = Finding::nothing;
        std::optional<Url> url;  // the accepted address, with `announcedUrl` only
    };

    // Appends `chunk` and examines the complete lines. With `announcementsMatter` false (a
    // probe is already in flight) announcements are dropped and only the marker counts.
    Answer take(const Bytes& chunk, bool announcementsMatter);

    // The bytes not yet examined: the unfinished line, and complete lines after a finding.
    const Bytes& pending() const { return buffer_; }

    static constexpr std::string_view otherInstanceMarker = "另一个新版 TESKAR DUDIV 正在运行";
    static constexpr std::string_view announcementPrefix = "Tallowby已启动：";
    static constexpr std::size_t largestUnfinishedLine = 65536;

private:
    Bytes buffer_;
};

}  // namespace wendlow
