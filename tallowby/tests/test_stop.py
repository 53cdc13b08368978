"""The stop: the server ends within milliseconds of SIGTERM, and an answer under way is
finished first."""

import http.client
import os
import signal
import socket
import tempfile
import threading
import time
import unittest

from tallowby.tests.server_process import WAIT_SECONDS, ServerProcess, server_environment

STOP_BOUND_SECONDS = 0.050
TRIES = 3


def wait_until(condition, what):
    deadline = time.monotonic() + WAIT_SECONDS
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.002)


def refuses_connections(port):
    try:
        socket.create_connection(("127.0.0.1", port), timeout=WAIT_SECONDS).close()
    except ConnectionRefusedError:
        return True
    except ConnectionResetError:
        pass  # accepted by the kernel just as the listener closed; the next try tells
    return False


def holds_open(pid, path):
    """True when process pid has path open."""
    folder = "/proc/%d/fd" % pid
    try:
        names = os.listdir(folder)
    except FileNotFoundError:
        return False
    for name in names:
        try:
            if os.readlink(os.path.join(folder, name)) == path:
                return True
        except OSError:
            continue
    return False


class StopTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)

    def start(self, **values):
        server = ServerProcess(server_environment(os.path.join(self.folder.name, "server.lock"),
                                                  **values))
        self.addCleanup(server.close)
        return server, server.wait_for_announcement()[1]

    def request(self, port, method, path, body=None, headers=None):
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=WAIT_SECONDS)
        try:
            connection.request(method, path, body=body, headers=headers or {})
            response = connection.getresponse()
            return response.status, response.read()
        finally:
            connection.close()

    def seconds_from_sigterm_to_end(self):
        server, port = self.start()
        # Ready and idle: the page has been answered, nothing else is open.
        self.assertEqual(self.request(port, "GET", "/")[0], 200)
        watchdog = threading.Timer(WAIT_SECONDS, server.process.kill)
        watchdog.start()
        try:
            started = time.monotonic()
            server.process.send_signal(signal.SIGTERM)
            status = server.process.wait()  # waitpid without polling
            elapsed = time.monotonic() - started
        finally:
            watchdog.cancel()
        self.assertEqual(status, 0)
        server.close()
        return elapsed

    def test_sigterm_ends_the_idle_server_within_50_ms(self):
        # The best of a few tries, so that a busy machine's scheduling delay does not count.
        best = None
        for _ in range(TRIES):
            elapsed = self.seconds_from_sigterm_to_end()
            best = elapsed if best is None else min(best, elapsed)
            if best < STOP_BOUND_SECONDS:
                break
        self.assertLess(best, STOP_BOUND_SECONDS, "ended %.1f ms after SIGTERM" % (best * 1000))

    def start_with_an_answer_under_way(self):
        """A server whose answer to a page event hangs on writing the event log, a full FIFO:
        (server, port, FIFO descriptor, the client's result holder, the client's thread)."""
        fifo = os.path.join(self.folder.name, "events.fifo")
        os.mkfifo(fifo)
        # Open for reading and writing: the server's open() finds a reader, and its write
        # blocks because the pipe has been filled.
        events = os.open(fifo, os.O_RDWR | os.O_NONBLOCK)
        self.addCleanup(os.close, events)
        try:
            while True:
                os.write(events, b"\0" * 4096)
        except BlockingIOError:
            pass
        server, port = self.start(TALLOWBY_EVENT_LOG=fifo)
        result = {}

        def post():
            try:
                result["answer"] = self.request(
                    port, "POST", "/api/event", body=b'{"type": "under-way"}',
                    headers={"Content-Type": "application/json"})
            except (OSError, http.client.HTTPException) as error:
                result["error"] = error

        client = threading.Thread(target=post, daemon=True)
        client.start()
        wait_until(lambda: holds_open(server.process.pid, fifo), "the server to open the event log")
        return server, port, events, result, client

    def drain(self, descriptor):
        data = b""
        try:
            while True:
                chunk = os.read(descriptor, 65536)
                if not chunk:
                    break
                data += chunk
        except BlockingIOError:
            pass
        return data

    def test_an_answer_under_way_is_finished_before_the_end(self):
        server, port, events, result, client = self.start_with_an_answer_under_way()
        server.process.send_signal(signal.SIGTERM)
        wait_until(lambda: refuses_connections(port), "the server to stop listening")
        self.assertIsNone(server.process.poll(), "ended with an answer under way")
        written = self.drain(events)
        client.join(WAIT_SECONDS)
        self.assertEqual(result.get("answer"), (204, b""), result)
        self.assertEqual(server.wait(), 0)
        written += self.drain(events)
        self.assertIn(b'"under-way"', written)

    def test_a_second_stop_signal_does_not_wait_for_answers(self):
        server, port, _, result, client = self.start_with_an_answer_under_way()
        server.process.send_signal(signal.SIGTERM)
        wait_until(lambda: refuses_connections(port), "the server to stop listening")
        server.process.send_signal(signal.SIGINT)
        self.assertEqual(server.wait(), 0)
        client.join(WAIT_SECONDS)
        self.assertNotIn("answer", result)

    def test_a_sound_being_played_does_not_hold_the_stop(self):
        # A player reads a sound as it plays it: a long one is read for as long as it lasts.
        library = os.path.join(self.folder.name, "library")
        os.mkdir(library)
        sound = os.path.join(library, "long.wav")
        with open(sound, "wb") as stream:
            stream.truncate(256 * 1024 * 1024)
        server, port = self.start()
        origin = {"Content-Type": "application/json", "Origin": "http://127.0.0.1:%d" % port}
        body = ('{"dir": "%s"}' % library).encode("utf-8")
        self.assertEqual(self.request(port, "POST", "/api/library", body=body, headers=origin)[0], 200)
        player = http.client.HTTPConnection("127.0.0.1", port, timeout=WAIT_SECONDS)
        self.addCleanup(player.close)
        player.request("GET", "/api/audio?path=" + sound.replace("/", "%2F"))
        response = player.getresponse()  # the headers, and nothing more is read
        self.assertEqual(response.status, 200)
        server.process.send_signal(signal.SIGTERM)
        self.assertEqual(server.process.wait(timeout=WAIT_SECONDS), 0)


if __name__ == "__main__":
    unittest.main()
