#pragma once

#include <optional>
#include <string>
#include <vector>

namespace wendlow {

// Who may write a file: its owner and its permission bits.
struct FileWriters {
    unsigned owner = 0;        // user id
    unsigned permissions = 0;  // the mode's permission bits (07777)
};

class FileSystem {
public:
    virtual ~FileSystem() = default;
    // True when a file or directory exists at `path`, symbolic links followed.
    virtual bool exists(const std::string& path) const = 0;
    // True when a directory exists at `path`, symbolic links followed.
    virtual bool isDirectory(const std::string& path) const = 0;
    // True when a regular file (not a FIFO, a device or a socket) exists at `path`, symbolic
    // links followed.
    virtual bool isRegularFile(const std::string& path) const = 0;
    // The owner and permissions of what `path` names, symbolic links followed; nothing when
    // it cannot be looked at.
    virtual std::optional<FileWriters> writers(const std::string& path) const = 0;
    // The names in the directory `path` (without "." and ".."), in no particular order;
    // nothing when it cannot be read.
    virtual std::optional<std::vector<std::string>> list(const std::string& path) const = 0;
    // The absolute path with every symbolic link resolved; nothing when it cannot be.
    virtual std::optional<std::string> realPath(const std::string& path) const = 0;
    // The user the application runs as.
    virtual unsigned currentUser() const = 0;
    // The folder the user keeps downloads in (the desktop's user folders), as configured;
    // nothing when none is set.
    virtual std::optional<std::string> downloadFolder() const = 0;
};

}  // namespace wendlow
