/*
 * Turns one raw output line into an accepted local address. The bytes are first checked as UTF-8,
 * then narrowed at both ends, then parsed and tested part by part. Trimming steps through whole
 * characters, so it needs text that has already passed decodeLine. Both text functions return
 * views into the caller's bytes, which must outlive the result.
 */
#include "server/AnnouncedUrl.h"

#include <glib.h>

namespace wendlow {
namespace {

bool isWhitespaceOrNewline(gunichar c) {
    // Unicode classes these as control characters, so the separator categories tested below would
    // miss them.
    switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x85: return true;
    default: break;
    }
    GUnicodeType type = g_unichar_type(c);
    return type == G_UNICODE_SPACE_SEPARATOR || type == G_UNICODE_LINE_SEPARATOR ||
           type == G_UNICODE_PARAGRAPH_SEPARATOR;
}

}  // namespace

std::string_view decodeLine(std::string_view bytes) {
    // U+0000 is valid UTF-8, but GLib's validator stops at it: validate around each one.
    std::string_view rest = bytes;
    while (true) {
        // For "a\0b" the first pass checks "a", drops two bytes, and the second checks "b".
        auto nul = rest.find('\0');
        std::string_view segment = rest.substr(0, nul);
        if (!segment.empty() && !g_utf8_validate_len(segment.data(), segment.size(), nullptr)) return {};
        if (nul == std::string_view::npos) return bytes;
        rest.remove_prefix(nul + 1);
    }
}

std::string_view trimWhitespaceAndNewlines(std::string_view text) {
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    while (begin < end) {
        const char* next = g_utf8_next_char(begin);
        if (!isWhitespaceOrNewline(g_utf8_get_char(begin))) break;
        begin = next;
    }
    while (end > begin) {
        const char* previous = g_utf8_find_prev_char(begin, end);
        // Null means no character start was found before `end`; falling back to `begin` lets the
        // loop finish.
        if (previous == nullptr) previous = begin;
        if (!isWhitespaceOrNewline(g_utf8_get_char(previous))) break;
        end = previous;
    }
    return {begin, static_cast<std::size_t>(end - begin)};
}

std::optional<Url> acceptAnnouncedUrl(std::string_view text) {
    auto url = Url::parse(text);
    if (!url) return std::nullopt;
    if (url->scheme() != "http") return std::nullopt;
    if (url->host() != "127.0.0.1") return std::nullopt;
    if (!url->port()) return std::nullopt;
    // As announced: GUri removes dot segments and decodes escapes, so "/./", "/a/.." and
    // "/%2e" would all read as "/" once parsed.
    if (url->path() != "/" || pathAsWritten(text) != std::optional<std::string_view>("/")) return std::nullopt;
    if (url->query()) return std::nullopt;
    if (url->fragment()) return std::nullopt;
    if (url->user()) return std::nullopt;
    if (url->password()) return std::nullopt;
    return url;
}

}  // namespace wendlow
