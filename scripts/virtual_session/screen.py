"""The top-level windows of an X display, and pictures of it.

Without a window manager a top-level window is a child of the root window; with one, it
lies inside the frame the window manager made for it. What a window shows is what the root
window shows where it lies."""

from Xlib import X, Xatom
from Xlib import display as xdisplay

from virtual_session.pixels import Pixels


class Screen:
    """A connection to one X display (name None: $DISPLAY)."""

    def __init__(self, name=None):
        self.display = xdisplay.Display(name)
        self.root = self.display.screen().root
        self._atoms = {}

    def close(self):
        self.display.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def atom(self, name):
        if name not in self._atoms:
            self._atoms[name] = self.display.intern_atom(name)
        return self._atoms[name]

    def property_value(self, window, name, kind):
        """The value of the window's property name of type kind, or None if it has none."""
        value = window.get_full_property(self.atom(name), kind)
        return value.value if value is not None else None

    def pid_of(self, window):
        value = self.property_value(window, "_NET_WM_PID", Xatom.CARDINAL)
        return int(value[0]) if value is not None and len(value) else None

    def title(self, window):
        value = self.property_value(window, "_NET_WM_NAME", self.atom("UTF8_STRING"))
        if value is None:
            return None
        return value.decode("utf-8") if isinstance(value, bytes) else value

    def toplevels(self, pid=None):
        """Mapped top-level windows (of the process pid, if given), bottom to top."""
        found = []
        for child in self.root.query_tree().children:
            try:
                window = self.client_in(child)
                if window is None or window.get_attributes().map_state != X.IsViewable:
                    continue
                if pid is not None and self.pid_of(window) != pid:
                    continue
            except Exception:  # the window went away meanwhile
                continue
            found.append(window)
        return found

    def client_in(self, window, depth=3):
        """The application's window that `window`, a child of the root window, is or frames:
        the window itself where it is an application's (it names its process, or a window
        manager has given it WM_STATE), else the first such window inside it."""
        if self.pid_of(window) is not None or window.get_full_property(self.atom("WM_STATE"), X.AnyPropertyType):
            return window
        if depth == 0:
            return None
        for child in window.query_tree().children:
            client = self.client_in(child, depth - 1)
            if client is not None:
                return client
        return None

    def viewable_window_of(self, pid):
        """The lowest mapped top-level window of the process pid, or None."""
        return next(iter(self.toplevels(pid)), None)

    def rectangle(self, window):
        """(x, y, width, height) of the window, x and y relative to the root window."""
        geometry = window.get_geometry()
        origin = window.translate_coords(self.root, 0, 0)
        return (-origin.x, -origin.y, geometry.width, geometry.height)

    def grab(self, rectangle=None):
        """The pixels of the screen in rectangle (x, y, width, height), or of all of it."""
        if rectangle is None:
            geometry = self.root.get_geometry()
            rectangle = (0, 0, geometry.width, geometry.height)
        x, y, width, height = rectangle
        image = self.root.get_image(x, y, width, height, X.ZPixmap, 0xFFFFFFFF)
        return Pixels(width, height, image.data)
