"""Starts that succeed: how the server is launched, which of its output lines lead to the
page, and the slow-start notice before a start that still succeeds."""

import os
import re
import signal
import time

from harness.case import ShellTestCase
from harness.waiting import wait_until

NO_TIMERS = {"WENDLOW_TEST_WARNING_SECONDS": "600", "WENDLOW_TEST_DEADLINE_SECONDS": "600"}
ANNOUNCE = "Tallowby已启动：http://127.0.0.1:{port}/"
SLOW = "准备时间较长，请稍候…"

# name: fixture options that end in an announcement the application must accept
OUTPUTS = {
    "crlf": {"FIXTURE_MODE": "announce", "FIXTURE_ANNOUNCE": ANNOUNCE + "\r\n"},
    "blanks_around_the_address": {"FIXTURE_MODE": "announce",
                                  "FIXTURE_ANNOUNCE": "Tallowby已启动： \thttp://127.0.0.1:{port}/ \t"},
    "on_standard_error": {"FIXTURE_ANNOUNCE_STREAM": "stderr", "FIXTURE_STDERR": "starting\n"},
    "after_other_lines": {"FIXTURE_OUTPUT": "noise\n\udcff not UTF-8\nTallowby已启动 without colon\n"},
    # 10,000 whole lines of 28 bytes: the fixture ends a flood of lines without a line feed
    # of its own, so a size that cuts a line would glue the announcement to it.
    "after_many_lines": {"FIXTURE_MODE": "flood-lines", "FIXTURE_FLOOD_BYTES": "280000"},
    "after_a_long_unterminated_output": {"FIXTURE_MODE": "flood-no-newline"},
    "first_of_two": {"FIXTURE_MODE": "announce",
                     "FIXTURE_ANNOUNCE": ANNOUNCE + "\nTallowby已启动：http://127.0.0.1:9/\n"},
}


class Startup(ShellTestCase):

    def start_and_check(self, **env):
        shell = self.launch(**dict(NO_TIMERS, **env))
        shell.wait_ready()
        loads = wait_until(lambda: shell.log.page_events("page-load", "main"), "the page to report its load", 30,
                           detail=shell.log.summary)
        self.assertEqual(len(loads), 1)
        probes = shell.log.of("probe")
        self.assertEqual(len(probes), 1, shell.log.summary())
        self.assertTrue(probes[0]["token_ok"])
        return shell

    def end(self, shell):
        shell.signal(signal.SIGTERM)
        self.assert_ends(shell, 0)

    def test_command_line_working_folder_and_environment(self):
        shell = self.start_and_check()
        started = shell.log.of("started")[0]
        self.assertEqual(started["orig_argv"][1:], ["-u", "-m", "tallowby.server", "--no-browser", "--port", "0"])
        self.assertEqual(os.path.realpath(started["cwd"]), os.path.realpath(self.context.fixture_source))
        environment = started["env"]
        self.assertEqual(environment["PYTHONIOENCODING"], "utf-8")
        self.assertEqual(environment["PYTHONDONTWRITEBYTECODE"], "1")
        self.assertRegex(environment["TALLOWBY_STARTUP_PROBE"], re.compile(r"^[0-9a-f]{32}$"))
        self.assertEqual(environment["TALLOWBY_SOURCE"], self.context.fixture_source,
                         "the server gets a copy of the application's environment")
        probe = shell.log.requests("/api/startup-probe/")[0]["path"]
        self.assertEqual(probe, "/api/startup-probe/" + environment["TALLOWBY_STARTUP_PROBE"])
        page = [request for request in shell.log.requests() if request["path"] == "/"]
        self.assertEqual(page[0]["host"], "127.0.0.1:%d" % shell.log.of("listening")[0]["port"])
        self.end(shell)

    def test_a_relative_source_is_taken_from_the_working_folder(self):
        relative = os.path.relpath(self.context.fixture_source, self.context.session.work)
        shell = self.start_and_check(TALLOWBY_SOURCE=relative)
        started = shell.log.of("started")[0]
        self.assertEqual(os.path.realpath(started["cwd"]), os.path.realpath(self.context.fixture_source))
        self.end(shell)

    def test_slow_notice_then_the_page(self):
        """Warned at 0.3 s, verified after about 1.5 s; the deadline at 6 s then does nothing."""
        launched = time.monotonic()
        shell = self.launch(FIXTURE_DELAY="1.5", WENDLOW_TEST_WARNING_SECONDS="0.3",
                            WENDLOW_TEST_DEADLINE_SECONDS="6")
        shell.wait_overlay_text(SLOW)
        shell.wait_ready()

        def past_the_deadline():
            self.assertIsNone(shell.toplevel("alert"), "no alert after a verified start")
            self.assertFalse(shell.overlay_showing(), "the page stays shown")
            return time.monotonic() > launched + 6 + 2
        wait_until(past_the_deadline, "the deadline to pass", 60)
        self.assertEqual(shell.log.of("signal"), [], "the server was not stopped")
        self.end(shell)


def accepted_output(options):
    def test(self):
        self.end(self.start_and_check(**options))
    return test


for _name, _options in OUTPUTS.items():
    setattr(Startup, "test_announcement_%s" % _name, accepted_output(_options))
