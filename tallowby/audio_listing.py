"""The audio files of a folder and of its subfolders: names, sizes and where they lie; file
contents are never read, symbolic links are neither followed nor listed, hidden files and
folders are left out and subfolders that cannot be read are skipped (and counted)."""

import os
import stat

AUDIO_EXTENSIONS = frozenset(
    ["wav", "mp3", "flac", "ogg", "aiff", "aif", "m4a", "opus"])
# At most this many files are handed to the page; the count says how many were found.
MAX_FILES = 5000
# The walk ends after this many folder entries, so that a folder as large as a whole disk
# does not hold the answer for minutes; the count is then "at least".
MAX_ENTRIES = 500000


class ListingError(Exception):
    """A folder that cannot be listed; carries the HTTP status and a short code."""

    def __init__(self, status, code, message):
        super().__init__(message)
        self.status = status
        self.code = code
        self.message = message


def extension_of(name):
    """The lower-case extension of a file name, or "" when it has none."""
    stem, dot, extension = name.rpartition(".")
    return extension.lower() if dot and stem else ""


def is_audio_name(name):
    return extension_of(name) in AUDIO_EXTENSIONS


def display_text(text):
    # Names that are not valid UTF-8 keep their readable part.
    return text.encode("utf-8", "surrogateescape").decode("utf-8", "replace")


def _text_path(path):
    # The absolute path for dragging the file out; a name that is not valid UTF-8 has none
    # that the page could hand on.
    try:
        path.encode("utf-8")
    except UnicodeEncodeError:
        return None
    return path


def _sort_key(item):
    return (item["relative"].casefold(), item["relative"])


def _check_directory(directory):
    if not isinstance(directory, str) or not directory:
        raise ListingError(400, "missing_dir", "缺少文件夹路径。")
    if "\x00" in directory:
        raise ListingError(400, "invalid_dir", "文件夹路径无效。")
    if not os.path.isabs(directory):
        raise ListingError(400, "relative_path", "文件夹路径必须是绝对路径。")


class _Walk:
    """One walk below a folder, counting as it goes."""

    def __init__(self):
        self.found = []
        self.entries = 0
        self.skipped_folders = 0
        self.complete = True
        self.visited = set()

    def folder(self, path, relative, info):
        # A bind mount can show a folder inside itself; each folder is read once.
        identity = (info.st_dev, info.st_ino)
        if identity in self.visited:
            return []
        self.visited.add(identity)
        subfolders = []
        with os.scandir(path) as entries:
            for entry in entries:
                self.entries += 1
                if self.entries > MAX_ENTRIES:
                    self.complete = False
                    break
                if entry.name.startswith("."):
                    continue
                try:
                    # A symbolic link is not followed: its target may lie anywhere (a loop,
                    # another user's files), and its size would tell of it.
                    if entry.is_symlink():
                        continue
                    if entry.is_dir(follow_symlinks=False):
                        subfolders.append((entry.path, relative + entry.name + "/",
                                           entry.stat(follow_symlinks=False)))
                        continue
                    if not is_audio_name(entry.name) or not entry.is_file(follow_symlinks=False):
                        continue
                    size = entry.stat(follow_symlinks=False).st_size
                except OSError:
                    continue
                self.found.append({"name": display_text(entry.name),
                                   "relative": display_text(relative + entry.name),
                                   "format": extension_of(entry.name),
                                   "size": size, "path": _text_path(entry.path)})
        return subfolders

    def below(self, subfolders):
        pending = list(reversed(subfolders))
        while pending and self.complete:
            path, relative, info = pending.pop()
            try:
                more = self.folder(path, relative, info)
            except OSError:
                self.skipped_folders += 1
                continue
            pending.extend(reversed(more))


def list_audio_files(directory, limit=None):
    """Returns {"dir", "files": [{"name", "relative", "format", "size", "path"}], "total",
    "truncated", "complete", "skipped_folders"}: the first `limit` (MAX_FILES) audio files
    by their path relative to the folder, and how many were found in all ("complete" is
    false when the walk stopped before the end). "path" is null for a name that is not valid
    UTF-8. Raises ListingError."""
    _check_directory(directory)
    limit = MAX_FILES if limit is None else limit
    walk = _Walk()
    try:
        info = os.stat(directory)
        if not stat.S_ISDIR(info.st_mode):
            raise NotADirectoryError(directory)
        subfolders = walk.folder(directory, "", info)
    except FileNotFoundError:
        raise ListingError(404, "not_found", "找不到该文件夹。") from None
    except NotADirectoryError:
        raise ListingError(400, "not_a_directory", "该路径不是文件夹。") from None
    except PermissionError:
        raise ListingError(403, "permission_denied", "没有读取该文件夹的权限。") from None
    except OSError:
        raise ListingError(500, "unreadable", "无法读取该文件夹。") from None
    walk.below(subfolders)
    files = walk.found
    files.sort(key=_sort_key)
    return {"dir": directory, "files": files[:limit], "total": len(files),
            "truncated": len(files) > limit, "complete": walk.complete,
            "skipped_folders": walk.skipped_folders}
