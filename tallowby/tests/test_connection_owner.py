"""Only the user who runs the server is answered: the owner of the live connecting socket
decides, and a connection whose owner cannot be told is refused."""

import json
import os
import signal
import socket
import sys
import tempfile
import time
import unittest

from tallowby.connection_owner import (NetlinkUnavailable, SocketRecord, ask_sock_diag,
                                       connection_owner, is_own_user, read_proc_tables)
from tallowby.tests.server_process import WAIT_SECONDS, ServerProcess, server_environment

NOBODY = 65534
ON_LINUX = os.path.exists("/proc/net/tcp")
MAPPED_LOOPBACK = "::ffff:127.0.0.1"
MAPPED = b"\0" * 10 + b"\xff\xff"


def _netlink_refused(*_):
    raise NetlinkUnavailable("refused for the test")


# The two ways of asking: the kernel's sock_diag, and the /proc tables where netlink cannot
# be used.
LOOKUPS = [("sock_diag", {}), ("proc tables", {"ask": _netlink_refused})]


def has_ipv6():
    try:
        socket.socket(socket.AF_INET6, socket.SOCK_STREAM).close()
        return True
    except OSError:
        return False


def connected_pair(family=socket.AF_INET, host="127.0.0.1"):
    """(accepted, connecting) sockets, the connecting one of family connected to host; the
    listener is IPv4 on 127.0.0.1, as the server's."""
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    client = socket.socket(family, socket.SOCK_STREAM)
    client.settimeout(WAIT_SECONDS)
    client.connect((host, listener.getsockname()[1]))
    accepted, _ = listener.accept()
    listener.close()
    return accepted, client


def wait_for_end_of_stream(accepted):
    """Reads the accepted socket until the client's end of stream has arrived."""
    accepted.settimeout(WAIT_SECONDS)
    while accepted.recv(65536):
        pass


@unittest.skipUnless(ON_LINUX, "needs Linux")
class ConnectionOwnerTest(unittest.TestCase):
    def test_a_live_socket_of_the_user_is_the_user(self):
        cases = [("IPv4", socket.AF_INET, "127.0.0.1")]
        if has_ipv6():
            cases.append(("IPv4-mapped IPv6", socket.AF_INET6, MAPPED_LOOPBACK))
        for name, lookup in LOOKUPS:
            for case, family, host in cases:
                with self.subTest(lookup=name, client=case):
                    accepted, client = connected_pair(family, host)
                    with accepted, client:
                        self.assertEqual(connection_owner(accepted, **lookup), os.getuid())
                        self.assertTrue(is_own_user(accepted, **lookup))
                        # Half-closed after sending its request, it is still the user's socket.
                        client.shutdown(socket.SHUT_WR)
                        wait_for_end_of_stream(accepted)
                        self.assertTrue(is_own_user(accepted, **lookup))

    def test_a_client_that_closed_before_the_lookup_is_refused(self):
        # What is left of a closed socket is listed as owned by root, without a file: for a
        # server run by root, that must not pass for its own user.
        for name, lookup in LOOKUPS:
            with self.subTest(lookup=name):
                accepted, client = connected_pair()
                with accepted:
                    client.sendall(b"GET / HTTP/1.0\r\n\r\n")
                    client.close()
                    wait_for_end_of_stream(accepted)
                    self.assertIsNone(connection_owner(accepted, **lookup))
                    self.assertFalse(is_own_user(accepted, **lookup))

    def test_an_owner_that_cannot_be_found_is_nobody_answered(self):
        accepted, client = connected_pair()
        with accepted, client, tempfile.TemporaryDirectory() as folder:
            empty = os.path.join(folder, "tcp")
            with open(empty, "w", encoding="ascii") as stream:
                stream.write("  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid\n")
            cases = [
                ("sock_diag finds nothing", {"ask": lambda *_: None}),
                ("empty table", {"ask": _netlink_refused, "tables": [empty]}),
                ("no tables", {"ask": _netlink_refused, "tables": [os.path.join(folder, "missing")]}),
            ]
            for name, lookup in cases:
                with self.subTest(name):
                    self.assertIsNone(connection_owner(accepted, **lookup))
                    self.assertFalse(is_own_user(accepted, **lookup))

    def test_a_socket_of_another_user_is_refused(self):
        # The kernel's record of the real peer, with its owner changed: a socket of another
        # user cannot be made here without a second user (the server tests below use one).
        accepted, client = connected_pair()
        with accepted, client:
            def as_another_user(family, local, remote):
                record = ask_sock_diag(family, local, remote)
                record.uid = os.getuid() + 1
                return record

            self.assertEqual(connection_owner(accepted, ask=as_another_user), os.getuid() + 1)
            self.assertFalse(is_own_user(accepted, ask=as_another_user))

    def test_only_the_live_socket_with_exactly_the_addresses_tells_an_owner(self):
        local = (MAPPED + b"\x7f\0\0\x01", 40000)
        remote = (MAPPED + b"\x7f\0\0\x01", 8000)
        elsewhere = (MAPPED + b"\x7f\0\0\x02", 8000)
        cases = [
            ("established", SocketRecord(local, remote, 1, 1000, 77), 1000),
            ("half closed", SocketRecord(local, remote, 5, 1000, 77), 1000),
            ("orphan, no file", SocketRecord(local, remote, 5, 0, 0), None),
            ("time-wait", SocketRecord(local, remote, 6, 0, 0), None),
            ("listener", SocketRecord(local, (b"\0" * 16, 0), 10, 1000, 77), None),
            ("closed", SocketRecord(local, remote, 7, 1000, 77), None),
            ("other remote address", SocketRecord(local, elsewhere, 1, 1000, 77), None),
            ("other port", SocketRecord((local[0], 40001), remote, 1, 1000, 77), None),
        ]
        for name, record, owner in cases:
            with self.subTest(name):
                self.assertEqual(record.owner_of(local, remote), owner)

    def test_proc_tables_are_read_in_the_kernels_notation(self):
        # Kernel lines of a little-endian machine: 127.0.0.1:40000 to 127.0.0.1:8000, owner
        # 1000; the same over IPv6 through the mapped address; an orphan owned by root.
        lines = {
            "tcp": "   0: 0100007F:9C40 0100007F:1F40 01 00000000:00000000 00:00000000 00000000  1000        0 4242 1\n"
                   "   1: 0100007F:9C41 0100007F:1F40 05 00000000:00000000 00:00000000 00000000     0        0 0 3\n",
            "tcp6": "   0: 0000000000000000FFFF00000100007F:9C42 0000000000000000FFFF00000100007F:1F40 01 "
                    "00000000:00000000 00:00000000 00000000  1000        0 4343 1\n",
        }
        if sys.byteorder != "little":
            self.skipTest("the lines above are in little-endian notation")
        loopback = (MAPPED + b"\x7f\0\0\x01", 8000)
        with tempfile.TemporaryDirectory() as folder:
            tables = []
            for name, text in lines.items():
                tables.append(os.path.join(folder, name))
                with open(tables[-1], "w", encoding="ascii") as stream:
                    stream.write("  sl  local_address rem_address   st ...\n" + text)
            cases = [(40000, 1000), (40001, None), (40002, 1000), (40003, None)]
            for port, owner in cases:
                with self.subTest(port=port):
                    self.assertEqual(read_proc_tables((loopback[0], port), loopback, tables), owner)


def as_user(uid, action):
    """Runs action() in a child process with the given user and group ids; returns what it
    wrote to the pipe it is given."""
    read, write = os.pipe()
    child = os.fork()
    if child == 0:
        try:
            os.close(read)
            os.setgroups([])
            os.setgid(uid)
            os.setuid(uid)
            os.write(write, action())
        finally:
            os._exit(0)
    os.close(write)
    chunks = []
    while True:
        chunk = os.read(read, 65536)
        if not chunk:
            break
        chunks.append(chunk)
    os.close(read)
    os.waitpid(child, 0)
    return b"".join(chunks)


def http_request(port, method, path, body=b"", family=socket.AF_INET, host="127.0.0.1",
                 close_at_once=False):
    """The raw answer to one request (empty when the connection is closed unanswered); with
    close_at_once, the request is sent, the socket closed at once, and its port returned."""
    head = "%s %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nConnection: close\r\n" % (method, path, port)
    if body:
        head += "Content-Type: application/json\r\nContent-Length: %d\r\n" % len(body)
    with socket.socket(family, socket.SOCK_STREAM) as connection:
        connection.settimeout(WAIT_SECONDS)
        connection.connect((host, port))
        connection.sendall(head.encode("ascii") + b"\r\n" + body)
        if close_at_once:
            return str(connection.getsockname()[1]).encode("ascii")
        answer = b""
        while True:
            try:
                chunk = connection.recv(65536)
            except ConnectionResetError:
                break
            if not chunk:
                break
            answer += chunk
        return answer


def wait_until(condition, what):
    deadline = time.monotonic() + WAIT_SECONDS
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.005)


def remains_of_closed_socket(record):
    return record is not None and record.uid == 0 and record.inode == 0


def event_body(event_type):
    return json.dumps({"type": event_type, "detail": None}).encode("ascii")


def is_ok(answer):
    return answer.startswith(b"HTTP/1.0 2") or answer.startswith(b"HTTP/1.1 2")


@unittest.skipUnless(ON_LINUX, "needs Linux")
class ServerDoorTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)
        os.chmod(self.folder.name, 0o755)
        self.event_log = os.path.join(self.folder.name, "events.jsonl")
        self.process = ServerProcess(server_environment(
            os.path.join(self.folder.name, "server.lock"), TALLOWBY_EVENT_LOG=self.event_log))
        self.addCleanup(self.process.close)
        self.port = self.process.wait_for_announcement()[1]

    def logged_types(self):
        if not os.path.exists(self.event_log):
            return []
        with open(self.event_log, encoding="utf-8") as stream:
            return [json.loads(line)["type"] for line in stream]

    @unittest.skipUnless(has_ipv6(), "needs IPv6 sockets")
    def test_the_owner_is_served_through_the_ipv4_mapped_address(self):
        answer = http_request(self.port, "GET", "/", family=socket.AF_INET6, host=MAPPED_LOOPBACK)
        self.assertTrue(is_ok(answer), answer[:100])

    @unittest.skipUnless(os.geteuid() == 0, "needs root to connect as another user")
    def test_another_user_gets_no_answer_and_the_owner_does(self):
        open(os.path.join(self.folder.name, "private.wav"), "wb").close()
        path = "/api/list?dir=" + self.folder.name
        self.assertEqual(as_user(NOBODY, lambda: http_request(self.port, "GET", path)), b"",
                         "another user learns nothing")
        own = http_request(self.port, "GET", path)
        self.assertTrue(is_ok(own), own[:100])
        self.assertIn(b"private.wav", own)

    @unittest.skipUnless(os.geteuid() == 0, "needs root to connect as another user")
    def test_another_users_request_closed_before_the_lookup_is_not_served(self):
        # The server is held still while another user connects, sends a page event and
        # closes; when it goes on, the connecting socket is gone and its remains (a
        # time-wait entry once the end is acknowledged) are listed as root's, the server's
        # own user.
        os.kill(self.process.process.pid, signal.SIGSTOP)
        try:
            port = int(as_user(NOBODY, lambda: http_request(
                self.port, "POST", "/api/event", event_body("from-another-user"),
                close_at_once=True)))
            loopback = MAPPED + b"\x7f\0\0\x01"
            wait_until(lambda: remains_of_closed_socket(
                ask_sock_diag(socket.AF_INET, (loopback, port), (loopback, self.port))),
                "the closed socket to be listed without an owner")
        finally:
            os.kill(self.process.process.pid, signal.SIGCONT)
        # Answered only once logged, and accepted after the other user's connection.
        self.assertTrue(is_ok(http_request(self.port, "POST", "/api/event", event_body("own"))))
        self.assertEqual(self.logged_types(), ["own"])


if __name__ == "__main__":
    unittest.main()
