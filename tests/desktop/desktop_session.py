"""What the desktop tests share: a virtual display, a session bus, a headless Wayland
compositor, a run of the application, its server's event log, and the X11 facts of its window.
The display and the bus are scripts/virtual_session's, shared with the end-to-end tests, the
benchmark and the first run.

Every wait polls for a condition with a generous limit; none sleeps a fixed time.
Run with Debian's Python (/usr/bin/python3), which has gi and Xlib.
"""

import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))

from virtual_session import bus, children, display, waiting  # noqa: E402

APP = os.environ.get("WENDLOW_APP", "")
SOURCE_DIR = os.environ.get("WENDLOW_SOURCE_DIR", "")
BUILD_DIR = os.environ.get("WENDLOW_BUILD_DIR", "")
ARTIFACT_DIR = os.environ.get("WENDLOW_ARTIFACT_DIR", "")
APPLICATION_ID = "com.teskar.Wendlow"
FIXTURE_SOURCE = os.path.join(SOURCE_DIR, "tests", "fixtures", "server")
WAIT_LIMIT = 120.0

VirtualDisplay = display.VirtualDisplay
SessionBus = bus.SessionBus

# Variables of the caller's session that must not leak into a run.
SESSION_VARIABLES = ["DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS",
                     "AT_SPI_BUS_ADDRESS", "GDK_BACKEND", "GDK_SCALE", "GDK_DPI_SCALE", "GTK_THEME",
                     "TALLOWBY_SOURCE", "TALLOWBY_PYTHON", "TALLOWBY_EVENT_LOG", "FIXTURE_MODE",
                     "FIXTURE_LOG", "XDG_SESSION_TYPE"]


def private_home(testcase, name):
    """A fresh directory for one test's files, removed when the test ends."""
    home = tempfile.mkdtemp(prefix="wendlow-desktop-%s-" % name)
    testcase.addCleanup(shutil.rmtree, home, ignore_errors=True)
    return home


def wait_until(condition, what, limit=WAIT_LIMIT, interval=waiting.POLL_INTERVAL):
    """Polls `condition` until it returns a true value, which is returned; fails after `limit` s."""
    return waiting.wait_until(condition, what, limit, interval)


class Weston(children.Helper):
    """A Wayland compositor with a runtime directory of its own, drawing into a window of the
    X display `x_display` and taking its input from there. (Weston's headless backend has no
    seat, and GTK 3 meets a compositor without one with a critical at gtk_init.) Its clients
    see Wayland only."""

    def __init__(self, x_display, log_path, width=1600, height=1000):
        self.runtime_dir = tempfile.mkdtemp(prefix="wendlow-desktop-weston-")
        os.chmod(self.runtime_dir, 0o700)
        self.socket = "wayland-wendlow"
        self._x_display = x_display
        self._size = (width, height)
        self._log_path = log_path

    def start(self):
        env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime_dir, DISPLAY=self._x_display)
        env.pop("WAYLAND_DISPLAY", None)
        with open(self._log_path, "wb") as log:
            self.process = subprocess.Popen(
                ["weston", "--backend=x11-backend.so", "--use-pixman", "--socket=" + self.socket,
                 "--idle-time=0", "--width=%d" % self._size[0], "--height=%d" % self._size[1]],
                env=env, stdout=log, stderr=subprocess.STDOUT)
        socket_path = os.path.join(self.runtime_dir, self.socket)
        wait_until(lambda: os.path.exists(socket_path) or self.process.poll() is not None,
                   "the Weston socket", limit=60)
        if self.process.poll() is not None:
            raise AssertionError("weston ended at start: " + read_text(self._log_path))
        return self

    def stop(self, timeout=children.STOP_TIMEOUT):
        super().stop(timeout)
        shutil.rmtree(self.runtime_dir, ignore_errors=True)


def read_text(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as stream:
            return stream.read()
    except FileNotFoundError:
        return ""


def read_json_lines(path):
    records = []
    for line in read_text(path).splitlines():
        try:
            records.append(json.loads(line))
        except ValueError:
            pass  # a line still being written
    return records


def isolated_environment(home):
    """The caller's environment without its session, with private user directories under `home`."""
    env = {name: value for name, value in os.environ.items() if name not in SESSION_VARIABLES}
    for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"):
        path = os.path.join(home, name.lower())
        os.makedirs(path, mode=0o700, exist_ok=True)
        env[name] = path
    env["TALLOWBY_LOCK_PATH"] = os.path.join(home, "tallowby.lock")
    # A GTK or GLib critical is a bug.
    env["G_DEBUG"] = "fatal-criticals"
    return env


class AppRun:
    """One run of the application: started at enter, killed at exit if still running."""

    def __init__(self, executable, env, cwd, log_path):
        self.executable = executable
        self.env = env
        self.cwd = cwd
        self.log_path = log_path
        self.process = None

    def __enter__(self):
        with open(self.log_path, "wb") as log:
            self.process = subprocess.Popen([self.executable], env=self.env, cwd=self.cwd,
                                            stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
        return self

    def __exit__(self, *exc):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()

    @property
    def pid(self):
        return self.process.pid

    def output(self):
        return read_text(self.log_path)

    def wait_for(self, condition, what, limit=WAIT_LIMIT):
        """Like wait_until, but fails at once (with the application's output) when it ends."""
        def check():
            value = condition()
            if value:
                return value
            if self.process.poll() is not None:
                raise AssertionError("wendlow ended (status %s) while waiting for %s:\n%s"
                                     % (self.process.returncode, what, self.output()))
            return None
        try:
            return wait_until(check, what, limit)
        except AssertionError as failure:
            if self.process.poll() is None:
                raise AssertionError("%s\nwendlow's output:\n%s" % (failure, self.output())) from None
            raise

    def quit_with_sigterm(self, limit=WAIT_LIMIT):
        """SIGTERM goes through the same deferred stop as the menu; returns the exit status."""
        self.process.send_signal(signal.SIGTERM)
        return self.process.wait(timeout=limit)

    def wait_for_exit(self, limit=WAIT_LIMIT):
        return self.process.wait(timeout=limit)


def child_pids(pid):
    """The live processes whose parent is `pid`."""
    children = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as stream:
                stat = stream.read()
        except OSError:
            continue
        fields = stat[stat.rindex(")") + 2:].split()
        if fields[0] != "Z" and int(fields[1]) == pid:
            children.append(int(entry))
    return children


def command_line(pid):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as stream:
            return [part.decode("utf-8", "replace") for part in stream.read().split(b"\0") if part]
    except OSError:
        return []


def server_pids(pid):
    """The processes that run tallowby.server below the application `pid`: the server is the
    child of the application's guard (wendlow-guard), itself a child of the application, as
    WebKit's own processes are."""
    found = []
    for child in child_pids(pid):
        for candidate in [child] + child_pids(child):
            if "tallowby.server" in command_line(candidate):
                found.append(candidate)
    return found


def process_exists(pid):
    try:
        with open("/proc/%d/stat" % pid) as stream:
            stat = stream.read()
    except OSError:
        return False
    return stat[stat.rindex(")") + 2] != "Z"


def server_log_has_page_load(path):
    """The reference server's event log: the page's own report that it was loaded."""
    return next((event for event in read_json_lines(path) if event.get("type") == "page-load"), None)


def fixture_log_has(path, event_name):
    return next((event for event in read_json_lines(path) if event.get("event") == event_name), None)


def artifact_path(name):
    directory = ARTIFACT_DIR or tempfile.gettempdir()
    os.makedirs(directory, exist_ok=True)
    return os.path.join(directory, name)
