"""What a set of paths dropped onto the page holds: folders to list, sound files to show,
and what is left out. Like the folder listing, file contents are never read and a symbolic
link is not taken for a sound file (a link to a folder is a folder, as when listing it).
"""

import os
import stat

from tallowby.audio_listing import is_audio_name

MAX_PATHS = 5000


class DroppedPathsError(Exception):
    """A body that is not a list of paths; carries the HTTP status and a short code."""

    def __init__(self, status, code):
        super().__init__(code)
        self.status = status
        self.code = code


def _is_text(path):
    # A lone surrogate (JSON's "\udcff") would name a path that is not UTF-8.
    try:
        path.encode("utf-8")
    except UnicodeEncodeError:
        return False
    return True


def _printable(path):
    return path.encode("utf-8", "replace").decode("utf-8")


def _left_out(path, reason):
    return {"path": path, "reason": reason}


def sort_dropped_paths(paths):
    """Returns {"folders": [path], "files": [{"name", "size", "path"}], "left_out":
    [{"path", "reason"}]}, each in the order given; raises DroppedPathsError."""
    if not isinstance(paths, list) or not paths:
        raise DroppedPathsError(400, "invalid_paths")
    if len(paths) > MAX_PATHS:
        raise DroppedPathsError(413, "too_many_paths")
    if not all(isinstance(path, str) for path in paths):
        raise DroppedPathsError(400, "invalid_paths")
    folders, files, left_out = [], [], []
    for path in paths:
        if not path or "\x00" in path or not _is_text(path):
            left_out.append(_left_out(_printable(path), "invalid_path"))
            continue
        if not os.path.isabs(path):
            left_out.append(_left_out(path, "relative_path"))
            continue
        try:
            info = os.lstat(path)
            if stat.S_ISLNK(info.st_mode) and os.path.isdir(path):
                info = os.stat(path)
        except FileNotFoundError:
            left_out.append(_left_out(path, "not_found"))
            continue
        except OSError:
            left_out.append(_left_out(path, "unreadable"))
            continue
        name = os.path.basename(path.rstrip("/")) or path
        if stat.S_ISDIR(info.st_mode):
            folders.append(path)
        elif stat.S_ISLNK(info.st_mode):
            left_out.append(_left_out(path, "symlink"))
        elif stat.S_ISREG(info.st_mode) and is_audio_name(name):
            files.append({"name": name, "size": info.st_size, "path": path})
        else:
            left_out.append(_left_out(path, "not_audio"))
    return {"folders": folders, "files": files, "left_out": left_out}
