#pragma once

#include <string>

#include "platform/Bundle.h"
#include "platform/Environment.h"
#include "platform/FileSystem.h"

namespace wendlow {

// The directory that holds the server's package: the resource directory (or, without one,
// the bundle directory) or the nearest enclosing directory that contains
// "tallowby/server.py"; "/" when none does.
std::string findSourceDirectory(const Bundle& bundle, const FileSystem& fileSystem);

// Where that search starts: the resource directory, or the bundle directory without one.
std::string sourceSearchStart(const Bundle& bundle);

// TALLOWBY_SOURCE when set (verbatim, even empty), otherwise the found directory.
std::string chooseSourcePath(const Environment& environment, const std::string& foundDirectory);

// The path whose existence proves the source: plain concatenation, so a trailing "/" in the
// source path gives a doubled separator.
std::string serverScriptPath(const std::string& sourcePath);

}  // namespace wendlow
