#pragma once

#include <optional>
#include <string>

#include "platform/Download.h"
#include "platform/FilePanel.h"
#include "platform/Url.h"

namespace wendlow {

// The verified page's own downloads: a URL of the verified server, a blob: URL that page
// made (its origin is the server's), or a data: URL (which only the shown page can start).
bool isPageDownloadUrl(const std::string& url, const std::optional<Url>& endpoint);

// A suggested file name made safe to save under: path separators and control characters
// become "_", leading and trailing spaces and dots go (no hidden file, no "." or ".."), text
// that is not UTF-8 is repaired, and the name is cut to the 255 bytes a file name may have
// (at a character's end). Nothing left gives "下载".
std::string safeDownloadName(const std::string& suggested);

// The save dialog for a download: the safe name proposed, starting in `folder`.
FilePanel downloadPanel(const std::string& name, const std::optional<std::string>& folder);

// The event's detail, as JSON text: {"name", "path" (null unless finished), "state"
// ("finished", "cancelled" or "failed"), "error" (null unless failed)}.
std::string downloadResultPayload(const std::string& name, const std::optional<std::string>& path,
                                  const DownloadEnd& end);

}  // namespace wendlow
