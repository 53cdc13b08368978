"""One isolated desktop session per test: a private home and runtime directory, a virtual
X display (Xvfb) and a session bus (dbus-daemon) on which the accessibility bus is
started on demand."""

import os
import select
import shutil
import signal
import subprocess
import tempfile

from harness import processes

START_TIMEOUT = 30.0
# Set by the runner for each test process and inherited by everything the test starts, so
# that whatever a killed test left behind can be found and ended.
SESSION_MARKER = "WENDLOW_E2E_SESSION"
SCREEN = "1600x1000x24"


def _read_line_from(fd, timeout, what):
    """Reads up to a line feed from fd, waiting at most timeout seconds in all."""
    data = b""
    while not data.endswith(b"\n"):
        ready, _, _ = select.select([fd], [], [], timeout)
        if not ready:
            raise RuntimeError("%s did not report within %.0f s" % (what, timeout))
        chunk = os.read(fd, 4096)
        if not chunk:
            raise RuntimeError("%s ended before reporting" % what)
        data += chunk
    return data.decode().strip()


class Session:
    """Created by the runner before a test and closed after it, whatever happened."""

    def __init__(self, artifacts):
        self.artifacts = artifacts
        self.root = tempfile.mkdtemp(prefix="wendlow-e2e-")
        self.home = self._folder("home")
        self.runtime = self._folder("run")
        self.work = self._folder("work")
        self.xvfb = None
        self.dbus = None
        self.display = None
        self.bus_address = None

    def _folder(self, name):
        path = os.path.join(self.root, name)
        os.mkdir(path, 0o700)
        return path

    def base_environment(self):
        """What every process of the session sees: the private folders, display and bus,
        and nothing of the caller's desktop."""
        env = {
            "PATH": os.environ.get("PATH", "/usr/local/bin:/usr/bin:/bin"),
            "HOME": self.home,
            "XDG_RUNTIME_DIR": self.runtime,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "TMPDIR": self.work,
            "LANG": "C.UTF-8",
            "GDK_BACKEND": "x11",
            "NO_AT_BRIDGE": "0",
        }
        # The caller's choice of fatal criticals (./test.sh makes them fatal) and the mark.
        for name in ("G_DEBUG", SESSION_MARKER):
            if name in os.environ:
                env[name] = os.environ[name]
        if self.display is not None:
            env["DISPLAY"] = self.display
        if self.bus_address is not None:
            env["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address
        return env

    def open(self):
        self._start_xvfb()
        self._start_dbus()
        # This process talks to the same display and bus (Atspi finds the accessibility
        # bus through the session bus), so set them before anything connects.
        for name in ("AT_SPI_BUS_ADDRESS", "GTK_A11Y", "WAYLAND_DISPLAY"):
            os.environ.pop(name, None)
        os.environ.update(self.base_environment())
        return self

    def _start_xvfb(self):
        read_end, write_end = os.pipe()
        log = open(os.path.join(self.artifacts, "xvfb.log"), "wb")
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", SCREEN, "-nolisten", "tcp", "-noreset"],
            pass_fds=[write_end], stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
            env=self.base_environment())
        os.close(write_end)
        log.close()
        try:
            number = _read_line_from(read_end, START_TIMEOUT, "Xvfb")
        finally:
            os.close(read_end)
        self.display = ":" + number

    def _start_dbus(self):
        read_end, write_end = os.pipe()
        log = open(os.path.join(self.artifacts, "dbus.log"), "wb")
        self.dbus = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=%d" % write_end],
            pass_fds=[write_end], stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
            env=self.base_environment())
        os.close(write_end)
        log.close()
        try:
            self.bus_address = _read_line_from(read_end, START_TIMEOUT, "dbus-daemon")
        finally:
            os.close(read_end)

    def close(self):
        """Ends everything this test started (the application, its server, WebKit's helpers,
        the buses and the display): every descendant of this process."""
        leftovers = [process for process in processes.descendants(os.getpid())]
        processes.kill([process.pid for process in leftovers], signal.SIGKILL)
        for child in (self.dbus, self.xvfb):
            if child is not None:
                try:
                    child.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    pass
        processes.reap_orphans()
        shutil.rmtree(self.root, ignore_errors=True)
