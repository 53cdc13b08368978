#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/Bundle.h"
#include "platform/Environment.h"
#include "platform/FileSystem.h"

namespace wendlow {

// A directory that holds "tallowby/server.py" but that another user could have written:
// the directory, anything in its package tree ("tallowby/" and every file and folder below
// it, bytecode caches and static files included, and where a symbolic link there leads), or
// a folder above it is owned by someone other than the user and root, or is writable by its
// group or by others (a folder above it may be root's and sticky, as /tmp is). Running it
// would run their code (and, since the server runs with its directory first on Python's
// path, any module planted beside it); its page would speak to the bridge as ours.
struct RefusedSource {
    std::string directory;
    std::string reason;  // in the application's words, e.g. "/tmp is writable by other users (mode 1777)"
};

struct SourceSearch {
    // The directory found, or "/" when none is acceptable.
    std::string directory;
    // True when `directory` holds a server that no other user could have written.
    bool found = false;
    // The candidates passed over on the way, nearest first.
    std::vector<RefusedSource> refused;
};

// The directory that holds the server's package: the resource directory (or, without one,
// the bundle directory) or the nearest enclosing directory that contains
// "tallowby/server.py" and that no other user could have written, as its real path (every
// symbolic link resolved); "/" when none does. A refused candidate is passed over as if it
// had no server.
SourceSearch findSourceDirectory(const Bundle& bundle, const FileSystem& fileSystem);

// Why another user could have written what `path` names, or nothing when only the user
// and root can.
std::optional<std::string> writableByOthers(const FileSystem& fileSystem, const std::string& path);

// Where that search starts: the resource directory, or the bundle directory without one.
std::string sourceSearchStart(const Bundle& bundle);

// TALLOWBY_SOURCE when set (verbatim, even empty), otherwise the found directory.
std::string chooseSourcePath(const Environment& environment, const std::string& foundDirectory);

// The path whose existence proves the source: plain concatenation, so a trailing "/" in the
// source path gives a doubled separator.
std::string serverScriptPath(const std::string& sourcePath);

}  // namespace wendlow
