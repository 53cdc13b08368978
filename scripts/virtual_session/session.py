"""A whole private session: folders, display, bus and the environment that goes with them."""

import os
import shutil
import tempfile

from virtual_session.bus import SessionBus
from virtual_session.display import VirtualDisplay
from virtual_session.window_manager import WindowManager


class Session:
    """Private home, runtime and work folders under one temporary root, a virtual display
    and a session bus. open() starts the display (and its window manager) and the bus,
    close() ends them and removes the folders.

    prefix names the temporary root; logs is the folder for the display's and the bus's
    output (xvfb.log, dbus.log); variables are added to the environment, and the variables
    named in inherited are passed on from this process's environment where it has them;
    screen is the display's (width, height), by default that of VirtualDisplay;
    window_manager puts a window manager on the display (none by default)."""

    def __init__(self, prefix, logs, variables=None, inherited=(), screen=None, window_manager=False):
        self.logs = logs
        self.screen = screen
        self.with_window_manager = window_manager
        self.variables = dict(variables or {})
        self.inherited = tuple(inherited)
        self.root = tempfile.mkdtemp(prefix=prefix)
        self.home = self._folder("home")
        self.runtime = self._folder("run")
        self.work = self._folder("work")
        self.virtual_display = None
        self.window_manager = None
        self.bus = None

    def _folder(self, name):
        path = os.path.join(self.root, name)
        os.mkdir(path, 0o700)
        return path

    @property
    def display(self):
        """The DISPLAY of the session, None before open()."""
        return self.virtual_display.name if self.virtual_display is not None else None

    @property
    def bus_address(self):
        """The DBUS_SESSION_BUS_ADDRESS of the session, None before open()."""
        return self.bus.address if self.bus is not None else None

    def environment(self):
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
        }
        env.update(self.variables)
        for name in self.inherited:
            if name in os.environ:
                env[name] = os.environ[name]
        if self.display is not None:
            env["DISPLAY"] = self.display
        if self.bus_address is not None:
            env["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address
        return env

    def open(self):
        size = {"width": self.screen[0], "height": self.screen[1]} if self.screen else {}
        self.virtual_display = VirtualDisplay(log_path=os.path.join(self.logs, "xvfb.log"),
                                              env=self.environment(), **size).start()
        if self.with_window_manager:
            self.window_manager = WindowManager(self.display, os.path.join(self.logs, "openbox.log"),
                                                self.environment()).start()
        self.bus = SessionBus(self.environment(), os.path.join(self.logs, "dbus.log")).start()
        return self

    def helper_pids(self):
        """The display's, the window manager's and the bus's processes."""
        return {helper.process.pid for helper in (self.virtual_display, self.window_manager, self.bus)
                if helper is not None}

    def close(self, timeout=10.0):
        """Ends the bus and the display (what else the session started is the caller's to
        end first) and removes the folders."""
        for helper in (self.bus, self.window_manager, self.virtual_display):
            if helper is not None:
                helper.stop(timeout)
        shutil.rmtree(self.root, ignore_errors=True)
