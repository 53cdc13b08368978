"""A picture of part of the screen, as the X server hands it over."""

import os

import gi

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf, GLib  # noqa: E402


class Pixels:
    """Screen pixels as 32-bit BGRX rows (a ZPixmap image of a 24-bit screen)."""

    def __init__(self, width, height, data):
        self.width = width
        self.height = height
        self.data = data
        self._stride = len(data) // height

    def __eq__(self, other):
        return (isinstance(other, Pixels) and (self.width, self.height, self.data)
                == (other.width, other.height, other.data))

    def at(self, x, y):
        """The colour at (x, y) as (red, green, blue), 0 to 255 each."""
        offset = y * self._stride + x * 4
        blue, green, red = self.data[offset], self.data[offset + 1], self.data[offset + 2]
        return (red, green, blue)

    def rgb(self):
        """The pixels as packed RGB rows, three bytes a pixel."""
        packed = bytearray(self.width * self.height * 3)
        row_length = self.width * 3
        for y in range(self.height):
            row = self.data[y * self._stride:y * self._stride + self.width * 4]
            start = y * row_length
            for channel in range(3):
                packed[start + channel:start + row_length:3] = row[2 - channel::4]
        return bytes(packed)

    def save_png(self, path):
        """Writes the picture to path as a PNG file, making its folder if need be."""
        os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
        pixbuf = GdkPixbuf.Pixbuf.new_from_bytes(GLib.Bytes.new(self.rgb()), GdkPixbuf.Colorspace.RGB,
                                                 False, 8, self.width, self.height, self.width * 3)
        pixbuf.savev(path, "png", [], [])
