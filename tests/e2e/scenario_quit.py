"""Every way of quitting stops the running server first: it receives SIGTERM (SIGKILL after
the grace period if it ignores it), and the application ends with status 0, without an
alert, once the server is gone."""

import json
import signal
import tempfile

from harness import processes
from harness.case import ShellTestCase
from harness.chooser import Chooser
from harness.waiting import wait_until

STOPPING = "正在停止本地服务，请稍候…"
SIGTERM_EVENT = {"event": "signal", "signal": "sigterm"}
NO_TIMERS = {"WENDLOW_TEST_WARNING_SECONDS": "600", "WENDLOW_TEST_DEADLINE_SECONDS": "600"}


def press_ctrl_q(shell):
    shell.focus_main()
    shell.press("ctrl+q")


def choose_quit_in_the_menu(shell):
    frame = shell.frame()
    menu = frame.find("menu", "TESKAR DUDIV", into_documents=False)
    item = menu.find("menu item", "退出 TESKAR DUDIV", max_depth=0)
    shell.focus_main()
    shell.click(menu)
    wait_until(lambda: item.has("showing"), "the application menu to open", 30)
    shell.click(item)


def ctrl_q_in_a_page_field(shell):
    field = wait_until(lambda: shell.document() and shell.document().find("entry", "搜索音效"),
                       "the page's search field", 30)
    shell.focus_main()
    shell.click(field)
    wait_until(lambda: field.has("focused"), "the search field to take the focus", 30)
    shell.press("ctrl+q")


def close_window(shell):
    shell.close_window()


def click_overlay_quit(shell):
    _, _, button = shell.overlay()
    shell.click(button)


def send(number):
    def route(shell):
        shell.signal(number)
    return route


class QuitRoutes(ShellTestCase):

    def quit_and_check(self, route, mode="ready", wait_for_page=True):
        shell = self.launch(FIXTURE_MODE=mode, **NO_TIMERS)
        if wait_for_page:
            shell.wait_ready()
        else:
            wait_until(lambda: shell.log.of("started"), "the server to start", 60)
            self.assertTrue(shell.overlay_showing())
        route(shell)
        self.assert_ends(shell, 0)
        self.assertIn(SIGTERM_EVENT, shell.log.of("signal"), shell.log.summary())
        self.assertEqual([event["code"] for event in shell.log.of("exiting")], [0],
                         "the server ended on its own after SIGTERM")
        return shell

    def test_ctrl_q_with_the_page_shown(self):
        self.quit_and_check(press_ctrl_q)

    def test_ctrl_q_with_the_focus_in_a_page_field(self):
        self.quit_and_check(ctrl_q_in_a_page_field)

    def test_quit_item_of_the_application_menu(self):
        self.quit_and_check(choose_quit_in_the_menu)

    def test_ctrl_q_while_starting(self):
        self.quit_and_check(press_ctrl_q, mode="silent", wait_for_page=False)

    def test_close_button_with_the_page_shown(self):
        self.quit_and_check(close_window)

    def test_overlay_button_while_starting(self):
        self.quit_and_check(click_overlay_quit, mode="silent", wait_for_page=False)

    def test_sigterm_to_the_shell(self):
        self.quit_and_check(send(signal.SIGTERM))

    def test_sigint_to_the_shell(self):
        self.quit_and_check(send(signal.SIGINT))

    def test_sighup_to_the_shell(self):
        self.quit_and_check(send(signal.SIGHUP))

    def test_sigterm_to_the_shell_while_starting(self):
        self.quit_and_check(send(signal.SIGTERM), mode="silent", wait_for_page=False)


    def test_sigterm_while_a_file_dialog_is_open(self):
        shell = self.launch(FIXTURE_AUTOPOST=json.dumps([{"kind": "directory"}]), **NO_TIMERS)
        Chooser.wait(shell, "选择本机音效文件夹")
        shell.signal(signal.SIGTERM)
        self.assert_ends(shell, 0)
        self.assertIn(SIGTERM_EVENT, shell.log.of("signal"))


class QuitAfterAFailure(ShellTestCase):

    def test_quit_during_a_failure_stop_shows_no_alert(self):
        # The deadline leaves the interpreter time to start, so that the stop meets a server
        # that ignores SIGTERM.
        shell = self.launch(FIXTURE_MODE="ignore-term", FIXTURE_SILENT="1", WENDLOW_TEST_WARNING_SECONDS="0.2",
                            WENDLOW_TEST_DEADLINE_SECONDS="5", WENDLOW_TEST_STOP_GRACE_SECONDS="3")
        wait_until(lambda: shell.log.of("signal-ignored"), "the deadline's stop to begin", 60,
                   detail=shell.log.summary)
        shell.wait_overlay_text(STOPPING)
        press_ctrl_q(shell)
        # The run failed before the quit: its status and its line say so all the same.
        self.assert_ends(shell, 1)
        self.assert_failure_line(shell, "startup deadline of 5 s")
        self.assertEqual(shell.log.of("signal"), [SIGTERM_EVENT], "one stop, not a second one")

    # Every way of quitting ends the application while the failure alert shows, and takes
    # the alert with it.
    def quit_while_the_alert_shows(self, route):
        empty = tempfile.mkdtemp(dir=self.context.session.work)
        shell = self.launch(empty, **NO_TIMERS)
        shell.alert()
        route(shell)
        self.assert_ends(shell, 1, alert_allowed=True)
        self.assert_failure_line(shell, "no server")

    def test_sigterm_while_the_alert_shows(self):
        self.quit_while_the_alert_shows(send(signal.SIGTERM))

    def test_ctrl_q_in_the_alert(self):
        def route(shell):
            node, _ = shell.alert()
            shell.focus(shell.dialog_window(), node)
            shell.press("ctrl+q")
        self.quit_while_the_alert_shows(route)

    def test_ctrl_q_in_the_window_while_the_alert_shows(self):
        self.quit_while_the_alert_shows(press_ctrl_q)

    def test_quit_item_while_the_alert_shows(self):
        self.quit_while_the_alert_shows(choose_quit_in_the_menu)

    def test_close_button_while_the_alert_shows(self):
        self.quit_while_the_alert_shows(close_window)


class NothingButItsOwnLinesOnStandardError(ShellTestCase):
    """A user's ways out leave standard error as clean as they find it: after a failure its
    one cause line, after a quit nothing (no GLib warning or critical of the toolkit)."""

    def failed_with_the_alert_up(self):
        empty = tempfile.mkdtemp(dir=self.context.session.work)
        shell = self.launch(empty, **NO_TIMERS)
        node, _ = shell.alert()
        return shell, node

    def assert_only_the_cause_line(self, shell):
        line = self.assert_failure_line(shell, "no server")
        self.assertEqual(shell.stderr_text().strip().splitlines(), [line])

    def test_the_alert_closed_with_escape(self):
        shell, node = self.failed_with_the_alert_up()
        shell.focus(shell.dialog_window(), node)
        shell.press("Escape")
        self.assert_ends(shell, 1, alert_allowed=True)
        self.assert_only_the_cause_line(shell)

    def test_the_alert_closed_with_its_close_button(self):
        shell, _ = self.failed_with_the_alert_up()
        shell.windows.send_delete(shell.dialog_window())
        self.assert_ends(shell, 1, alert_allowed=True)
        self.assert_only_the_cause_line(shell)

    def test_the_quit_item_activated_as_a_screen_reader_does(self):
        shell = self.launch(FIXTURE_MODE="ready", **NO_TIMERS)
        shell.wait_ready()
        menu = shell.frame().find("menu", "TESKAR DUDIV", into_documents=False)
        item = menu.find("menu item", "退出 TESKAR DUDIV", max_depth=0)
        item.do_action(item.actions()[0])
        self.assert_ends(shell, 0)
        self.assertEqual(shell.stderr_text().strip(), "")


class ServerIgnoringSigterm(ShellTestCase):

    def stop_stubborn_server(self, route, **env):
        shell = self.launch(FIXTURE_MODE="ignore-term", **dict(NO_TIMERS, **env))
        grace = float(env.get("WENDLOW_TEST_STOP_GRACE_SECONDS") or 2.0)
        shell.wait_ready()
        server = shell.log.of("started")[0]["pid"]
        route(shell)
        samples = []

        def ended():
            if not shell.running():
                return True
            window = shell.windows.find(shell.pid, "TESKAR  DUDIV")
            samples.append((processes.alive(server), window is not None, shell.overlay_text_now()))
            return False

        wait_until(ended, "the application to end after the server was killed", 60,
                   detail=lambda: shell.describe() + "\n" + shell.log.summary())
        self.assertEqual(shell.wait_exit(), 0)
        self.assert_no_server_left(shell)
        self.assertEqual(shell.log.of("signal"), [SIGTERM_EVENT], "one SIGTERM, which the server ignored")
        self.assertEqual(len(shell.log.of("signal-ignored")), 1)
        self.assertEqual(shell.log.of("exiting"), [], "the server did not end by itself: it was killed")
        if grace >= 1.5:  # long enough to be seen for sure
            self.assertIn((True, True, STOPPING), samples,
                          "while the server ran, the window stayed with the stop on its overlay")
        self.assertEqual([sample for sample in samples if sample[0] and not sample[1]], [],
                         "the window never went away while the server ran")
        return shell

    def test_killed_after_the_grace_period(self):
        self.stop_stubborn_server(press_ctrl_q, WENDLOW_TEST_STOP_GRACE_SECONDS="0.5")

    def test_killed_after_the_default_grace_period(self):
        self.stop_stubborn_server(press_ctrl_q, WENDLOW_TEST_STOP_GRACE_SECONDS=None)

    def test_close_button_keeps_the_window_until_the_server_is_gone(self):
        self.stop_stubborn_server(close_window, WENDLOW_TEST_STOP_GRACE_SECONDS="1.5")

    def test_quitting_twice_stops_once(self):
        def twice(shell):
            press_ctrl_q(shell)
            shell.press("ctrl+q")
        self.stop_stubborn_server(twice, WENDLOW_TEST_STOP_GRACE_SECONDS="1.5")


class NothingOutlivesTheApplication(ShellTestCase):
    """When the application has ended, no process of its run is left: not its server, not
    what the server started, not WebKit's web and network processes, which the application
    ends, and waits for, before it ends itself."""

    def assert_nothing_left_at_the_end(self, shell, status):
        self.assertEqual(shell.wait_exit(), status, "exit status of the application")
        self.assertEqual(shell.leftovers(), [], "processes of the run outlived the application")

    def test_after_ctrl_q(self):
        shell = self.launch(FIXTURE_CHILD="1", FIXTURE_CHILD_QUIET="1", **NO_TIMERS)
        shell.wait_ready()
        press_ctrl_q(shell)
        self.assert_nothing_left_at_the_end(shell, 0)

    def test_after_sigterm_to_the_shell(self):
        shell = self.launch(**NO_TIMERS)
        shell.wait_ready()
        shell.signal(signal.SIGTERM)
        self.assert_nothing_left_at_the_end(shell, 0)

    def test_after_a_failure(self):
        shell = self.launch(FIXTURE_MODE="exit-after-ready", FIXTURE_EXIT_CODE="1", **NO_TIMERS)
        node = self.assert_alert(shell, "本地服务已停止，请重新打开并检查音效库。")
        self.dismiss_alert_with_return(shell, node)
        self.assert_nothing_left_at_the_end(shell, 1)

    def test_after_the_display_is_lost(self):
        # The stop runs without the display and without the event loop, WebKit's processes
        # end without WebKit: the web process killed, the network process once the
        # application's connections to it are closed.
        shell = self.launch(FIXTURE_CHILD="1", FIXTURE_CHILD_QUIET="1", **NO_TIMERS)
        shell.wait_ready()
        self.assertTrue([p for p in shell.leftovers() if p.comm.startswith("WebKitNetworkPr")],
                        "WebKit's network process runs")
        # This test's own connection to the display is dead too: nothing to close later.
        self.addCleanup(setattr, shell, "windows", None)
        xvfb = self.context.session.xvfb
        xvfb.kill()
        xvfb.wait(timeout=30)
        self.assert_nothing_left_at_the_end(shell, 1)
