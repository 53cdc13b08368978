"""The user's library: the folder they chose (kept across runs in their state folder) and the
files and folders they dropped onto the page or opened during this run. Sounds are played
only from these.

The chosen folder is kept in $XDG_STATE_HOME/tallowby/library.json (~/.local/state without
that variable), written atomically and readable by the user alone. A file that is missing,
damaged or not a regular file of sane size means that no folder was chosen.
"""

import collections
import json
import os
import stat
import tempfile
import threading

STATE_FOLDER_NAME = "tallowby"
STATE_FILE_NAME = "library.json"
MAX_STATE_BYTES = 64 * 1024
# What the user handed over during a run; the oldest are forgotten beyond these.
MAX_GIVEN_FILES = 20000
MAX_GIVEN_FOLDERS = 1000


def default_state_path():
    """Where the chosen folder is kept, or None where the user has no state folder."""
    value = os.environ.get("XDG_STATE_HOME")
    if value and os.path.isabs(value):
        base = value
    else:
        home = os.path.expanduser("~")
        if not os.path.isabs(home):
            return None
        base = os.path.join(home, ".local", "state")
    return os.path.join(base, STATE_FOLDER_NAME, STATE_FILE_NAME)


def is_usable_path(path):
    """An absolute path as text that names a file by UTF-8 (no NUL, no lone surrogate)."""
    if not isinstance(path, str) or not path or "\x00" in path or not os.path.isabs(path):
        return False
    try:
        path.encode("utf-8")
    except UnicodeEncodeError:
        return False
    return True


def read_kept_folder(path):
    """The folder kept in the state file at path, or None."""
    if path is None:
        return None
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC)
    except OSError:
        return None
    try:
        info = os.fstat(fd)
        if not stat.S_ISREG(info.st_mode) or info.st_size > MAX_STATE_BYTES:
            return None
        data = os.read(fd, MAX_STATE_BYTES + 1)
    except OSError:
        return None
    finally:
        os.close(fd)
    try:
        value = json.loads(data.decode("utf-8"))
    except ValueError:
        return None
    folder = value.get("dir") if isinstance(value, dict) else None
    return folder if is_usable_path(folder) else None


def write_kept_folder(path, folder):
    """Replaces the state file at path by one naming folder, at once (a reader sees the old
    file or the new one, never part of one), readable by the user alone. Raises OSError."""
    parent = os.path.dirname(path)
    os.makedirs(parent, 0o700, exist_ok=True)
    data = (json.dumps({"dir": folder}, ensure_ascii=False) + "\n").encode("utf-8")
    # mkstemp makes the file with mode 0600, whatever the umask.
    fd, temporary = tempfile.mkstemp(prefix="." + STATE_FILE_NAME + ".", suffix=".tmp", dir=parent)
    try:
        try:
            view = memoryview(data)
            while view:
                view = view[os.write(fd, view):]
            os.fsync(fd)
        finally:
            os.close(fd)
        os.replace(temporary, path)
    except BaseException:
        try:
            os.unlink(temporary)
        except OSError:
            pass
        raise
    try:
        folder_fd = os.open(parent, os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC)
    except OSError:
        return
    try:
        os.fsync(folder_fd)
    except OSError:
        pass
    finally:
        os.close(folder_fd)


class LibraryError(Exception):
    """A folder that cannot be the library; carries the HTTP status and a short code."""

    def __init__(self, status, code):
        super().__init__(code)
        self.status = status
        self.code = code


def _real(path):
    try:
        return os.path.realpath(path)
    except (OSError, ValueError):
        return None


def _inside(real_path, real_folder):
    return real_path == real_folder or real_path.startswith(real_folder.rstrip("/") + "/")


class Library:
    """The chosen folder and what else the user handed over; safe to use from any thread."""

    def __init__(self, state_path):
        self._state_path = state_path
        self._lock = threading.Lock()
        self._folder = read_kept_folder(state_path)
        self._files = collections.OrderedDict()
        self._folders = collections.OrderedDict()

    @classmethod
    def from_environment(cls):
        return cls(default_state_path())

    def folder(self):
        with self._lock:
            return self._folder

    def choose(self, folder):
        """Makes folder the library and keeps it for the next runs; returns whether it
        could be kept. Raises LibraryError for what is not a folder."""
        if not is_usable_path(folder):
            raise LibraryError(400, "invalid_dir")
        try:
            if not stat.S_ISDIR(os.stat(folder).st_mode):
                raise LibraryError(400, "not_a_directory")
        except FileNotFoundError:
            raise LibraryError(404, "not_found") from None
        except OSError:
            raise LibraryError(403, "unreadable") from None
        with self._lock:
            self._folder = folder
            if self._state_path is None:
                return False
            try:
                write_kept_folder(self._state_path, folder)
            except OSError:
                return False
            return True

    def give(self, folders=(), files=()):
        """Files and folders the user dropped onto the page or opened: their sounds may be
        played for the rest of the run."""
        with self._lock:
            for table, paths, limit in ((self._folders, folders, MAX_GIVEN_FOLDERS),
                                        (self._files, files, MAX_GIVEN_FILES)):
                for path in paths:
                    real = _real(path)
                    if real is None:
                        continue
                    table.pop(real, None)
                    table[real] = True
                    while len(table) > limit:
                        table.popitem(last=False)

    def holds(self, real_path):
        """Whether the file at real_path (symbolic links resolved) is the user's: in the
        library folder or a folder they handed over, below it, or a file they handed over."""
        with self._lock:
            folders = list(self._folders)
            chosen = self._folder
            if real_path in self._files:
                return True
        if chosen is not None:
            real = _real(chosen)
            if real is not None:
                folders.append(real)
        return any(_inside(real_path, folder) for folder in folders)
