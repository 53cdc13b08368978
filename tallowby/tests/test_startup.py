"""Start, announcement, single instance and stop of the server process."""

import os
import signal
import socket
import tempfile
import unittest

from tallowby.tests.server_process import COMMAND, ServerProcess, server_environment

OTHER_INSTANCE_LINE = "另一个新版 TESKAR DUDIV 正在运行。请先退出其他窗口后再试。\n".encode("utf-8")


class StartupTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)
        self.lock_path = os.path.join(self.folder.name, "server.lock")

    def start(self, command=None, **values):
        server = ServerProcess(server_environment(self.lock_path, **values), command)
        self.addCleanup(server.close)
        return server

    def assert_listening(self, port):
        with socket.create_connection(("127.0.0.1", port), timeout=30):
            pass

    def test_announcement_is_the_exact_utf8_line_whatever_the_locale(self):
        environments = [
            {},
            {"PYTHONIOENCODING": None, "LC_ALL": "C", "LANG": "C"},
            {"PYTHONIOENCODING": "ascii"},
        ]
        for values in environments:
            with self.subTest(values=values):
                server = self.start(**values)
                line, port = server.wait_for_announcement()
                self.assertEqual(line, ("Tallowby已启动：http://127.0.0.1:%d/\n" % port).encode("utf-8"))
                self.assertGreater(port, 0)
                self.assert_listening(port)
                server.close()

    def test_announcement_is_the_first_line(self):
        server = self.start()
        first = server.next_line()
        self.assertTrue(first.startswith("Tallowby已启动：http://127.0.0.1:".encode("utf-8")), first)

    def test_given_port_is_used(self):
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]
        server = self.start(command=COMMAND[:-1] + [str(port)])
        self.assertEqual(server.wait_for_announcement()[1], port)
        self.assert_listening(port)

    def test_busy_port_ends_with_an_error(self):
        with socket.socket() as taken:
            taken.bind(("127.0.0.1", 0))
            taken.listen()
            server = self.start(command=COMMAND[:-1] + [str(taken.getsockname()[1])])
            output = server.rest_of_output()
            self.assertNotEqual(server.wait(), 0)
        self.assertNotIn("Tallowby已启动".encode("utf-8"), output)

    def test_second_copy_reports_the_other_instance_until_the_first_has_ended(self):
        for end_signal in (signal.SIGTERM, signal.SIGKILL):
            with self.subTest(end_signal=end_signal):
                first = self.start()
                first.wait_for_announcement()

                second = self.start()
                self.assertEqual(second.rest_of_output(), OTHER_INSTANCE_LINE)
                self.assertNotEqual(second.wait(), 0)

                first.process.send_signal(end_signal)
                first.wait()
                third = self.start()
                third.wait_for_announcement()
                third.close()

    def test_runtime_directory_holds_the_default_lock(self):
        runtime = os.path.join(self.folder.name, "runtime")
        os.mkdir(runtime, 0o700)
        first = self.start(TALLOWBY_LOCK_PATH=None, XDG_RUNTIME_DIR=runtime)
        first.wait_for_announcement()
        self.assertTrue(os.path.exists(os.path.join(runtime, "tallowby-server.lock")))
        second = self.start(TALLOWBY_LOCK_PATH=None, XDG_RUNTIME_DIR=runtime)
        self.assertIn(OTHER_INSTANCE_LINE, second.rest_of_output())
        self.assertNotEqual(second.wait(), 0)

    def test_without_a_runtime_directory_the_lock_is_in_the_users_state_folder(self):
        # Another user has taken the name the temp dir would have given the lock's folder.
        temp = os.path.join(self.folder.name, "tmp")
        os.mkdir(temp, 0o1777)
        with open(os.path.join(temp, "tallowby-%d" % os.getuid()), "w") as squat:
            squat.write("not yours\n")
        home = os.path.join(self.folder.name, "home")
        os.mkdir(home, 0o700)
        values = dict(TALLOWBY_LOCK_PATH=None, XDG_RUNTIME_DIR=None, XDG_STATE_HOME=None, XDG_CACHE_HOME=None,
                      TMPDIR=temp, HOME=home)
        first = self.start(**values)
        first.wait_for_announcement()
        lock_folder = os.path.join(home, ".local", "state", "tallowby")
        self.assertTrue(os.path.exists(os.path.join(lock_folder, "tallowby-server.lock")))
        self.assertEqual(os.stat(lock_folder).st_mode & 0o777, 0o700)
        second = self.start(**values)
        self.assertIn(OTHER_INSTANCE_LINE, second.rest_of_output())
        self.assertNotEqual(second.wait(), 0)

    def test_stop_signals_end_the_server_with_status_zero(self):
        for stop_signal in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(stop_signal=stop_signal):
                server = self.start()
                _, port = server.wait_for_announcement()
                self.assert_listening(port)
                server.process.send_signal(stop_signal)
                self.assertEqual(server.wait(), 0)
                self.assertEqual(server.rest_of_output(), b"")
                with self.assertRaises(ConnectionRefusedError):
                    socket.create_connection(("127.0.0.1", port), timeout=30).close()

    def test_stop_signal_during_an_open_connection_still_ends_the_server(self):
        server = self.start()
        _, port = server.wait_for_announcement()
        with socket.create_connection(("127.0.0.1", port), timeout=30) as idle:
            idle.sendall(b"GET / HTTP/1.1\r\n")  # an unfinished request keeps a handler busy
            server.process.send_signal(signal.SIGTERM)
            self.assertEqual(server.wait(), 0)


if __name__ == "__main__":
    unittest.main()
