"""A display that dies while the client is opening it, at the same moment every time: its
connections pass through to the test's Xvfb until the client's first InternAtom request,
and are closed instead of passing that on. Xlib's own opening of a connection interns no
atom; GDK's opening (in gtk_init) interns its atoms first thing once the connection is
open and its X11 display class has been made: so the loss falls inside gtk_init."""

import os
import select
import socket
import struct
import threading

INTERN_ATOM = 16


class CutDisplay:
    def __init__(self, target_display):
        self.target = "/tmp/.X11-unix/X%s" % target_display.lstrip(":").split(".")[0]
        self.listener, self.number = self._listen()
        self.cuts = 0
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    @property
    def name(self):
        return ":%d" % self.number

    @staticmethod
    def _listen():
        """A free display number, listened on in the abstract namespace (where libxcb looks
        first), so that no file is made under /tmp/.X11-unix."""
        for number in range(400, 1000):
            if os.path.exists("/tmp/.X11-unix/X%d" % number):
                continue
            listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            try:
                listener.bind("\0/tmp/.X11-unix/X%d" % number)
            except OSError:
                listener.close()
                continue
            listener.listen(8)
            return listener, number
        raise RuntimeError("no free display number")

    def close(self):
        self._stop.set()
        self.listener.close()
        self._thread.join(timeout=10)

    def _serve(self):
        while not self._stop.is_set():
            try:
                ready, _, _ = select.select([self.listener], [], [], 0.1)
                if ready:
                    client, _ = self.listener.accept()
                    threading.Thread(target=self._pass, args=(client,), daemon=True).start()
            except OSError:
                return

    def _pass(self, client):
        server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        server.connect(self.target)
        requests = _Requests()
        try:
            while True:
                ready, _, _ = select.select([client, server], [], [])
                if server in ready:
                    data = server.recv(65536)
                    if not data:
                        return
                    client.sendall(data)
                if client in ready:
                    data = client.recv(65536)
                    if not data:
                        return
                    before = requests.take(data)
                    server.sendall(data if before is None else data[:before])
                    if before is not None:
                        self.cuts += 1
                        return
        except OSError:
            return
        finally:
            client.close()
            server.close()


class _Requests:
    """The client's side of the X11 protocol, read far enough to find where each request
    begins: take() answers None, or how many of the bytes given come before an InternAtom."""

    def __init__(self):
        self.buffer = b""
        self.offset = 0  # of the buffer's start in the stream
        self.setup_done = False
        self.order = "<"

    def take(self, data):
        start = self.offset + len(self.buffer)
        self.buffer += data
        while True:
            if not self.setup_done:
                if len(self.buffer) < 12:
                    return None
                self.order = "<" if self.buffer[0:1] == b"l" else ">"
                name, key = struct.unpack(self.order + "HH", self.buffer[6:10])
                size = 12 + _padded(name) + _padded(key)
                if len(self.buffer) < size:
                    return None
                self.setup_done = True
                self._drop(size)
                continue
            if len(self.buffer) < 4:
                return None
            opcode = self.buffer[0]
            if opcode == INTERN_ATOM:
                return max(0, self.offset - start)
            length = struct.unpack(self.order + "H", self.buffer[2:4])[0] * 4
            if length == 0:  # BIG-REQUESTS: the length follows
                if len(self.buffer) < 8:
                    return None
                length = struct.unpack(self.order + "I", self.buffer[4:8])[0] * 4
            if len(self.buffer) < length:
                return None
            self._drop(length)

    def _drop(self, size):
        self.buffer = self.buffer[size:]
        self.offset += size


def _padded(size):
    return (size + 3) // 4 * 4
