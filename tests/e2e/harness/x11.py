"""The application's windows as the X server sees them, and input through it.

There is no window manager on the virtual display: a top-level window is a child of the
root window, focus is set directly, and the close button is the WM_DELETE_WINDOW message
that a window manager would send on a click."""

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
