/*
 * Decides whether a URL counts as the page's download, and prepares what surrounds the transfer: a
 * cleaned file name, a save panel proposing it, and a JSON report of the end. The functions share
 * no state. The panel takes its name as given, so safeDownloadName has to run first.
 */
#include "bridge/PageDownload.h"

#include <glib.h>
#include <json-glib/json-glib.h>

#include "bridge/EventDetail.h"
#include "bridge/NavigationPolicy.h"
#include "platform/GLibHandles.h"

namespace wendlow {
namespace {

constexpr const char* kSaveTitle = "保存下载的文件";
constexpr const char* kUnnamed = "下载";
constexpr std::size_t kNameMaxBytes = 255;  // NAME_MAX of Linux file systems

// Characters that would change what the name means or how it reads: path separators,
// control characters, and the marks that reverse the direction of text ("gpj.exe").
bool replaced(gunichar c) {
    if (c == '/' || c == '\\') return true;
    if (g_unichar_type(c) == G_UNICODE_CONTROL) return true;
    return c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// Asked after replaced(): a leading tab or newline is already "_" by then and stays.
bool trimmed(gunichar c) { return c == '.' || g_unichar_isspace(c); }

const char* stateText(DownloadState state) {
    switch (state) {
    case DownloadState::Finished: return "finished";
    case DownloadState::Failed: return "failed";
    case DownloadState::Cancelled: break;
    }
    return "cancelled";
}

}  // namespace

bool isPageDownloadUrl(const std::string& url, const std::optional<Url>& endpoint) {
    // Until an endpoint is known no URL passes, blob: and data: included.
    if (!endpoint) return false;
    if (navigationPolicy(url, endpoint) == NavigationPolicy::Allow) return true;
    return navigationPolicy(url, endpoint) == NavigationPolicy::DownloadOnly;
}

std::string safeDownloadName(const std::string& suggested) {
    // Given the length, a NUL inside the name is repaired like an invalid byte, so the loop below
    // does not stop early at it.
    GLibPtr<char> valid(g_utf8_make_valid(suggested.data(), gssize(suggested.size())));
    std::u32string characters;
    for (const char* p = valid.get(); *p; p = g_utf8_next_char(p)) {
        gunichar c = g_utf8_get_char(p);
        characters.push_back(replaced(c) ? U'_' : char32_t(c));
    }
    // " ../a.txt " has become " .._a.txt " here and ends as "_a.txt"; ".." leaves first == end, an
    // empty name.
    std::size_t first = 0;
    while (first < characters.size() && trimmed(characters[first])) ++first;
    std::size_t end = characters.size();
    while (end > first && trimmed(characters[end - 1])) --end;

    std::string name;
    for (std::size_t i = first; i < end; ++i) {
        char bytes[6];
        int length = g_unichar_to_utf8(characters[i], bytes);
        // Counts bytes, not characters, and stops before one that would not fit whole: of 100
        // three-byte characters 85 are kept (255 bytes).
        if (name.size() + std::size_t(length) > kNameMaxBytes) break;
        name.append(bytes, std::size_t(length));
    }
    return name.empty() ? kUnnamed : name;
}

FilePanel downloadPanel(const std::string& name, const std::optional<std::string>& folder) {
    FilePanel panel;
    panel.kind = PanelKind::Save;
    panel.title = kSaveTitle;
    panel.nameFieldStringValue = name;
    panel.directory = folder;
    return panel;
}

std::string downloadResultPayload(const std::string& name, const std::optional<std::string>& path,
                                  const DownloadEnd& end) {
    GObjectPtr<JsonBuilder> builder(json_builder_new_immutable());
    json_builder_begin_object(builder.get());
    json_builder_set_member_name(builder.get(), "name");
    json_builder_add_string_value(builder.get(), name.c_str());
    // A path passed with a failed or cancelled end is dropped, since nothing was saved there.
    addTextOrNull(builder.get(), "path", end.state == DownloadState::Finished ? path : std::nullopt);
    json_builder_set_member_name(builder.get(), "state");
    json_builder_add_string_value(builder.get(), stateText(end.state));
    addTextOrNull(builder.get(), "error",
                  end.state == DownloadState::Failed ? std::optional<std::string>(end.error) : std::nullopt);
    json_builder_end_object(builder.get());
    return builtJsonText(builder.get());
}

}  // namespace wendlow
