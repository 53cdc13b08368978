"""The application's windows as the X server sees them, and input through it.

There is no window manager on the virtual display: a top-level window is a child of the
root window, focus is set directly, and the close button is the WM_DELETE_WINDOW message
that a window manager would send on a click."""

import os
import subprocess

from Xlib import X, Xatom, display as xdisplay, error, protocol


class Windows:
    def __init__(self):
        self.display = xdisplay.Display(os.environ["DISPLAY"])
        self.root = self.display.screen().root
        self._atoms = {}

    def close(self):
        self.display.close()

    def atom(self, name):
        if name not in self._atoms:
            self._atoms[name] = self.display.intern_atom(name)
        return self._atoms[name]

    def _property(self, window, name, kind):
        value = window.get_full_property(self.atom(name), kind)
        return value.value if value is not None else None

    def pid_of(self, window):
        value = self._property(window, "_NET_WM_PID", Xatom.CARDINAL)
        return int(value[0]) if value is not None and len(value) else None

    def title(self, window):
        value = self._property(window, "_NET_WM_NAME", self.atom("UTF8_STRING"))
        if value is None:
            return None
        return value.decode("utf-8") if isinstance(value, bytes) else value

    def toplevels(self, pid=None):
        """Mapped top-level windows (of the process pid, if given), bottom to top."""
        found = []
        for window in self.root.query_tree().children:
            try:
                if window.get_attributes().map_state != X.IsViewable:
                    continue
                if pid is not None and self.pid_of(window) != pid:
                    continue
            except Exception:  # the window went away meanwhile
                continue
            found.append(window)
        return found

    def find(self, pid, title):
        for window in self.toplevels(pid):
            try:
                if self.title(window) == title:
                    return window
            except error.BadWindow:  # the window went away meanwhile
                continue
        return None

    def geometry(self, window):
        """(x, y, width, height) of the window, x and y relative to the root window."""
        geometry = window.get_geometry()
        origin = window.translate_coords(self.root, 0, 0)
        return (-origin.x, -origin.y, geometry.width, geometry.height)

    def normal_hints(self, window):
        return window.get_wm_normal_hints()

    def transient_for(self, window):
        value = self._property(window, "WM_TRANSIENT_FOR", Xatom.WINDOW)
        return int(value[0]) if value is not None and len(value) else None

    def send_delete(self, window):
        """What a window manager does when the close button is clicked."""
        event = protocol.event.ClientMessage(
            window=window, client_type=self.atom("WM_PROTOCOLS"),
            data=(32, [self.atom("WM_DELETE_WINDOW"), X.CurrentTime, 0, 0, 0]))
        window.send_event(event, event_mask=X.NoEventMask)
        self.display.sync()

    def focus(self, window):
        window.set_input_focus(X.RevertToParent, X.CurrentTime)
        window.raise_window()
        self.display.sync()


def xdotool(*arguments):
    """Keys and pointer through XTEST, as a user's input."""
    subprocess.run(["xdotool", *[str(argument) for argument in arguments]], check=True, timeout=30,
                   stdin=subprocess.DEVNULL)


def key(*keys):
    xdotool("key", "--clearmodifiers", *keys)


def type_text(text):
    xdotool("type", "--delay", "15", "--", text)


def click_at(x, y, button=1):
    # No --sync: it waits for a motion event, and there is none when the pointer is already
    # there. XTEST delivers the motion before the click anyway.
    xdotool("mousemove", x, y, "click", str(button))


def pixel_at(x, y):
    """The colour on the screen at (x, y) as (red, green, blue), 0 to 255 each."""
    connection = xdisplay.Display()
    try:
        image = connection.screen().root.get_image(x, y, 1, 1, X.ZPixmap, 0xFFFFFFFF)
        blue, green, red = image.data[0], image.data[1], image.data[2]
        return red, green, blue
    finally:
        connection.close()


def screenshot(path):
    subprocess.run(["import", "-window", "root", path], timeout=60, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
