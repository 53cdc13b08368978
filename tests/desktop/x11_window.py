"""The X11 side of the application's window: which window it is, its class, icon, place on
the screen, and its pixels."""

from Xlib import X, Xatom
from Xlib import display as xdisplay

import gi

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf, GLib  # noqa: E402


class Screen:
    """A connection to one X display."""

    def __init__(self, name):
        self.display = xdisplay.Display(name)
        self.root = self.display.screen().root
        self._pid_atom = self.display.intern_atom("_NET_WM_PID")
        self._icon_atom = self.display.intern_atom("_NET_WM_ICON")

    def close(self):
        self.display.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def viewable_window_of(self, pid):
        """The viewable top-level window that the process `pid` owns, or None."""
        for window in self.root.query_tree().children:
            try:
                owner = window.get_full_property(self._pid_atom, Xatom.CARDINAL)
                if not owner or owner.value[0] != pid:
                    continue
                if window.get_attributes().map_state == X.IsViewable:
                    return window
            except Exception:  # noqa: BLE001 - the window went away meanwhile
                continue
        return None

    def window_class(self, window):
        """(instance, class) of WM_CLASS."""
        return window.get_wm_class()

    def icon_sizes(self, window):
        """The (width, height, argb pixels) images of _NET_WM_ICON."""
        prop = window.get_full_property(self._icon_atom, Xatom.CARDINAL)
        images = []
        values = list(prop.value) if prop else []
        index = 0
        while index + 2 <= len(values):
            width, height = values[index], values[index + 1]
            pixels = values[index + 2:index + 2 + width * height]
            images.append((width, height, pixels))
            index += 2 + width * height
        return images

    def rectangle(self, window):
        """(x, y, width, height) of the window on the screen, in device pixels."""
        geometry = window.get_geometry()
        origin = window.translate_coords(self.root, 0, 0)
        return (-origin.x, -origin.y, geometry.width, geometry.height)

    def grab(self, rectangle):
        x, y, width, height = rectangle
        image = self.root.get_image(x, y, width, height, X.ZPixmap, 0xFFFFFFFF)
        return Pixels(width, height, image.data)


class Pixels:
    """Screen pixels as 32-bit BGRX rows."""

    def __init__(self, width, height, data):
        self.width = width
        self.height = height
        self._data = data
        self._stride = len(data) // height

    def at(self, x, y):
        offset = y * self._stride + x * 4
        blue, green, red = self._data[offset], self._data[offset + 1], self._data[offset + 2]
        return (red, green, blue)

    def save_png(self, path):
        rgb = bytearray()
        for y in range(self.height):
            row = self._data[y * self._stride:y * self._stride + self.width * 4]
            for x in range(0, len(row), 4):
                rgb += bytes((row[x + 2], row[x + 1], row[x]))
        pixbuf = GdkPixbuf.Pixbuf.new_from_bytes(GLib.Bytes.new(bytes(rgb)), GdkPixbuf.Colorspace.RGB,
                                                 False, 8, self.width, self.height, self.width * 3)
        pixbuf.savev(path, "png", [], [])


def luminance(colour):
    red, green, blue = colour
    return (0.2126 * red + 0.7152 * green + 0.0722 * blue) / 255.0
