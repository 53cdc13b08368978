"""Which sound file a play request may read, and which part of it (HTTP Range).

Only a regular file of one of the library's audio types, in what the user handed over (see
Library.holds), by its real path: a "..", a symbolic link or a swapped folder that leads out
of it is refused.
"""

import os
import re
import stat

from tallowby.audio_listing import extension_of
from tallowby.library import is_usable_path

CONTENT_TYPES = {
    "wav": "audio/wav",
    "mp3": "audio/mpeg",
    "flac": "audio/flac",
    "ogg": "audio/ogg",
    "opus": "audio/ogg; codecs=opus",
    # WebKitGTK knows AIFF by this name only.
    "aiff": "audio/x-aiff",
    "aif": "audio/x-aiff",
    "m4a": "audio/mp4",
}
_RANGE = re.compile(r"bytes=(\d*)-(\d*)")


class AudioRefused(Exception):
    """A play request that is not answered with sound; carries the HTTP status and a code."""

    def __init__(self, status, code):
        super().__init__(code)
        self.status = status
        self.code = code


def open_sound(path, library):
    """Opens the sound file at path for reading; returns (fd, size, content type). Raises
    AudioRefused."""
    if not is_usable_path(path):
        raise AudioRefused(400, "invalid_path")
    try:
        real = os.path.realpath(path)
    except (OSError, ValueError):
        raise AudioRefused(404, "not_found") from None
    content_type = CONTENT_TYPES.get(extension_of(os.path.basename(real)))
    if content_type is None or content_type != CONTENT_TYPES.get(extension_of(os.path.basename(path))):
        raise AudioRefused(415, "not_audio")
    if not library.holds(real):
        raise AudioRefused(403, "not_in_library")
    try:
        # No link at the last step (the real path has none unless it was swapped since),
        # and no wait on a FIFO put there meanwhile.
        fd = os.open(real, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_CLOEXEC)
    except FileNotFoundError:
        raise AudioRefused(404, "not_found") from None
    except OSError:
        raise AudioRefused(403, "unreadable") from None
    try:
        info = os.fstat(fd)
        # A folder swapped in above the file since the check would show here as another path.
        if not stat.S_ISREG(info.st_mode) or _opened_path(fd) not in (None, real):
            raise AudioRefused(404, "not_found")
        os.set_blocking(fd, True)
    except BaseException:
        os.close(fd)
        raise
    return fd, info.st_size, content_type


def _opened_path(fd):
    try:
        return os.readlink("/proc/self/fd/%d" % fd)
    except OSError:
        return None  # no /proc here: the check of the real path stands alone


def byte_range(header, size):
    """The (first, last) bytes asked for by a Range header, None for the whole file (no
    header, another unit, several ranges or a form this does not know, which HTTP lets a
    server answer with the whole file). Raises AudioRefused(416) for a range the file does
    not have."""
    if header is None:
        return None
    match = _RANGE.fullmatch(header.strip())
    if match is None:
        return None
    first_text, last_text = match.groups()
    if not first_text and not last_text:
        return None
    if not first_text:
        # The last N bytes.
        length = int(last_text)
        if length == 0 or size == 0:
            raise AudioRefused(416, "range_not_satisfiable")
        return max(size - length, 0), size - 1
    first = int(first_text)
    if last_text and int(last_text) < first:
        return None  # not a range at all
    if first >= size:
        raise AudioRefused(416, "range_not_satisfiable")
    return first, min(int(last_text), size - 1) if last_text else size - 1
