"""The requests being answered right now, so that a stop can let them finish.

A connection that is still sending its request, or idles, is not counted: the stop does not
wait for it. One whose request has been read is counted until its answer has been handed
to the kernel, which delivers it even after the process has ended.
"""

import os
import threading


class AnswersInProgress:
    """begin()/end() around each answer; readable() becomes readable whenever the count
    falls to zero, for a loop waiting in select()."""

    def __init__(self):
        self._lock = threading.Lock()
        self._count = 0
        self._read, self._write = os.pipe()
        os.set_blocking(self._read, False)
        os.set_blocking(self._write, False)

    def begin(self):
        with self._lock:
            self._count += 1

    def end(self):
        with self._lock:
            self._count -= 1
            if self._count == 0:
                try:
                    os.write(self._write, b"\0")
                except BlockingIOError:
                    pass  # a wake-up is pending already

    def busy(self):
        """True while an answer is being made; clears pending wake-ups."""
        try:
            while os.read(self._read, 512):
                pass
        except BlockingIOError:
            pass
        with self._lock:
            return self._count > 0

    def readable(self):
        return self._read
