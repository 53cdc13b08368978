"""Only the user who runs the server is answered: the owner of the connecting socket decides."""

import os
import socket
import tempfile
import unittest

from tallowby.connection_owner import connection_owner, is_own_user
from tallowby.tests.server_process import WAIT_SECONDS, ServerProcess, server_environment

NOBODY = 65534
HAS_PROC_TCP = os.path.exists("/proc/net/tcp")


def connected_pair():
    """(accepted, connecting) sockets over 127.0.0.1."""
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    client = socket.create_connection(listener.getsockname(), timeout=WAIT_SECONDS)
    accepted, _ = listener.accept()
    listener.close()
    return accepted, client


@unittest.skipUnless(HAS_PROC_TCP, "needs Linux's /proc/net/tcp")
class ConnectionOwnerTest(unittest.TestCase):
    def test_own_connection_is_the_own_user(self):
        accepted, client = connected_pair()
        with accepted, client:
            self.assertEqual(connection_owner(accepted), os.getuid())
            self.assertTrue(is_own_user(accepted))

    def test_an_owner_that_cannot_be_told_is_nobody_answered(self):
        accepted, client = connected_pair()
        with accepted, client, tempfile.TemporaryDirectory() as folder:
            empty = os.path.join(folder, "tcp")
            with open(empty, "w", encoding="ascii") as stream:
                stream.write("  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid\n")
            self.assertIsNone(connection_owner(accepted, empty))
            self.assertFalse(is_own_user(accepted, empty))
            self.assertFalse(is_own_user(accepted, os.path.join(folder, "missing")))


def request_as(uid, port, path):
    """What a GET of path answers to a process running as uid: the raw bytes of the answer
    (empty when the connection is closed unanswered)."""
    read, write = os.pipe()
    child = os.fork()
    if child == 0:
        try:
            os.close(read)
            os.setgroups([])
            os.setgid(uid)
            os.setuid(uid)
            with socket.create_connection(("127.0.0.1", port), timeout=WAIT_SECONDS) as connection:
                connection.sendall(("GET %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nConnection: close\r\n\r\n"
                                    % (path, port)).encode("ascii"))
                answer = b""
                while True:
                    try:
                        chunk = connection.recv(65536)
                    except ConnectionResetError:
                        break
                    if not chunk:
                        break
                    answer += chunk
            os.write(write, answer)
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


@unittest.skipUnless(HAS_PROC_TCP, "needs Linux's /proc/net/tcp")
@unittest.skipUnless(os.geteuid() == 0, "needs root to connect as another user")
class OtherUsersTest(unittest.TestCase):
    def test_another_user_gets_no_answer_and_the_owner_does(self):
        with tempfile.TemporaryDirectory() as folder:
            os.chmod(folder, 0o755)
            open(os.path.join(folder, "private.wav"), "wb").close()
            process = ServerProcess(server_environment(os.path.join(folder, "server.lock")))
            try:
                port = process.wait_for_announcement()[1]
                path = "/api/list?dir=" + folder
                self.assertEqual(request_as(NOBODY, port, path), b"", "another user learns nothing")
                own = request_as(os.getuid(), port, path)
                self.assertTrue(own.startswith(b"HTTP/1.0 200") or own.startswith(b"HTTP/1.1 200"), own)
                self.assertIn(b"private.wav", own)
            finally:
                process.close()


if __name__ == "__main__":
    unittest.main()
