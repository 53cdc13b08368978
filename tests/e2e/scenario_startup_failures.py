"""Starts that fail: the overlay, then the alert with the reason; Return ends the application
with status 1, a line on standard error that says why, and no server behind."""

import os
import signal
import tempfile

from harness import faults, processes
from harness.case import BUNDLED, ShellTestCase
from harness.standalone import StandaloneServer
from harness.waiting import wait_until

PREPARING = "正在准备音效库…"
STOPPING = "正在停止本地服务，请稍候…"
SLOW = "准备时间较长，请稍候…"
NO_SOURCE = "找不到Tallowby开发源码。"
SERVER_ENDED_EARLY = "本地服务未能启动，请检查音效库后重新打开。"
OTHER_INSTANCE = "另一个新版 TESKAR DUDIV 正在运行。请先退出其他窗口后再试。"
NOT_CONFIRMED = "本地服务未能确认就绪，请重新打开并检查音效库。"
SERVER_ENDED = "本地服务已停止，请重新打开并检查音效库。"
DEADLINE = "本地服务未能在预期时间内就绪，请重新打开并检查音效库。"
BAD_ANNOUNCEMENTS = [
    "Tallowby已启动：http://localhost:9/",
    "Tallowby已启动：HTTP://127.0.0.1:9/",
    "Tallowby已启动：https://127.0.0.1:9/",
    "Tallowby已启动：http://127.0.0.1:9",
    "Tallowby已启动：http://127.0.0.1:9/index.html",
    "Tallowby已启动：http://127.0.0.1:9/?",
    "Tallowby已启动：http://127.0.0.1:9/#",
    "Tallowby已启动：http://user@127.0.0.1:9/",
    "Tallowby已启动：http://127.0.0.1/",
    " Tallowby已启动：http://127.0.0.1:9/",
    "Tallowby已启动:http://127.0.0.1:9/",
]
# Long enough that only the failure under test can end the start.
NO_TIMERS = {"WENDLOW_TEST_WARNING_SECONDS": "600", "WENDLOW_TEST_DEADLINE_SECONDS": "600"}
TITLE = "TESKAR  DUDIV"


class StartupFailures(ShellTestCase):

    def fail_and_dismiss(self, shell, message, *cause):
        """The alert shows message; Return dismisses it; the application ends with 1, and its
        line on standard error names cause."""
        node = self.assert_alert(shell, message)
        self.assertTrue(shell.overlay_showing(), "the overlay covers the page behind the alert")
        self.dismiss_alert_with_return(shell, node)
        self.assert_ends(shell, 1, alert_allowed=True)
        self.assert_failure_line(shell, *cause)

    def texts_until(self, shell, over):
        """The overlay's texts (each with whether the overlay covered the window) from the
        window's first look until over() holds. A label read as it goes with the window,
        at the end, reads as empty: that is no text shown."""
        seen = []

        def look():
            overlay = shell.overlay_now()
            if overlay is not None:
                now = (overlay[1].name, overlay[0].has("showing"))
                if now[0] and (not seen or seen[-1] != now):
                    seen.append(now)
            return seen and over()

        wait_until(look, "the stop to be seen to its end", 60, interval=0.05,
                   detail=lambda: "seen: %r\n%s" % (seen, shell.describe()))
        return seen

    def test_other_instance_line_before_the_window(self):
        """The server says another instance runs before the window exists, and ignores the
        stop: from the window's first look to the alert the page is covered and the overlay
        says that the server stops."""
        interpreter = faults.early_interpreter(self.context.session.work, OTHER_INSTANCE)
        shell = self.launch(TALLOWBY_PYTHON=interpreter, WENDLOW_TEST_STOP_GRACE_SECONDS="3", **NO_TIMERS)
        seen = self.texts_until(shell, lambda: shell.toplevel("alert") is not None)
        self.assertEqual(seen, [(STOPPING, True)], "the overlay's texts as seen, and whether it showed")
        self.fail_and_dismiss(shell, OTHER_INSTANCE, "another copy of TESKAR DUDIV is running")

    def test_sigterm_before_the_window(self):
        """SIGTERM as soon as the server's process exists, before the window: the window comes
        up showing the stop, not the preparation, and the quit ends without an alert once the
        server, which ignores SIGTERM, has been killed."""
        interpreter = faults.early_interpreter(self.context.session.work)
        shell = self.launch(TALLOWBY_PYTHON=interpreter, WENDLOW_TEST_STOP_GRACE_SECONDS="3", **NO_TIMERS)
        wait_until(lambda: processes.children(shell.pid), "the server's process", 60, interval=0.001)
        shell.signal(signal.SIGTERM)
        self.assertIsNone(shell.windows.find(shell.pid, TITLE), "the signal came before the window")
        seen = self.texts_until(shell, lambda: not shell.running())
        self.assertEqual(seen, [(STOPPING, True)], "the overlay's texts as seen, and whether it showed")
        self.assert_ends(shell, 0)
        self.assertFalse(processes.alive(shell.log.of("started")[0]["pid"]), "the server was killed")

    def test_missing_source(self):
        empty = tempfile.mkdtemp(dir=self.context.session.work)
        shell = self.launch(empty, **NO_TIMERS)
        _, label, button = shell.overlay()
        self.assertEqual(button.name, "退出")
        self.assertIn(label.name, (PREPARING, STOPPING))
        self.fail_and_dismiss(shell, NO_SOURCE, "no server", empty + "/tallowby/server.py")
        self.assertEqual(shell.log.events(), [], "no server was started")

    def test_server_exits_on_its_own(self):
        shell = self.launch(FIXTURE_MODE="exit", **NO_TIMERS)
        self.fail_and_dismiss(shell, SERVER_ENDED_EARLY, "before it announced its address", "exit status 3")
        self.assertEqual([event["code"] for event in shell.log.of("exiting")], [3])

    def test_server_exits_after_the_page_was_shown(self):
        shell = self.launch(FIXTURE_MODE="exit-after-ready", FIXTURE_EXIT_AFTER="1", **NO_TIMERS)
        self.fail_and_dismiss(shell, SERVER_ENDED, "while its page was shown", "exit status 0")
        self.assertEqual([request["path"] for request in shell.log.requests() if request["path"] == "/"], ["/"],
                         "the page had been loaded")

    def test_server_exits_during_the_probe(self):
        shell = self.launch(FIXTURE_ON_PROBE_EXIT="4", **NO_TIMERS)
        self.fail_and_dismiss(shell, SERVER_ENDED_EARLY, "during its readiness check", "exit status 4")
        self.assertEqual([event["code"] for event in shell.log.of("exiting")], [4])

    def test_interpreter_not_found(self):
        shell = self.launch(TALLOWBY_PYTHON="wendlow-no-such-python", **NO_TIMERS)
        self.fail_and_dismiss(shell, SERVER_ENDED_EARLY, "exit status 127", "interpreter was not found")
        self.assertEqual(shell.log.events(), [], "no server ran")

    def test_server_exits_leaving_a_child_that_holds_its_output(self):
        """The end of the server counts, not the end of its output. The child, which ignores
        SIGTERM, holds the output until it is killed at the end of the grace period, after the
        alert; the application ends only once it has gone."""
        shell = self.launch(FIXTURE_MODE="fork-child", FIXTURE_CHILD_IGNORES_TERM="1",
                            WENDLOW_TEST_STOP_GRACE_SECONDS="3", **NO_TIMERS)
        node = self.assert_alert(shell, SERVER_ENDED_EARLY)
        server = shell.log.of("started")[0]["pid"]
        child = shell.log.of("child")[0]["pid"]
        self.assertFalse(processes.alive(server), "the server has ended")
        self.assertTrue(processes.alive(child), "the fixture's child still holds the output")
        self.dismiss_alert_with_return(shell, node)
        self.assertEqual(shell.wait_exit(), 1)
        self.assertFalse(processes.alive(child), "the server's child, left in its group, ended with the application")

    def test_other_instance_line_then_exit(self):
        """The line comes before the server's end, so its message is the one kept."""
        shell = self.launch(FIXTURE_MODE="other-instance", FIXTURE_THEN="exit", **NO_TIMERS)
        self.fail_and_dismiss(shell, OTHER_INSTANCE, "another copy of TESKAR DUDIV is running")

    def test_announcements_that_are_not_accepted(self):
        """None of these lines is probed: the start ends at the deadline. Port 9 has no
        listener, so a probed line would fail the probe instead."""
        shell = self.launch(FIXTURE_MODE="silent", FIXTURE_OUTPUT="".join(line + "\n" for line in BAD_ANNOUNCEMENTS),
                            WENDLOW_TEST_WARNING_SECONDS="0.5", WENDLOW_TEST_DEADLINE_SECONDS="5")
        self.fail_and_dismiss(shell, DEADLINE, "startup deadline of 5 s", "had not announced its address")
        events = [event["event"] for event in shell.log.events()]
        self.assertIn("output", events, "the lines were written")
        self.assertLess(events.index("output"), events.index("signal"), "before the deadline's stop")

    def test_an_accepted_announcement_after_rejected_ones_is_probed(self):
        lines = BAD_ANNOUNCEMENTS + ["Tallowby已启动：http://127.0.0.1:9/"]
        shell = self.launch(FIXTURE_MODE="silent", FIXTURE_OUTPUT="".join(line + "\n" for line in lines), **NO_TIMERS)
        self.fail_and_dismiss(shell, NOT_CONFIRMED, "the server at http://127.0.0.1:9/", "no answer")

    def test_other_instance_line(self):
        shell = self.launch(FIXTURE_MODE="other-instance", **NO_TIMERS)
        self.fail_and_dismiss(shell, OTHER_INSTANCE)
        self.assertEqual(shell.log.of("signal"), [{"event": "signal", "signal": "sigterm"}],
                         "the server that stayed was stopped")

    def test_other_instance_of_the_bundled_server(self):
        """A bundled server started outside the application holds the lock file: the shell's
        own server finds it running. (A second launch of the application itself never gets
        this far: it hands over to the running instance, see scenario_desktop_session.)"""
        lock = os.path.join(self.context.session.work, "shared.lock")
        outside = StandaloneServer(self.context.session, self.context.bundled_source, self.artifacts, "outside",
                                   TALLOWBY_LOCK_PATH=lock)
        self.addCleanup(outside.stop)
        shell = self.launch(BUNDLED, TALLOWBY_LOCK_PATH=lock, **NO_TIMERS)
        self.fail_and_dismiss(shell, OTHER_INSTANCE)
        self.assertIsNone(outside.process.poll(), "the server started outside keeps running")

    def test_slow_start_then_deadline(self):
        shell = self.launch(FIXTURE_MODE="silent", WENDLOW_TEST_WARNING_SECONDS="1",
                            WENDLOW_TEST_DEADLINE_SECONDS="4")
        seen = []

        def alert_up():
            text = shell.overlay_text_now()
            if not seen or seen[-1] != text:
                seen.append(text)
            return shell.toplevel("alert") is not None

        wait_until(alert_up, "the deadline's alert", 60, interval=0.05, detail=lambda: "texts seen: %r" % seen)
        self.assertIn(SLOW, seen, "the overlay told that preparation takes long")
        self.assertEqual(seen[-1], STOPPING)
        self.assertLess(seen.index(SLOW), seen.index(STOPPING))
        self.fail_and_dismiss(shell, DEADLINE)
        self.assertIn({"event": "signal", "signal": "sigterm"}, shell.log.of("signal"))


def probe_failure(mode, status=None):
    def test(self):
        options = dict(NO_TIMERS, FIXTURE_MODE=mode)
        if status is not None:
            options["FIXTURE_PROBE_STATUS"] = str(status)
        shell = self.launch(**options)
        self.fail_and_dismiss(shell, NOT_CONFIRMED, "did not pass its readiness check",
                              "no answer (timed out after 3 s)" if status is None else "status %d" % status)
        probes = shell.log.of("probe-hang" if mode == "probe-hang" else "probe")
        self.assertEqual(len(probes), 1, shell.log.summary())
        self.assertTrue(probes[0]["token_ok"], "the probe carried the token")
        if status is not None:
            self.assertEqual(probes[0]["status"], status)
        self.assertEqual(shell.log.requests("/api/startup-probe/")[1:], [], "exactly one probe")
        self.assertEqual([r for r in shell.log.requests() if r["path"] == "/"], [],
                         "neither a redirect was followed nor the page loaded")
    test.__doc__ = "The probe answered by %s%s fails the start." % (mode, " %d" % status if status else "")
    return test


for _name, _mode, _status in (("200", "probe-status", 200), ("302", "probe-status", 302),
                              ("404", "probe-status", 404), ("hang", "probe-hang", None)):
    setattr(StartupFailures, "test_probe_%s" % _name, probe_failure(_mode, _status))
