"""SIGTERM and SIGINT as bytes on a pipe, so that a loop waiting in select() for its sockets
wakes the moment one arrives (Python's signal wakeup descriptor)."""

import os
import signal

STOP_SIGNALS = (signal.SIGTERM, signal.SIGINT)


class StopSignals:
    """Installed on the main thread; readable() is the descriptor to wait on, and count()
    tells how many stop signals arrived since it was last asked."""

    def __init__(self):
        self._read, self._write = os.pipe()
        os.set_blocking(self._read, False)
        os.set_blocking(self._write, False)

    def install(self):
        """Takes over the stop signals. The caller blocks them beforehand, so that one that
        arrives early waits until now instead of ending the process unannounced."""
        for number in STOP_SIGNALS:
            signal.signal(number, _noted)
        signal.set_wakeup_fd(self._write, warn_on_full_buffer=False)
        signal.pthread_sigmask(signal.SIG_UNBLOCK, STOP_SIGNALS)

    def readable(self):
        return self._read

    def count(self):
        numbers = b""
        while True:
            try:
                chunk = os.read(self._read, 512)
            except BlockingIOError:
                break
            if not chunk:
                break
            numbers += chunk
        return sum(1 for number in numbers if number in STOP_SIGNALS)


def _noted(number, frame):
    # The signal's number is written to the wakeup pipe by the interpreter itself.
    pass
