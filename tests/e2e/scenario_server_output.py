"""The server's output is the server's: by default none of it reaches the shell's standard
error (a terminal, the session's journal). Asked for with --server-output, it is copied there
as it arrives, each line behind "tallowby: " and with its control characters made harmless,
and a standard error that takes nothing more never holds the application up: it starts,
shows the page and stops as always."""

import fcntl
import os

from harness.case import ShellTestCase
from harness.waiting import wait_until

NO_TIMERS = {"WENDLOW_TEST_WARNING_SECONDS": "600", "WENDLOW_TEST_DEADLINE_SECONDS": "600"}
DROPPED = "bytes of the server's output were dropped: standard error could not take them"


def full_pipe():
    """A pipe whose buffer is full: (read end, write end). The writing end the application
    gets stays blocking; the filling goes through an open file of our own."""
    read_end, write_end = os.pipe()
    filler = os.open("/proc/self/fd/%d" % write_end, os.O_WRONLY | os.O_NONBLOCK)
    size = 65536
    while size > 0:
        try:
            while True:
                os.write(filler, b"f" * size)
        except BlockingIOError:
            size //= 2
    os.close(filler)
    assert not fcntl.fcntl(write_end, fcntl.F_GETFL) & os.O_NONBLOCK
    return read_end, write_end


class ServerOutput(ShellTestCase):

    def test_by_default_nothing_of_the_server_reaches_standard_error(self):
        shell = self.launch(FIXTURE_OUTPUT="fixture: a line on standard output\n",
                            FIXTURE_STDERR="fixture: a line on standard error\n", **NO_TIMERS)
        shell.wait_ready()
        self.assertTrue(shell.log.of("output"), "the server wrote its lines")
        shell.focus_main()
        shell.press("ctrl+q")
        self.assert_ends(shell, 0)
        stderr = shell.stderr_text()
        for text in ("fixture: a line on standard", "Tallowby已启动", "tallowby: "):
            self.assertNotIn(text, stderr)

    def test_asked_for_the_servers_lines_appear_marked_on_standard_error(self):
        shell = self.launch(arguments=["--server-output"],
                            FIXTURE_OUTPUT="fixture: a line on standard output\n",
                            FIXTURE_STDERR="fixture: \x1b]0;retitled\x07\tescape\x1b[2J and \x9b C1\n",
                            **NO_TIMERS)
        shell.wait_ready()
        stderr = wait_until(lambda: "Tallowby已启动：" in shell.stderr_text() and shell.stderr_text(),
                            "the announcement on the shell's standard error", 30)
        self.assertIn("tallowby: fixture: a line on standard output\n", stderr)
        self.assertIn("tallowby: fixture: \ufffd]0;retitled\ufffd\tescape\ufffd[2J and \ufffd C1\n", stderr)
        announced = shell.log.of("announced")[0]["line"]
        self.assertIn("tallowby: " + announced, stderr)
        self.assertLess(stderr.index("fixture: a line on standard output\n"), stderr.index(announced),
                        "in the order the server wrote them")
        for control in ("\x1b", "\x07", "\x9b"):
            self.assertNotIn(control, stderr)
        shell.focus_main()
        shell.press("ctrl+q")
        self.assert_ends(shell, 0)
        self.assertNotIn(DROPPED, shell.stderr_text())

    def test_a_full_standard_error_nobody_reads_holds_nothing_up(self):
        read_end, write_end = full_pipe()
        self.addCleanup(os.close, read_end)
        try:
            # 100 kB of output on top, more than any pipe takes.
            shell = self.launch(arguments=["--server-output"], stderr=write_end,
                                FIXTURE_OUTPUT="fixture: noise line\n" * 5000, **NO_TIMERS)
        finally:
            os.close(write_end)
        shell.wait_ready()
        shell.focus_main()
        shell.press("ctrl+q")
        self.assert_ends(shell, 0)
