"""The tests' own drag source or drop target (dnd_peer.py) as a process, and the pointer
that drags between it and the application, driven through XTEST as a user's hand."""

import json
import os
import subprocess
import threading

from Xlib import X, display
from Xlib.ext import xtest

from harness.waiting import wait_until

PEER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "dnd_peer.py")


class Peer:
    """One dnd_peer.py; its reports are read as they come."""

    def __init__(self, session, artifacts, role, x, y, uris=None, text=None, netscape_url=None):
        self.x, self.y = x, y
        command = ["/usr/bin/python3", PEER, role, str(x), str(y)]
        if uris is not None:
            command += ["--uris", *uris]
        if text is not None:
            command += ["--text", text]
        if netscape_url is not None:
            command += ["--netscape-url", netscape_url]
        self.stderr = open(os.path.join(artifacts, "peer-%s-%d-%d.txt" % (role, x, y)), "wb")
        self.process = subprocess.Popen(command, env=session.base_environment(), stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=self.stderr)
        self.reports = []
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        self.xid = self.wait("ready")["xid"]

    def _read(self):
        for line in self.process.stdout:
            try:
                self.reports.append(json.loads(line))
            except ValueError:
                self.reports.append({"event": "unreadable", "line": line.decode("utf-8", "replace")})

    def of(self, event):
        return [report for report in list(self.reports) if report.get("event") == event]

    def wait(self, event, count=1, timeout=60):
        return wait_until(lambda: len(self.of(event)) >= count and self.of(event)[count - 1],
                          "the peer's report %r #%d" % (event, count), timeout, detail=lambda: repr(self.reports))

    def centre(self):
        return self.x + 80, self.y + 60

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait(timeout=30)
        self.stderr.close()


class Pointer:
    """The core pointer, moved and pressed through XTEST."""

    def __init__(self):
        self.display = display.Display(os.environ["DISPLAY"])

    def close(self):
        self.display.close()

    def move(self, x, y):
        xtest.fake_input(self.display, X.MotionNotify, x=int(x), y=int(y))
        self.display.sync()

    def press(self):
        xtest.fake_input(self.display, X.ButtonPress, 1)
        self.display.sync()

    def release(self):
        xtest.fake_input(self.display, X.ButtonRelease, 1)
        self.display.sync()

    def glide(self, start, end, steps=12):
        for step in range(1, steps + 1):
            self.move(start[0] + (end[0] - start[0]) * step / steps, start[1] + (end[1] - start[1]) * step / steps)

    def nudge_until(self, point, condition, what, timeout=60):
        """Moves about `point` until `condition` holds (a drag is seen there), ending on it."""
        offsets = [(1, 0), (0, 1), (-1, 0), (0, -1)]
        turn = [0]

        def check():
            dx, dy = offsets[turn[0] % len(offsets)]
            turn[0] += 1
            self.move(point[0] + dx, point[1] + dy)
            self.move(point[0], point[1])
            return condition()
        return wait_until(check, what, timeout, interval=0.1)
