"""A private desktop session for the benchmark: a virtual display (Xvfb), a session bus,
a private home; and the clean-up of every process the benchmark started."""

import ctypes
import os
import select
import shutil
import signal
import subprocess
import tempfile
import time

from benchkit import procfs

SCREEN = "1600x1000x24"
START_TIMEOUT = 30.0
PR_SET_CHILD_SUBREAPER = 36


def become_subreaper():
    """Orphans of what we start (a server left by a shell, Chromium's helpers) become our
    children, so the clean-up finds them."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "prctl(PR_SET_CHILD_SUBREAPER)")


def _read_line(fd, what):
    data = b""
    deadline = time.monotonic() + START_TIMEOUT
    while not data.endswith(b"\n"):
        ready, _, _ = select.select([fd], [], [], max(0.0, deadline - time.monotonic()))
        if not ready:
            raise RuntimeError("%s did not report within %.0f s" % (what, START_TIMEOUT))
        chunk = os.read(fd, 4096)
        if not chunk:
            raise RuntimeError("%s ended before reporting" % what)
        data += chunk
    return data.decode().strip()


class Session:
    def __init__(self, artifacts):
        self.artifacts = artifacts
        self.root = tempfile.mkdtemp(prefix="wendlow-bench-")
        self.home = os.path.join(self.root, "home")
        self.runtime = os.path.join(self.root, "run")
        for path in (self.home, self.runtime):
            os.mkdir(path, 0o700)
        self.display = None
        self.bus_address = None
        self._daemons = []

    def environment(self):
        env = {
            "PATH": os.environ.get("PATH", "/usr/local/bin:/usr/bin:/bin"),
            "HOME": self.home,
            "XDG_RUNTIME_DIR": self.runtime,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "TMPDIR": self.root,
            "LANG": "C.UTF-8",
            "GDK_BACKEND": "x11",
            "PYTHONDONTWRITEBYTECODE": "1",
        }
        if self.display:
            env["DISPLAY"] = self.display
        if self.bus_address:
            env["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address
        return env

    def _start_reporting(self, name, command):
        read_end, write_end = os.pipe()
        with open(os.path.join(self.artifacts, name + ".log"), "wb") as log:
            process = subprocess.Popen([part.replace("{fd}", str(write_end)) for part in command],
                                       pass_fds=[write_end], stdin=subprocess.DEVNULL, stdout=log,
                                       stderr=subprocess.STDOUT, env=self.environment())
        os.close(write_end)
        self._daemons.append(process)
        try:
            return _read_line(read_end, name)
        finally:
            os.close(read_end)

    def open(self):
        number = self._start_reporting("xvfb", ["Xvfb", "-displayfd", "{fd}", "-screen", "0", SCREEN,
                                                "-nolisten", "tcp", "-noreset"])
        self.display = ":" + number
        self.bus_address = self._start_reporting("dbus", ["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                                          "--print-address={fd}"])
        return self

    def daemon_pids(self):
        return {process.pid for process in self._daemons}

    def end_leftovers(self):
        """Ends every descendant of this process except the display and the bus."""
        keep = self.daemon_pids()
        keep |= {pid for daemon in keep for pid in procfs.descendants(daemon)}
        end_all([pid for pid in procfs.descendants(os.getpid()) if pid not in keep])

    def close(self):
        end_all(procfs.descendants(os.getpid()))
        for process in self._daemons:
            try:
                process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                pass
        shutil.rmtree(self.root, ignore_errors=True)


def end_all(pids, grace=2.0):
    """SIGTERM, then SIGKILL to what is left after grace seconds; reaps our children."""
    for number, wait in ((signal.SIGTERM, grace), (signal.SIGKILL, 5.0)):
        alive = [pid for pid in pids if procfs.alive(pid)]
        for pid in alive:
            try:
                os.kill(pid, number)
            except ProcessLookupError:
                pass
        deadline = time.monotonic() + wait
        while time.monotonic() < deadline and any(procfs.alive(pid) for pid in alive):
            reap()
            time.sleep(0.02)
    reap()


def reap():
    """Collects our ended children (the subreaper also inherits orphans)."""
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return
