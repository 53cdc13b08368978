"""The X11 side of the application's window: which window it is, its class, icon, place on
the screen, and its pixels (scripts/virtual_session's Screen, with what only the desktop
tests ask of a window)."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))

from Xlib import Xatom  # noqa: E402

from virtual_session import screen  # noqa: E402


class Screen(screen.Screen):
    """A connection to one X display."""

    def window_class(self, window):
        """(instance, class) of WM_CLASS."""
        return window.get_wm_class()

    def icon_sizes(self, window):
        """The (width, height, argb pixels) images of _NET_WM_ICON."""
        values = list(self.property_value(window, "_NET_WM_ICON", Xatom.CARDINAL) or [])
        images = []
        index = 0
        while index + 2 <= len(values):
            width, height = values[index], values[index + 1]
            pixels = values[index + 2:index + 2 + width * height]
            images.append((width, height, pixels))
            index += 2 + width * height
        return images


def luminance(colour):
    red, green, blue = colour
    return (0.2126 * red + 0.7152 * green + 0.0722 * blue) / 255.0
