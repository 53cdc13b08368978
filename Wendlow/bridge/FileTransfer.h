#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/FileSystem.h"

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

// At most this many paths in one drag or reveal.
inline constexpr std::size_t kMaximumDragPaths = 1000;

// The paths of a drag or reveal request: the body must be a JSON object with exactly one
// member, "paths", an array of 1 to kMaximumDragPaths texts, each an absolute path in its
// normal form (no "." or ".." part, no empty part, no separator at its end). Nothing for any
// other body.
std::optional<std::vector<std::string>> requestedPaths(const std::string& bodyJson);

// The path is in /proc or /sys, whose files are the kernel's view of processes and devices.
bool isKernelFileSystemPath(const std::string& path);

// Every path names a regular file or a folder that exists (symbolic links followed) outside
// the kernel's own file systems: what the page may drag out or have revealed.
bool areLocalFilesOrFolders(const std::vector<std::string>& paths, const FileSystem& fileSystem);

// The drag-end event's detail, as JSON text: {"paths": [...], "dropped": dropped}.
std::string dragEndPayload(const std::vector<std::string>& paths, bool dropped);

// The reveal event's detail, as JSON text: {"paths": [...], "shown": shown}.
std::string revealPayload(const std::vector<std::string>& paths, bool shown);

}  // namespace wendlow
