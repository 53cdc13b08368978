"""Names and sizes of the audio files in one folder; file contents are never read, and
symbolic links are neither followed nor listed."""

import os

AUDIO_EXTENSIONS = frozenset(
    ["wav", "mp3", "flac", "ogg", "aiff", "aif", "m4a", "opus"])
MAX_FILES = 5000


class ListingError(Exception):
    """A folder that cannot be listed; carries the HTTP status and a short code."""

    def __init__(self, status, code, message):
        super().__init__(message)
        self.status = status
        self.code = code
        self.message = message


def is_audio_name(name):
    stem, dot, extension = name.rpartition(".")
    return bool(dot) and bool(stem) and extension.lower() in AUDIO_EXTENSIONS


def _display_name(name):
    # Names that are not valid UTF-8 keep their readable part.
    return name.encode("utf-8", "surrogateescape").decode("utf-8", "replace")


def _text_path(path):
    # The absolute path for dragging the file out; a name that is not valid UTF-8 has none
    # that the page could hand on.
    try:
        path.encode("utf-8")
    except UnicodeEncodeError:
        return None
    return path


def list_audio_files(directory):
    """Returns {"dir", "files": [{"name", "size", "path"}], "truncated"}; "path" is null for a
    name that is not valid UTF-8. Raises ListingError."""
    if not isinstance(directory, str) or not directory:
        raise ListingError(400, "missing_dir", "缺少文件夹路径。")
    if "\x00" in directory:
        raise ListingError(400, "invalid_dir", "文件夹路径无效。")
    if not os.path.isabs(directory):
        raise ListingError(400, "relative_path", "文件夹路径必须是绝对路径。")
    files = []
    truncated = False
    try:
        with os.scandir(directory) as entries:
            for entry in entries:
                if entry.name.startswith(".") or not is_audio_name(entry.name):
                    continue
                try:
                    # A symbolic link is not followed: its target may lie anywhere, and
                    # its size would tell of it.
                    if entry.is_symlink() or not entry.is_file(follow_symlinks=False):
                        continue
                    size = entry.stat(follow_symlinks=False).st_size
                except OSError:
                    continue
                if len(files) == MAX_FILES:
                    truncated = True
                    break
                files.append({"name": _display_name(entry.name), "size": size,
                              "path": _text_path(entry.path)})
    except FileNotFoundError:
        raise ListingError(404, "not_found", "找不到该文件夹。") from None
    except NotADirectoryError:
        raise ListingError(400, "not_a_directory", "该路径不是文件夹。") from None
    except PermissionError:
        raise ListingError(403, "permission_denied", "没有读取该文件夹的权限。") from None
    except OSError:
        raise ListingError(500, "unreadable", "无法读取该文件夹。") from None
    files.sort(key=lambda item: (item["name"].casefold(), item["name"]))
    return {"dir": directory, "files": files, "truncated": truncated}
