"""Files across the window's edge on a Wayland compositor (Weston, drawing into a window of
Xvfb and taking its input from there): a file dropped from another Wayland client reaches
the page with its path and position. The pointer is driven through XTEST on the X display,
which Weston passes on to its clients; the windows, which a Wayland client cannot place, are
found on the screen by their colours.

A drag out of the page is not tested here: the press on the page's row raises the
application's window over wherever Weston put the other client's window (Weston activates
and raises on a click), so the drag ends on the page itself."""

import json
import os
import subprocess
import threading
import unittest
import urllib.parse

from Xlib import X, display as xdisplay
from Xlib.ext import xtest

import desktop_session as session
from x11_window import Screen

PEER = os.path.join(session.SOURCE_DIR, "tests", "e2e", "harness", "dnd_peer.py")
PAGE = os.path.join(session.SOURCE_DIR, "tests", "e2e", "pages", "file-transfer.html")
SOURCE_COLOUR = (255, 0, 0)
ZONE_COLOUR = (0xcc, 0xdd, 0xee)  # the page's drop zone
# Weston's output is smaller than the X screen, so that the pointer can leave it and come
# back: Weston takes the X pointer's input only after it has entered its window.
SCREEN, OUTPUT = (1700, 1100), (1600, 1000)
OUTSIDE = (1650, 1050)


def file_uri(path):
    return "file://" + urllib.parse.quote(path)


def find_colour(pixels, colour, step=4):
    """The bounding box (x0, y0, x1, y1) of the pixels of `colour`, or None."""
    xs, ys = [], []
    for y in range(0, pixels.height, step):
        for x in range(0, pixels.width, step):
            if pixels.at(x, y) == colour:
                xs.append(x)
                ys.append(y)
    return (min(xs), min(ys), max(xs), max(ys)) if xs else None


def centre(box):
    return (box[0] + box[2]) // 2, (box[1] + box[3]) // 2


def point_clear_of(box, other):
    """A point well inside `box` that is not in `other` (the other client's window may lie
    over part of the page)."""
    x0, y0, x1, y1 = box
    for fx, fy in ((0.5, 0.5), (0.2, 0.2), (0.8, 0.2), (0.2, 0.8), (0.8, 0.8)):
        x, y = int(x0 + (x1 - x0) * fx), int(y0 + (y1 - y0) * fy)
        if not (other[0] - 8 <= x <= other[2] + 8 and other[1] - 40 <= y <= other[3] + 8):
            return x, y
    raise AssertionError("the page's drop zone %r is covered by %r" % (box, other))


class Peer:
    """harness/dnd_peer.py as a Wayland client; its reports are read as they come."""

    def __init__(self, env, role, colour, log_path, uris=None):
        command = ["/usr/bin/python3", PEER, role, "0", "0", "--colour", "%02x%02x%02x" % colour]
        if uris:
            command += ["--uris", *uris]
        self.log = open(log_path, "wb")
        self.process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=self.log)
        self.reports = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.reports.append(json.loads(line))

    def of(self, event):
        return [report for report in list(self.reports) if report.get("event") == event]

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait(timeout=30)
        self.log.close()


class Pointer:
    def __init__(self, name):
        self.display = xdisplay.Display(name)

    def close(self):
        self.display.close()

    def move(self, x, y):
        xtest.fake_input(self.display, X.MotionNotify, x=int(x), y=int(y))
        self.display.sync()

    def button(self, down):
        xtest.fake_input(self.display, X.ButtonPress if down else X.ButtonRelease, 1)
        self.display.sync()

    def nudge_until(self, point, condition, what, reenter=False):
        """Moves about `point` until `condition` holds, ending on it; with `reenter`, now and
        then from outside Weston's window."""
        turn = [0]

        def check():
            turn[0] += 1
            if reenter and turn[0] % 10 == 1:
                self.move(*OUTSIDE)
            self.move(point[0] + (1 if turn[0] % 2 else 0), point[1] + (0 if turn[0] % 2 else 1))
            self.move(*point)
            return condition()
        return session.wait_until(check, what, interval=0.1)

    def drag(self, start, end, pointed, started, over, what):
        self.nudge_until(start, pointed, "the pointer at the drag's start (%s)" % what, reenter=True)
        self.button(True)
        self.nudge_until((start[0] + 24, start[1]), started, "the drag to start (%s)" % what)
        for step in range(1, 13):
            self.move(start[0] + 24 + (end[0] - start[0] - 24) * step / 12, start[1] + (end[1] - start[1]) * step / 12)
        self.nudge_until(end, over, "the drag over its target (%s)" % what)
        self.button(False)


class FileTransferOnWayland(unittest.TestCase):

    def test_a_file_dropped_from_another_client_reaches_the_page(self):
        home = session.private_home(self, "wayland-file-transfer")
        sound = os.path.join(home, "雷声 1.wav")
        open(sound, "wb").close()
        plan = {"drags": []}
        page = os.path.join(home, "file-transfer.html")
        with open(PAGE, encoding="utf-8") as stream, open(page, "w", encoding="utf-8") as out:
            out.write(stream.read().replace("__PLAN__", json.dumps(plan)))
        fixture_log = os.path.join(home, "fixture.jsonl")
        env = session.isolated_environment(home)

        def page_events(kind):
            return [record["detail"] for record in session.read_json_lines(fixture_log)
                    if record.get("event") == "page-event" and record.get("type") == kind]

        with session.VirtualDisplay(*SCREEN) as display, \
                session.Weston(display.name, os.path.join(home, "weston.log"), *OUTPUT) as weston, \
                session.SessionBus(env) as bus, Screen(display.name) as screen:
            env.update(GDK_BACKEND="wayland", XDG_RUNTIME_DIR=weston.runtime_dir, WAYLAND_DISPLAY=weston.socket,
                       DBUS_SESSION_BUS_ADDRESS=bus.address, TALLOWBY_SOURCE=session.FIXTURE_SOURCE,
                       FIXTURE_LOG=fixture_log, FIXTURE_PAGE=page, WENDLOW_TEST_WARNING_SECONDS="600",
                       WENDLOW_TEST_DEADLINE_SECONDS="600")
            with session.AppRun(session.APP, env, home, os.path.join(home, "app.log")) as app:
                app.wait_for(lambda: page_events("layout"), "the page's layout")
                source = Peer(env, "source", SOURCE_COLOUR, os.path.join(home, "source.log"), uris=[file_uri(sound)])
                self.addCleanup(source.stop)
                pointer = Pointer(display.name)

                def place(colour, what):
                    return app.wait_for(lambda: find_colour(screen.grab((0, 0) + OUTPUT), colour),
                                        "%s on the screen" % what)
                source_box, zone = place(SOURCE_COLOUR, "the source"), place(ZONE_COLOUR, "the page's drop zone")
                screen.grab((0, 0) + OUTPUT).save_png(session.artifact_path("wayland-file-transfer.png"))

                overs = len(page_events("html-dragover"))
                pointer.drag(centre(source_box), point_clear_of(zone, source_box), lambda: source.of("pointer-in"),
                             lambda: source.of("begin"), lambda: len(page_events("html-dragover")) > overs,
                             "a file into the page")
                drop = app.wait_for(lambda: page_events("tallowby-drop"), "the page's tallowby-drop")[0]
                self.assertEqual(drop["paths"], [sound])
                html_drop = app.wait_for(lambda: page_events("html-drop"), "the page's own drop")[0]
                self.assertEqual((drop["x"], drop["y"]), (html_drop["x"], html_drop["y"]))
                pointer.close()

                self.assertEqual(app.quit_with_sigterm(), 0, app.output())


if __name__ == "__main__":
    unittest.main()
