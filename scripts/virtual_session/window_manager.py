"""A window manager on the virtual display: Openbox, which frames every window with a title
bar and borders, tells the frame's size (_NET_FRAME_EXTENTS) and the work area
(_NET_WORKAREA), and carries out the EWMH requests (maximize, resize) a desktop's own tools
send."""

import os
import subprocess

from Xlib import Xatom
from Xlib import display as xdisplay
from Xlib import error as xerror

from virtual_session import children
from virtual_session.waiting import wait_until

CONFIG = os.path.join(os.path.dirname(os.path.abspath(__file__)), "openbox-rc.xml")


class WindowManager(children.Helper):
    """Openbox on the display `display_name`, with the configuration beside this file; start()
    returns once it manages the screen (the root window names it through
    _NET_SUPPORTING_WM_CHECK)."""

    def __init__(self, display_name, log_path=None, env=None):
        self.display_name = display_name
        self.log_path = log_path
        self.env = dict(env or {}, DISPLAY=display_name)

    def start(self):
        output = open(self.log_path, "wb") if self.log_path else None
        try:
            self.process = subprocess.Popen(["openbox", "--sm-disable", "--config-file", CONFIG],
                                            stdin=subprocess.DEVNULL, stdout=output or subprocess.DEVNULL,
                                            stderr=subprocess.STDOUT, env=self.env)
        finally:
            if output:
                output.close()
        connection = xdisplay.Display(self.display_name)
        try:
            wait_until(lambda: self.process.poll() is not None or self._managing(connection),
                       "Openbox to manage the screen", children.START_TIMEOUT)
        finally:
            connection.close()
        if self.process.poll() is not None:
            raise children.StartFailed("openbox ended with status %d before managing the screen"
                                       % self.process.returncode)
        return self

    @staticmethod
    def _managing(connection):
        root = connection.screen().root
        check = root.get_full_property(connection.intern_atom("_NET_SUPPORTING_WM_CHECK"), Xatom.WINDOW)
        if check is None or not len(check.value):
            return False
        try:
            name = connection.create_resource_object("window", int(check.value[0])).get_full_property(
                connection.intern_atom("_NET_WM_NAME"), connection.intern_atom("UTF8_STRING"))
        except xerror.BadWindow:
            return False
        value = name.value if name is not None else b""
        return (value.encode() if isinstance(value, str) else bytes(value)) == b"Openbox"
