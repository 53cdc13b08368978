#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace wendlow {

// What the page may be given of a drop, and ask for as a drag, of local files and folders.

// The local paths among the URIs of a drop, in the order offered: file: URIs of this machine
// (no host, or "localhost"), percent-encoding undone, without a trailing separator ("/"
// stays "/"). Every other URI (a link, a file on another host) is left out, and so is a
// path that is not valid UTF-8: the page gets text.
std::vector<std::string> droppedPaths(const std::vector<std::string>& uris);

// The open event's detail, as JSON text: {"paths": [...]}.
std::string openEventPayload(const std::vector<std::string>& paths);

// The drop event's detail, as JSON text: {"paths": [...], "x": x, "y": y}.
std::string dropEventPayload(const std::vector<std::string>& paths, double x, double y);

// At most this many paths in one drag.
inline constexpr std::size_t kMaximumDragPaths = 1000;

// The paths of a drag request: the body must be a JSON object with exactly one member,
// "paths", an array of 1 to kMaximumDragPaths texts, each an absolute path in its normal
// form (no "." or ".." part, no empty part, no separator at its end). Nothing for any other
// body.
std::optional<std::vector<std::string>> requestedDragPaths(const std::string& bodyJson);

// The path is in /proc or /sys, whose files are the kernel's view of processes and devices.
bool isKernelFileSystemPath(const std::string& path);

// The drag-end event's detail, as JSON text: {"paths": [...], "dropped": dropped}.
std::string dragEndPayload(const std::vector<std::string>& paths, bool dropped);

}  // namespace wendlow
