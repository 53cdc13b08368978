"""One running copy per user, guarded by an advisory lock on a file.

The lock is taken with flock(2) on an open descriptor, so the kernel drops it
when the process ends, however it ends; a stale lock file never blocks a start.
"""

import fcntl
import os
import stat

LOCK_PATH_VARIABLE = "TALLOWBY_LOCK_PATH"
LOCK_FILE_NAME = "tallowby-server.lock"


class AlreadyRunning(Exception):
    """Another process holds the lock."""


def default_lock_path():
    """The lock file in the user's runtime directory, or else in a folder of the user's state
    (or cache) folder: folders that only the user can make, so that nobody else can take the
    lock's place first (as anybody could in the temp dir that all users share)."""
    override = os.environ.get(LOCK_PATH_VARIABLE)
    if override:
        return override
    runtime = os.environ.get("XDG_RUNTIME_DIR")
    if runtime and os.path.isabs(runtime) and os.path.isdir(runtime):
        return os.path.join(runtime, LOCK_FILE_NAME)
    failure = None
    for base in _users_own_folders():
        try:
            return os.path.join(_private_folder(os.path.join(base, "tallowby")), LOCK_FILE_NAME)
        except OSError as error:
            failure = error
    raise failure or PermissionError("no folder of the user's own for the lock")


def _users_own_folders():
    """The user's state folder, then their cache folder (the XDG base directories)."""
    home = os.path.expanduser("~")
    for variable, fallback in (("XDG_STATE_HOME", (".local", "state")), ("XDG_CACHE_HOME", (".cache",))):
        value = os.environ.get(variable)
        if value and os.path.isabs(value):
            yield value
        elif os.path.isabs(home):
            yield os.path.join(home, *fallback)


def _private_folder(path):
    os.makedirs(path, 0o700, exist_ok=True)
    info = os.lstat(path)
    # Only a real folder of our own, closed to others, may hold the lock.
    if not stat.S_ISDIR(info.st_mode) or info.st_uid != os.getuid() or info.st_mode & 0o022:
        raise PermissionError("unsafe lock folder: %s" % path)
    return path


class InstanceLock:
    """Holds the lock from acquire() until release() or the end of the process."""

    def __init__(self, path):
        self.path = path
        self._fd = None

    def acquire(self):
        flags = os.O_RDWR | os.O_CREAT | os.O_CLOEXEC | os.O_NOFOLLOW
        fd = os.open(self.path, flags, 0o600)
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            os.close(fd)
            raise AlreadyRunning(self.path) from None
        except BaseException:
            os.close(fd)
            raise
        self._fd = fd

    def release(self):
        if self._fd is not None:
            os.close(self._fd)
            self._fd = None
