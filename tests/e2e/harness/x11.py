"""The application's windows as the X server sees them, and input through it.

By default there is no window manager on the virtual display: a top-level window is a child
of the root window, focus is set directly, and the close button is the WM_DELETE_WINDOW
message that a window manager would send on a click. A test class with WINDOW_MANAGER = True
has Openbox on its display: then a window lies in the frame Openbox made for it, and the
requests below (maximize, resize) are carried out by Openbox as for a desktop's own tools."""

import os
import subprocess
import sys

from Xlib import X, Xatom, error, protocol

from virtual_session.screen import Screen


class Windows(Screen):
    def __init__(self):
        super().__init__(os.environ["DISPLAY"])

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
        return self.rectangle(window)

    def normal_hints(self, window):
        return window.get_wm_normal_hints()

    def transient_for(self, window):
        value = self.property_value(window, "WM_TRANSIENT_FOR", Xatom.WINDOW)
        return int(value[0]) if value is not None and len(value) else None

    def send_delete(self, window):
        """What a window manager does when the close button is clicked."""
        event = protocol.event.ClientMessage(
            window=window, client_type=self.atom("WM_PROTOCOLS"),
            data=(32, [self.atom("WM_DELETE_WINDOW"), X.CurrentTime, 0, 0, 0]))
        window.send_event(event, event_mask=X.NoEventMask)
        self.display.sync()

    def frame_extents(self, window):
        """(left, right, top, bottom) of the window manager's frame around the window, or None
        before the window manager has told them."""
        value = self.property_value(window, "_NET_FRAME_EXTENTS", Xatom.CARDINAL)
        return tuple(int(side) for side in value) if value is not None and len(value) == 4 else None

    def frame_rectangle(self, window):
        """(x, y, width, height) of the window with the window manager's frame, on the root
        window, or None before the frame is known."""
        extents = self.frame_extents(window)
        if extents is None:
            return None
        left, right, top, bottom = extents
        x, y, width, height = self.geometry(window)
        return (x - left, y - top, width + left + right, height + top + bottom)

    def work_area(self):
        """(x, y, width, height) of the current desktop's work area (_NET_WORKAREA), or None
        where the window manager does not tell it."""
        value = self.property_value(self.root, "_NET_WORKAREA", Xatom.CARDINAL)
        return tuple(int(part) for part in value[:4]) if value is not None and len(value) >= 4 else None

    def net_states(self, window):
        """The names in the window's _NET_WM_STATE."""
        value = self.property_value(window, "_NET_WM_STATE", Xatom.ATOM)
        return {self.display.get_atom_name(int(atom)) for atom in value} if value is not None else set()

    def maximized(self, window):
        return {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"} <= self.net_states(window)

    def _ask_window_manager(self, window, message, data):
        event = protocol.event.ClientMessage(window=window, client_type=self.atom(message),
                                             data=(32, (list(data) + [0] * 5)[:5]))
        self.root.send_event(event, event_mask=X.SubstructureRedirectMask | X.SubstructureNotifyMask)
        self.display.sync()

    def request_maximized(self, window, maximized=True):
        """What a desktop's maximize button or a tool such as wmctrl asks the window manager."""
        self._ask_window_manager(window, "_NET_WM_STATE",
                                 [1 if maximized else 0, self.atom("_NET_WM_STATE_MAXIMIZED_VERT"),
                                  self.atom("_NET_WM_STATE_MAXIMIZED_HORZ"), 2])

    def request_size(self, window, width, height):
        """What a pager or a tool such as wmctrl asks the window manager: the window (without
        its frame) resized to width by height, its top left corner kept."""
        north_west, width_given, height_given, from_a_tool = 1, 1 << 10, 1 << 11, 2 << 12
        self._ask_window_manager(window, "_NET_MOVERESIZE_WINDOW",
                                 [north_west | width_given | height_given | from_a_tool, 0, 0, width, height])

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
    with Screen() as screen:
        return screen.grab((x, y, 1, 1)).at(0, 0)


def screenshot(path):
    """The whole screen to a PNG file; a failure to take it is reported, not raised, since it
    is taken to explain another failure."""
    try:
        with Screen() as screen:
            screen.grab().save_png(path)
    except Exception as failure:  # noqa: BLE001 - the screen may be gone with the display
        print("no screenshot: %r" % failure, file=sys.stderr)
