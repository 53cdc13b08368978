"""Another application on the display, for drags across the shell's edge: a GTK 3 drag
source or drop target in a process of its own. Run with Debian's /usr/bin/python3:

    dnd_peer.py source X Y --uris URI...     offers the URIs as text/uri-list (and the first
                                             as text/plain, as a browser offers a link)
    dnd_peer.py source X Y --text TEXT       offers text only
    dnd_peer.py source X Y --netscape-url URL  offers the link as _NETSCAPE_URL only, as an
                                             old browser does
    dnd_peer.py target X Y                   takes text/uri-list
    --colour RRGGBB                          paints the window so (on Wayland, where a
                                             client cannot place its window, the tests find
                                             it on the screen by its colour)

Its window (160 x 120) stands at X, Y of the screen. It reports on standard output, one JSON
object a line: {"event": "ready", "xid": ...} once shown, "pointer-in" when the pointer
enters it; a source "begin" when its drag
starts, "over" with the X window the drag is over (0 for none) and the action that window
last answered with (0 while it refuses) whenever either changes, and
"end" when it is over, with "dropped" (taken by a target) and GTK's "failure" result (null
when it did not fail); a target "motion" the first time a drag moves
over it (with the drag's "targets"), and "received" with the "uris" of a drop."""

import argparse
import json
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import Gdk, GdkX11, GLib, Gtk  # noqa: E402 - GdkX11 for get_xid

WIDTH, HEIGHT = 160, 120
URIS, TEXT, NETSCAPE_URL = 1, 2, 3


def xid_of(window):
    """The X window of a GDK window; on Wayland, which has no X ids, 1 for any window."""
    return window.get_xid() if isinstance(window, GdkX11.X11Window) else 1


def say(**fields):
    print(json.dumps(fields, ensure_ascii=False), flush=True)


class Peer:
    def __init__(self, options):
        self.options = options
        self.window = Gtk.Window(title="dnd-peer-" + options.role)
        self.window.set_default_size(WIDTH, HEIGHT)
        self.window.move(options.x, options.y)
        self.box = Gtk.EventBox()
        self.box.add(Gtk.Label(label=options.role))
        self.window.add(self.box)
        self.box.add_events(Gdk.EventMask.ENTER_NOTIFY_MASK)
        self.box.connect("enter-notify-event", self.entered)
        self.window.connect("destroy", Gtk.main_quit)
        self.window.connect("map-event", self.mapped)
        self.seen_motion = False
        self.context = None
        self.over = None
        if options.role == "source":
            self.make_source()
        else:
            self.make_target()
        if options.colour:
            style = Gtk.CssProvider()
            style.load_from_data(("window { background: #%s; }" % options.colour).encode())
            Gtk.StyleContext.add_provider_for_screen(Gdk.Screen.get_default(), style,
                                                     Gtk.STYLE_PROVIDER_PRIORITY_USER)
        self.window.show_all()

    def mapped(self, *_):
        say(event="ready", xid=xid_of(self.window.get_window()))
        return False

    def entered(self, *_):
        say(event="pointer-in")
        return False

    # --- source ----------------------------------------------------------------------

    def make_source(self):
        targets = Gtk.TargetList.new([])
        if self.options.uris:
            targets.add(Gdk.Atom.intern("text/uri-list", False), 0, URIS)
            targets.add(Gdk.Atom.intern("text/plain;charset=utf-8", False), 0, TEXT)
        elif self.options.netscape_url:
            targets.add(Gdk.Atom.intern("_NETSCAPE_URL", False), 0, NETSCAPE_URL)
        else:
            targets.add_text_targets(TEXT)
        self.box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
        self.box.drag_source_set_target_list(targets)
        self.box.connect("drag-begin", self.begin)
        self.box.connect("drag-data-get", self.data_get)
        self.box.connect("drag-failed", self.failed)
        self.box.connect("drag-end", self.end)
        self.failure = None

    def begin(self, _widget, context):
        self.context = context
        say(event="begin")
        GLib.timeout_add(20, self.watch)

    def watch(self):
        if self.context is None:
            return False
        window = self.context.get_dest_window()
        xid = xid_of(window) if window is not None else 0
        over = (xid, int(self.context.get_selected_action()))
        if over != self.over:
            self.over = over
            say(event="over", xid=over[0], action=over[1])
        return True

    def data_get(self, _widget, _context, data, info, _time):
        if info == URIS:
            data.set_uris(self.options.uris)
        elif info == NETSCAPE_URL:
            link = (self.options.netscape_url + "\nlink").encode("utf-8")
            data.set(Gdk.Atom.intern("_NETSCAPE_URL", False), 8, link)
        else:
            data.set_text(self.options.text if self.options.text is not None else self.options.uris[0], -1)

    def failed(self, _widget, _context, result):
        self.failure = int(result)
        return False

    def end(self, _widget, context):
        self.context = None
        dropped = self.failure is None and bool(Gdk.drag_drop_succeeded(context))
        say(event="end", dropped=dropped, failure=self.failure)
        self.failure = None

    # --- target ----------------------------------------------------------------------

    def make_target(self):
        self.box.drag_dest_set(Gtk.DestDefaults.ALL, [], Gdk.DragAction.COPY)
        self.box.drag_dest_add_uri_targets()
        self.box.connect("drag-motion", self.motion)
        self.box.connect("drag-data-received", self.received)

    def motion(self, _widget, context, _x, _y, _time):
        if not self.seen_motion:
            self.seen_motion = True
            say(event="motion", targets=[target.name() for target in context.list_targets()],
                actions=int(context.get_actions()))
        return False

    def received(self, _widget, _context, _x, _y, data, _info, _time):
        self.seen_motion = False
        say(event="received", uris=list(data.get_uris() or []))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("role", choices=["source", "target"])
    parser.add_argument("x", type=int)
    parser.add_argument("y", type=int)
    parser.add_argument("--uris", nargs="+")
    parser.add_argument("--text")
    parser.add_argument("--netscape-url")
    parser.add_argument("--colour")
    options = parser.parse_args()
    Peer(options)
    Gtk.main()
    return 0


if __name__ == "__main__":
    sys.exit(main())
