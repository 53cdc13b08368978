"""Processes a session starts: helpers that say on a pipe when they are ready, and their end."""

import os
import select
import subprocess
import time

START_TIMEOUT = 30.0
STOP_TIMEOUT = 30.0


class StartFailed(RuntimeError):
    """A helper ended, or said nothing, before it reported that it was ready."""


def read_line(fd, timeout, what):
    """Reads from fd up to a line feed, waiting at most timeout seconds in all."""
    data = b""
    deadline = time.monotonic() + timeout
    while not data.endswith(b"\n"):
        ready, _, _ = select.select([fd], [], [], max(0.0, deadline - time.monotonic()))
        if not ready:
            raise StartFailed("%s did not report within %.0f s" % (what, timeout))
        chunk = os.read(fd, 4096)
        if not chunk:
            raise StartFailed("%s ended before reporting" % what)
        data += chunk
    return data.decode().strip()


def start_reporting(command, what, log_path=None, env=None, timeout=START_TIMEOUT):
    """Starts command, in which "{fd}" stands for a pipe on which it writes one line when it
    is ready, and returns the process and that line. Its output goes to log_path (or
    nowhere); if it does not report, it is ended and StartFailed raised."""
    read_end, write_end = os.pipe()
    output = open(log_path, "wb") if log_path else subprocess.DEVNULL
    try:
        process = subprocess.Popen([part.replace("{fd}", str(write_end)) for part in command],
                                   pass_fds=[write_end], stdin=subprocess.DEVNULL, stdout=output,
                                   stderr=subprocess.STDOUT, env=env)
    except BaseException:
        os.close(read_end)
        raise
    finally:
        os.close(write_end)
        if log_path:
            output.close()
    try:
        return process, read_line(read_end, timeout, what)
    except StartFailed:
        stop(process)
        raise
    finally:
        os.close(read_end)


def stop(process, timeout=STOP_TIMEOUT):
    """SIGTERM, then SIGKILL if it has not ended within timeout seconds; reaps it."""
    if process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


class Helper:
    """A helper of the session: start() starts it, stop() ends it; as a context manager,
    started on entry and ended on exit."""

    process = None

    def start(self):
        raise NotImplementedError

    def stop(self, timeout=STOP_TIMEOUT):
        if self.process is not None:
            stop(self.process, timeout)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
