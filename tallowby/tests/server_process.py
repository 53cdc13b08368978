"""Runs the server as a child process, as the desktop shell does, and reads its output."""

import os
import queue
import subprocess
import sys
import threading

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
COMMAND = [sys.executable, "-u", "-m", "tallowby.server", "--no-browser", "--port", "0"]
ANNOUNCEMENT_PREFIX = "Tallowby已启动：".encode("utf-8")
WAIT_SECONDS = 30


class ServerProcess:
    """One server process with standard output and standard error on one pipe."""

    def __init__(self, env, command=None):
        self.process = subprocess.Popen(
            command or COMMAND, cwd=ROOT, env=env,
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self._lines = queue.Queue()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for line in self.process.stdout:
            self._lines.put(line)
        self._lines.put(None)

    def next_line(self):
        """The next output line as bytes, with its line feed; None at end of output."""
        return self._lines.get(timeout=WAIT_SECONDS)

    def rest_of_output(self):
        """Everything printed until the process closed its output."""
        chunks = []
        line = self.next_line()
        while line is not None:
            chunks.append(line)
            line = self.next_line()
        return b"".join(chunks)

    def wait_for_announcement(self):
        """Reads lines up to the announcement; returns (line, port)."""
        line = self.next_line()
        while line is not None and not line.startswith(ANNOUNCEMENT_PREFIX):
            line = self.next_line()
        if line is None:
            raise AssertionError("server ended without announcing; status %s" % self.process.wait(WAIT_SECONDS))
        address = line[len(ANNOUNCEMENT_PREFIX):].decode("utf-8").strip()
        return line, int(address.rsplit(":", 1)[1].rstrip("/"))

    def wait(self):
        return self.process.wait(timeout=WAIT_SECONDS)

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait(timeout=WAIT_SECONDS)
        self.process.stdout.close()


def server_environment(lock_path, **values):
    """The test process's environment with an isolated lock, a state folder beside it and the
    given values (None removes)."""
    env = dict(os.environ)
    env.pop("TALLOWBY_STARTUP_PROBE", None)
    env.pop("TALLOWBY_EVENT_LOG", None)
    env["TALLOWBY_LOCK_PATH"] = lock_path
    env["XDG_STATE_HOME"] = os.path.join(os.path.dirname(lock_path), "state")
    env["PYTHONIOENCODING"] = "utf-8"
    env["PYTHONDONTWRITEBYTECODE"] = "1"
    for key, value in values.items():
        if value is None:
            env.pop(key, None)
        else:
            env[key] = value
    return env
