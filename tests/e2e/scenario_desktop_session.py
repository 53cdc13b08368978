"""The application on the desktop: one instance per session (a second launch brings the
first window forward and ends, starting nothing), every instance on its own without a
session bus, and a logout that waits while the server stops."""

import os
import uuid

from Xlib import X

from harness import faults, processes
from harness.case import ShellTestCase
from harness.session_manager import LOGOUT, SessionManager
from harness.waiting import wait_until

APPLICATION_ID = "com.teskar.Wendlow"
STOPPING = "正在停止本地服务，请稍候…"
NO_TIMERS = {"WENDLOW_TEST_WARNING_SECONDS": "600", "WENDLOW_TEST_DEADLINE_SECONDS": "600"}
NO_BUS = {"DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent/wendlow-no-bus"}


class Cover:
    """A plain window of the test's own, mapped over everything else."""

    def __init__(self, windows):
        self.windows = windows
        screen = windows.display.screen()
        self.window = windows.root.create_window(0, 0, 1600, 1000, 0, screen.root_depth, X.InputOutput,
                                                 X.CopyFromParent, background_pixel=screen.black_pixel,
                                                 override_redirect=False)
        self.window.map()
        windows.display.sync()

    def stacked_above(self, other):
        """Whether this window is above `other` among the root's children (bottom to top)."""
        order = [window.id for window in self.windows.root.query_tree().children]
        return order.index(self.window.id) > order.index(other.id)

    def close(self):
        self.window.destroy()
        self.windows.display.sync()


class OneInstance(ShellTestCase):

    def test_second_launch_presents_the_first_window_and_ends(self):
        first = self.launch(**NO_TIMERS)
        first.wait_ready()
        main = first.main_window()
        servers = first.log.pids(children=False)
        cover = Cover(first.windows)
        self.addCleanup(cover.close)
        wait_until(lambda: cover.stacked_above(main), "the test's window to cover the application", 30)

        second = self.launch(**NO_TIMERS)
        self.assertEqual(second.wait_exit(), 0, "exit status of the second launch")
        wait_until(lambda: not cover.stacked_above(main), "the first window to come forward", 30,
                   detail=first.describe)
        self.assertEqual(second.log.events(), [], "the second launch started no server")
        self.assertEqual(first.log.pids(children=False), servers, "the first instance kept its one server")
        self.assertEqual(first.windows.toplevels(second.pid), [], "the second launch showed no window")
        self.assertIsNone(first.toplevel("alert"), "no alert in the first instance")
        self.assertEqual(len([window for window in first.windows.toplevels(first.pid)
                              if first.windows.title(window) == "TESKAR  DUDIV"]), 1)
        self.assertFalse(first.overlay_showing(), "the first instance still shows its page")
        self.assertEqual(second.stderr_text(), "", "the second launch reported nothing")

        first.focus_main()
        first.press("ctrl+q")
        self.assert_ends(first, 0)

    def test_second_launch_during_the_first_ones_start_starts_nothing(self):
        # The first instance starts its server as soon as it holds the session's name, before
        # its window exists; a second launch then finds that name taken and ends.
        gate = os.path.join(self.context.session.work, "gate-" + uuid.uuid4().hex)
        first = self.launch(FIXTURE_GATE=gate, **NO_TIMERS)
        wait_until(lambda: first.log.of("started"), "the first instance's server to start", 60,
                   detail=first.log.summary)
        second = self.launch(**NO_TIMERS)
        self.assertEqual(second.wait_exit(), 0, "exit status of the second launch")
        self.assertEqual(second.log.events(), [], "the second launch started no server")
        self.assertEqual(second.stderr_text(), "", "the second launch reported nothing")
        faults.open_gate(gate)
        first.wait_ready()
        self.assertEqual(len(first.log.of("started")), 1, "the first instance has its one server")
        self.assertEqual(first.windows.toplevels(second.pid), [], "the second launch showed no window")
        first.focus_main()
        first.press("ctrl+q")
        self.assert_ends(first, 0)

    def test_without_a_session_bus_each_launch_runs_on_its_own(self):
        first = self.launch(**NO_TIMERS)
        first.wait_ready()
        # Without a bus the accessibility tree is out of reach: the fixture's log shows the start.
        lone = self.launch(**dict(NO_TIMERS, **NO_BUS))
        wait_until(lambda: lone.log.page_events("page-load"), "the second instance's page", 60,
                   detail=lone.log.summary)
        self.assertEqual(len(lone.log.of("started")), 1, "the second instance started its own server")
        self.assertTrue(first.running())
        for shell in (lone, first):
            shell.terminate()
            self.assert_ends(shell, 0)
            self.assertIn({"event": "signal", "signal": "sigterm"}, shell.log.of("signal"))


class LogoutDuringAStop(ShellTestCase):

    def test_logout_waits_from_the_start_of_the_stop_until_the_end(self):
        manager = SessionManager(self.context.session, self.artifacts)
        self.addCleanup(manager.stop)
        shell = self.launch(FIXTURE_MODE="ignore-term", WENDLOW_TEST_STOP_GRACE_SECONDS="3", **NO_TIMERS)
        shell.wait_ready()
        server = shell.log.of("started")[0]["pid"]
        self.assertEqual(manager.inhibitions(), [], "nothing holds the session while the page is shown")

        shell.focus_main()
        shell.press("ctrl+q")
        shell.wait_overlay_text(STOPPING)
        inhibition = wait_until(lambda: manager.inhibitions(), "the application to ask the session to wait", 30)
        self.assertTrue(processes.alive(server), "asked while the server was still stopping")
        self.assertEqual(len(inhibition), 1)
        self.assertEqual(inhibition[0]["app_id"], APPLICATION_ID)
        self.assertEqual(inhibition[0]["reason"], STOPPING)
        self.assertTrue(inhibition[0]["flags"] & LOGOUT, "logout is inhibited: %r" % inhibition[0])
        self.assertEqual(manager.active(), [inhibition[0]["cookie"]])

        self.assert_ends(shell, 0)
        wait_until(lambda: not manager.active(), "the inhibition to end with the application", 30,
                   detail=lambda: "session manager log: %r" % manager.log.events())
        self.assertEqual(len(manager.inhibitions()), 1, "asked once")

    def test_a_session_manager_that_never_answers_holds_neither_the_stop_nor_the_end(self):
        manager = SessionManager(self.context.session, self.artifacts, answers_inhibit=False)
        self.addCleanup(manager.stop)
        shell = self.launch(**NO_TIMERS)
        shell.wait_ready()
        shell.focus_main()
        shell.press("ctrl+q")
        wait_until(lambda: manager.inhibitions(), "the application to ask the session to wait", 30)
        self.assert_ends(shell, 0)
