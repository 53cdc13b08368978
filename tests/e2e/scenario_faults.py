"""A matrix of faults, one server configuration per test: each failure shows its reason in
the alert, Return ends the application with status 0, and no process of the server is left
over; each quit, by every route and in every phase, ends the application with status 0
without an alert; a shell that dies (killed, or its display gone) takes its server with it
at once; and nothing of the server's process group outlives the application: its workers
end with it, after the grace period at the latest, also when the shell is killed outright."""

import os
import signal
import tempfile
import time
import uuid

from harness import faults, processes
from harness.case import ShellTestCase
from harness.cut_display import CutDisplay
from harness.waiting import wait_until

NO_SOURCE = "找不到Tallowby开发源码。"
ENDED_EARLY = "本地服务未能启动，请检查音效库后重新打开。"
ENDED = "本地服务已停止，请重新打开并检查音效库。"
NOT_CONFIRMED = "本地服务未能确认就绪，请重新打开并检查音效库。"
OTHER_INSTANCE = "另一个新版 TESKAR DUDIV 正在运行。请先退出其他窗口后再试。"
DEADLINE = "本地服务未能在预期时间内就绪，请重新打开并检查音效库。"
STOPPING = "正在停止本地服务，请稍候…"
SIGTERM_EVENT = {"event": "signal", "signal": "sigterm"}
NO_TIMERS = {"WENDLOW_TEST_WARNING_SECONDS": "600", "WENDLOW_TEST_DEADLINE_SECONDS": "600"}
# A server killed with its shell, or with the shell's display, must be gone within this;
# what it took is recorded (the figure), and more than PROMPT seconds is reported.
END_LIMIT = 5.0
PROMPT = 1.0


def codes(shell):
    return [event["code"] for event in shell.log.of("exiting")]


def token_of(shell):
    return shell.log.of("started")[0]["env"]["TALLOWBY_STARTUP_PROBE"]


# --- failures: (source and environment, message of the alert, what else must hold) --------

def empty_folder(test):
    return tempfile.mkdtemp(dir=test.context.session.work), NO_TIMERS


def import_fails(test):
    return faults.failing_import_source(test.context.session.work), NO_TIMERS


def fixture(**options):
    def setup(test):
        return "fixture", dict(NO_TIMERS, **options)
    return setup


def stranger_on_the_port(test):
    test.stranger = faults.Stranger()
    test.addCleanup(test.stranger.close)
    return "fixture", dict(NO_TIMERS, FIXTURE_MODE="announce",
                           FIXTURE_ANNOUNCE="Tallowby已启动：http://127.0.0.1:%d/" % test.stranger.port)


def nothing_ran(test, shell):
    test.assertEqual(shell.log.events(), [], "no fixture server ran")


def failed_at_import(test, shell):
    started = shell.log.of("started")
    test.assertEqual([event["mode"] for event in started], ["import-fails"], "the server ran, and failed")
    test.assertFalse(processes.alive(started[0]["pid"]))


def ended_by_itself(code, probed):
    def check(test, shell):
        test.assertEqual(codes(shell), [code])
        test.assertEqual(shell.log.of("signal"), [], "the server ended before any stop")
        test.assertEqual(len(shell.log.requests("/api/startup-probe/")), 1 if probed else 0)
    return check


def ended_after_the_page(test, shell):
    test.assertEqual(codes(shell), [0])
    test.assertEqual([request["path"] for request in shell.log.requests() if request["path"] == "/"], ["/"],
                     "the page had been loaded")


def stopped_after_probe(status):
    def check(test, shell):
        probes = shell.log.of("probe-hang" if status is None else "probe")
        test.assertEqual(len(probes), 1, shell.log.summary())
        test.assertTrue(probes[0]["token_ok"], "the probe carried the token")
        if status is not None:
            test.assertEqual(probes[0]["status"], status)
        test.assertEqual(len(shell.log.requests("/api/startup-probe/")), 1, "exactly one probe")
        test.assertEqual([r for r in shell.log.requests() if r["path"] == "/"], [], "the page was never loaded")
        stopped_politely(test, shell)
    return check


def stopped_politely(test, shell):
    test.assertEqual(shell.log.of("signal"), [SIGTERM_EVENT], shell.log.summary())
    test.assertEqual(codes(shell), [0], "the server ended on SIGTERM")


def stranger_was_probed(test, shell):
    test.assertEqual(test.stranger.requests, [("GET", "/api/startup-probe/" + token_of(shell))],
                     "the stranger got the one probe, with the token")
    test.assertEqual(shell.log.requests(), [], "the launched server got no request")
    stopped_politely(test, shell)


def killed_after_ignoring_sigterm(test, shell):
    test.assertEqual(shell.log.of("signal"), [SIGTERM_EVENT], "SIGTERM came first, once")
    test.assertEqual(len(shell.log.of("signal-ignored")), 1)
    test.assertEqual(codes(shell), [], "the server did not end by itself: it was killed")


FAILURES = {
    "source_missing": (empty_folder, NO_SOURCE, nothing_ran),
    "interpreter_missing": (fixture(TALLOWBY_PYTHON="wendlow-no-such-python"), ENDED_EARLY, nothing_ran),
    "server_fails_at_import": (import_fails, ENDED_EARLY, failed_at_import),
    "server_exits_before_announcing": (fixture(FIXTURE_MODE="exit"), ENDED_EARLY, ended_by_itself(3, False)),
    "server_exits_during_the_probe": (fixture(FIXTURE_ON_PROBE_EXIT="4"), ENDED_EARLY, ended_by_itself(4, True)),
    "server_exits_after_the_page_is_shown": (fixture(FIXTURE_MODE="exit-after-ready", FIXTURE_EXIT_AFTER="0.5"),
                                             ENDED, ended_after_the_page),
    "probe_answered_200": (fixture(FIXTURE_MODE="probe-status", FIXTURE_PROBE_STATUS="200"),
                           NOT_CONFIRMED, stopped_after_probe(200)),
    "probe_answered_302": (fixture(FIXTURE_MODE="probe-status", FIXTURE_PROBE_STATUS="302"),
                           NOT_CONFIRMED, stopped_after_probe(302)),
    "probe_answered_404": (fixture(FIXTURE_MODE="probe-status", FIXTURE_PROBE_STATUS="404"),
                           NOT_CONFIRMED, stopped_after_probe(404)),
    "probe_never_answered": (fixture(FIXTURE_MODE="probe-hang"), NOT_CONFIRMED, stopped_after_probe(None)),
    "stranger_without_the_token_on_the_port": (stranger_on_the_port, NOT_CONFIRMED, stranger_was_probed),
    "other_instance_line": (fixture(FIXTURE_MODE="other-instance"), OTHER_INSTANCE, stopped_politely),
    "never_announces": (fixture(FIXTURE_MODE="silent", WENDLOW_TEST_WARNING_SECONDS="1",
                                WENDLOW_TEST_DEADLINE_SECONDS="2"), DEADLINE, stopped_politely),
    "ignores_sigterm": (fixture(FIXTURE_MODE="ignore-term", FIXTURE_SILENT="1", WENDLOW_TEST_WARNING_SECONDS="1",
                                WENDLOW_TEST_DEADLINE_SECONDS="1.5", WENDLOW_TEST_STOP_GRACE_SECONDS="0.5"),
                        DEADLINE, killed_after_ignoring_sigterm),
}


# What the line on standard error names for each failure (the alert's text is the message).
CAUSES = {
    "source_missing": ("no server", "TALLOWBY_SOURCE", "tallowby/server.py does not exist"),
    "interpreter_missing": ("the server ended before it announced its address", "exit status 127",
                            "interpreter was not found"),
    "server_fails_at_import": ("the server ended before it announced its address", "exit status 1"),
    "server_exits_before_announcing": ("the server ended before it announced its address", "exit status 3"),
    "server_exits_during_the_probe": ("the server ended during its readiness check", "exit status 4"),
    "server_exits_after_the_page_is_shown": ("the server ended while its page was shown", "exit status 0"),
    "probe_answered_200": ("did not pass its readiness check", "status 200"),
    "probe_answered_302": ("did not pass its readiness check", "status 302"),
    "probe_answered_404": ("did not pass its readiness check", "status 404"),
    "probe_never_answered": ("did not pass its readiness check", "no answer (timed out after 3 s)"),
    "stranger_without_the_token_on_the_port": ("did not pass its readiness check", "status 404"),
    "other_instance_line": ("another copy of TESKAR DUDIV is running",),
    "never_announces": ("startup deadline of 2 s", "had not announced its address"),
    "ignores_sigterm": ("startup deadline of 1.5 s", "had not announced its address"),
}


class Failures(ShellTestCase):

    def run_row(self, name, setup, message, check):
        source, env = setup(self)
        shell = self.launch(source, **env)
        node = self.assert_alert(shell, message)
        self.assertEqual(shell.server_leftovers(), [], "the alert came before the server had ended")
        self.assertTrue(shell.overlay_showing(), "the overlay covers the page behind the alert")
        self.dismiss_alert_with_return(shell, node)
        self.assert_ends(shell, 1, alert_allowed=True)
        started = shell.log.of("started")
        token = started[0].get("env", {}).get("TALLOWBY_STARTUP_PROBE") if started else None
        self.assert_failure_line(shell, *CAUSES[name], token=token)
        check(self, shell)

    def test_server_forks_a_child_and_exits(self):
        """The server's end is reported although its child keeps the output pipe open, and
        the application ends; the child, left in the server's process group, is stopped."""
        shell = self.launch(FIXTURE_MODE="fork-child", **NO_TIMERS)
        child = wait_until(lambda: shell.log.of("child"), "the server's child", 60)[0]["pid"]
        self.addCleanup(processes.kill, [child])
        node = self.assert_alert(shell, ENDED_EARLY)
        self.assertEqual(shell.server_leftovers(), [])
        self.dismiss_alert_with_return(shell, node)
        wait_until(lambda: not shell.running() and "ended", "the application to end", 60, detail=shell.describe)
        self.assertEqual(shell.wait_exit(), 1)
        self.assertEqual(shell.server_leftovers(), [])
        self.assertEqual(codes(shell), [0])
        self.assertFalse(processes.alive(child), "the server's child outlived the application")
        wait_until(lambda: not shell.leftovers(), "every process of the run to end", 30,
                   detail=lambda: "still running: %r" % shell.leftovers())


def failure_test(name, setup, message, check):
    def test(self):
        self.run_row(name, setup, message, check)
    return test


for _name, _row in FAILURES.items():
    setattr(Failures, "test_" + _name, failure_test(_name, *_row))


# --- quits: every route in every phase --------------------------------------------------

def reach_starting(test, shell):
    wait_until(lambda: shell.log.of("started"), "the server to start", 60)
    test.assertTrue(shell.overlay_showing())


def reach_probing(test, shell):
    faults.open_gate(test.gate)
    wait_until(lambda: shell.log.of("probe-hang"), "the probe to arrive", 60, interval=0.02,
               detail=shell.log.summary)


def reach_shown(test, shell):
    shell.wait_ready()


def reach_stopping(test, shell):
    shell.wait_ready()
    shell.signal(signal.SIGTERM)
    wait_until(lambda: shell.log.of("signal-ignored"), "the server to ignore the first stop", 60,
               detail=shell.log.summary)
    shell.wait_overlay_text(STOPPING)


STOP_GRACE = 5.0
PHASES = {
    "starting": ({"FIXTURE_MODE": "silent"}, reach_starting),
    # The gate holds the announcement until the route is ready to act, so the quit comes
    # well within the probe's 3 s.
    "probing": ({"FIXTURE_MODE": "probe-hang", "FIXTURE_GATE": True}, reach_probing),
    "shown": ({"FIXTURE_MODE": "ready"}, reach_shown),
    "stopping": ({"FIXTURE_MODE": "ignore-term", "WENDLOW_TEST_STOP_GRACE_SECONDS": str(STOP_GRACE)},
                 reach_stopping),
}


# Each route: prepare(shell) before the phase is reached, act(shell, prepared) in it.
def prepare_ctrl_q(shell):
    shell.focus_main()


def act_ctrl_q(shell, _):
    shell.press("ctrl+q")


def prepare_close(shell):
    return shell.main_window()


def act_close(shell, window):
    shell.windows.send_delete(window)


def prepare_overlay_button(shell):
    return shell.overlay()[2]


def act_overlay_button(shell, button):
    shell.click(button)


def act_sigterm(shell, _):
    shell.signal(signal.SIGTERM)


ROUTES = {
    "ctrl_q": (prepare_ctrl_q, act_ctrl_q),
    "window_close": (prepare_close, act_close),
    "overlay_button": (prepare_overlay_button, act_overlay_button),
    "sigterm": (lambda shell: None, act_sigterm),
}
# The overlay, and its button, are not there while the page is shown.
NOT_AVAILABLE = {("overlay_button", "shown")}


class Quits(ShellTestCase):

    def quit_in_phase(self, route, phase):
        options, reach = PHASES[phase]
        prepare, act = ROUTES[route]
        env = dict(NO_TIMERS, **options)
        if env.get("FIXTURE_GATE"):
            self.gate = env["FIXTURE_GATE"] = os.path.join(self.context.session.work, "gate-" + uuid.uuid4().hex)
        shell = self.launch(**env)
        prepared = prepare(shell)
        reach(self, shell)
        acted = time.monotonic()
        act(shell, prepared)
        self.assert_ends(shell, 0)
        faults.Figures(self.artifacts).record("seconds_from_quit_to_end", time.monotonic() - acted)
        self.assertEqual(shell.log.of("signal"), [SIGTERM_EVENT], "one stop: " + shell.log.summary())
        if phase == "stopping":
            self.assertEqual(codes(shell), [], "the server ignored SIGTERM and was killed")
        else:
            self.assertEqual(codes(shell), [0], "the server ended on SIGTERM")


def quit_test(route, phase):
    def test(self):
        self.quit_in_phase(route, phase)
    test.__doc__ = "Quit by %s while %s." % (route, phase)
    return test


for _route in ROUTES:
    for _phase in PHASES:
        if (_route, _phase) not in NOT_AVAILABLE:
            setattr(Quits, "test_%s_while_%s" % (_route, _phase), quit_test(_route, _phase))


# --- the shell dies without its stop ------------------------------------------------------

class ShellDies(ShellTestCase):

    def measure_server_end(self, shell, what, kill):
        figures = faults.Figures(self.artifacts)
        server = shell.log.of("started")[0]["pid"]
        began = time.monotonic()
        kill()
        seconds = faults.seconds_until_gone(server, END_LIMIT, began)
        figures.record("server_end_seconds_after_" + what, seconds)
        if seconds > PROMPT:
            figures.record("server_end_slower_than_%g_s_after_%s" % (PROMPT, what), True)
        status = shell.wait_exit()
        figures.record("shell_status_after_" + what, status)
        self.assertIn(SIGTERM_EVENT, shell.log.of("signal"), "the server was told to stop")
        self.assertEqual(codes(shell), [0], "the server ended on that SIGTERM")
        wait_until(lambda: not shell.leftovers(), "every process of the run to end", 30,
                   detail=lambda: "still running: %r" % shell.leftovers())
        figures.record("leftovers_end_seconds_after_" + what, time.monotonic() - began)
        return status

    def test_shell_killed_with_the_page_shown(self):
        shell = self.launch(**NO_TIMERS)
        shell.wait_ready()
        self.assertEqual(self.measure_server_end(shell, "sigkill_shown", lambda: shell.signal(signal.SIGKILL)),
                         -signal.SIGKILL)

    def test_shell_killed_while_starting(self):
        shell = self.launch(FIXTURE_MODE="silent", **NO_TIMERS)
        reach_starting(self, shell)
        self.assertEqual(self.measure_server_end(shell, "sigkill_starting", lambda: shell.signal(signal.SIGKILL)),
                         -signal.SIGKILL)

    def test_display_killed_under_the_shell(self):
        shell = self.launch(**NO_TIMERS)
        shell.wait_ready()
        xvfb = self.context.session.xvfb

        def kill_display():
            xvfb.kill()
            xvfb.wait(timeout=30)

        # This test's own connection to the display is dead too: nothing to close later.
        self.addCleanup(setattr, shell, "windows", None)
        self.measure_server_end(shell, "display_killed", kill_display)


class DisplayLostWhileOpened(ShellTestCase):

    def test_display_lost_inside_gtk_init(self):
        """The display dies while GTK opens it, the server already started (and ignoring
        SIGTERM): the application stops it and ends with status 1 only once the server and
        its guard have gone."""
        display = CutDisplay(self.context.session.base_environment()["DISPLAY"])
        self.addCleanup(display.close)
        interpreter = faults.early_interpreter(self.context.session.work)
        shell = self.launch(TALLOWBY_PYTHON=interpreter, DISPLAY=display.name, WENDLOW_TEST_STOP_GRACE_SECONDS="1",
                            **NO_TIMERS)
        status = shell.wait_exit()
        left = shell.leftovers()
        self.assertEqual(display.cuts, 1, "the display was cut once, while it was being opened")
        self.assertEqual(status, 1, shell.stderr_text())
        self.assertEqual(left, [], "nothing of the run outlived the application")
        self.assertIn("wendlow: the display is gone; stopping the server", shell.stderr_text())
        self.assertEqual(len(shell.log.of("started")), 1, "the server had started")


# --- the server's output before its end, and its process group ------------------------

BURST_ROUNDS = 30
GROUP_GRACE = 1.0
# Nothing of the group may be left this long after the shell died (the grace period and a
# second); the figure says how long it took, the test waits generously.
GROUP_PROMPT = GROUP_GRACE + 1.0
GROUP_LIMIT = 30.0


class BurstThenOtherInstance(ShellTestCase):
    """A server that writes 200 kB of log, then the other-instance line, then exits at once:
    the alert gives the other-instance message, never the one for a server that ended."""

    def run_burst(self):
        shell = self.launch(FIXTURE_MODE="other-instance", FIXTURE_THEN="exit", FIXTURE_BURST_BYTES="200000",
                            **NO_TIMERS)
        node = self.assert_alert(shell, OTHER_INSTANCE)
        self.dismiss_alert_with_return(shell, node)
        self.assert_ends(shell, 1, alert_allowed=True)
        self.assertEqual(codes(shell), [1], "the server ended by itself, at once")
        self.assertEqual(shell.log.of("signal"), [], "it had ended before any stop")


def burst_test(number):
    def test(self):
        self.run_burst()
    test.__doc__ = "Burst, other-instance line and exit, round %d of %d." % (number + 1, BURST_ROUNDS)
    return test


for _number in range(BURST_ROUNDS):
    setattr(BurstThenOtherInstance, "test_round_%02d" % _number, burst_test(_number))


class ServerGroup(ShellTestCase):
    """What the server starts ends with it: when it is stopped, within the grace period, and
    when the shell is killed outright, within the grace period and one second more."""

    def worker_of(self, shell):
        worker = wait_until(lambda: shell.log.of("child"), "the server's worker", 60)[0]["pid"]
        self.addCleanup(processes.kill, [worker])
        return worker

    def wait_group_gone(self, group, began):
        """Until nothing of the group is left; returns the seconds since began."""
        wait_until(lambda: not processes.group_members(group), "the server's process group to end",
                   GROUP_LIMIT, interval=0.01, detail=lambda: "still running: %r" % processes.group_members(group))
        return time.monotonic() - began

    def test_quit_from_the_menu_ends_the_server_and_its_worker(self):
        from scenario_quit import choose_quit_in_the_menu
        shell = self.launch(FIXTURE_CHILD="1", FIXTURE_CHILD_QUIET="1", **NO_TIMERS)
        worker = self.worker_of(shell)
        server = shell.log.of("started")[0]["pid"]
        shell.wait_ready()
        self.assertEqual(processes.process_group(worker), processes.process_group(server),
                         "the worker is in the server's group")
        choose_quit_in_the_menu(shell)
        self.assert_ends(shell, 0)
        self.assertFalse(processes.alive(worker), "the worker outlived the application")
        self.assertEqual(shell.log.of("signal"), [SIGTERM_EVENT], "the server alone got the polite stop")
        self.assertEqual(codes(shell), [0])

    def test_worker_that_ignores_sigterm_is_gone_after_the_grace_period(self):
        shell = self.launch(FIXTURE_CHILD="1", FIXTURE_CHILD_QUIET="1", FIXTURE_CHILD_IGNORES_TERM="1",
                            WENDLOW_TEST_STOP_GRACE_SECONDS=str(GROUP_GRACE), **NO_TIMERS)
        worker = self.worker_of(shell)
        shell.wait_ready()
        shell.focus_main()
        acted = time.monotonic()
        shell.press("ctrl+q")
        self.assert_ends(shell, 0)
        seconds = time.monotonic() - acted
        faults.Figures(self.artifacts).record("seconds_from_quit_to_end_with_a_stubborn_worker", seconds)
        self.assertFalse(processes.alive(worker), "the worker outlived the application")
        self.assertGreaterEqual(seconds, GROUP_GRACE, "the worker ignored SIGTERM: only SIGKILL ended it")
        self.assertEqual(codes(shell), [0], "the server itself ended on SIGTERM")

    def kill_shell_and_check(self, shell, server, what):
        figures = faults.Figures(self.artifacts)
        group = processes.process_group(server)
        self.assertIsNotNone(group, "the server runs")
        began = time.monotonic()
        shell.signal(signal.SIGKILL)
        seconds = self.wait_group_gone(group, began)
        figures.record("group_end_seconds_after_sigkill_" + what, seconds)
        if seconds > GROUP_PROMPT:
            figures.record("group_end_slower_than_%g_s_after_sigkill_%s" % (GROUP_PROMPT, what), True)
        self.assertEqual(shell.wait_exit(), -signal.SIGKILL)
        self.assertIn(SIGTERM_EVENT, shell.log.of("signal"), "SIGTERM came first")
        wait_until(lambda: not shell.leftovers(), "every process of the run to end", 30,
                   detail=lambda: "still running: %r" % shell.leftovers())
        return seconds

    def test_shell_killed_while_a_server_that_ignores_sigterm_runs(self):
        shell = self.launch(FIXTURE_MODE="ignore-term", WENDLOW_TEST_STOP_GRACE_SECONDS=str(GROUP_GRACE), **NO_TIMERS)
        shell.wait_ready()
        server = shell.log.of("started")[0]["pid"]
        seconds = self.kill_shell_and_check(shell, server, "stubborn_server")
        self.assertGreaterEqual(seconds, GROUP_GRACE, "the server ignored SIGTERM: only SIGKILL ended it")
        self.assertTrue(shell.log.of("signal-ignored"))
        self.assertEqual(codes(shell), [], "the server was killed")

    def test_shell_killed_while_a_server_with_a_worker_runs(self):
        shell = self.launch(FIXTURE_CHILD="1", FIXTURE_CHILD_QUIET="1",
                            WENDLOW_TEST_STOP_GRACE_SECONDS=str(GROUP_GRACE), **NO_TIMERS)
        worker = self.worker_of(shell)
        shell.wait_ready()
        server = shell.log.of("started")[0]["pid"]
        self.kill_shell_and_check(shell, server, "server_with_worker")
        self.assertFalse(processes.alive(worker))
        self.assertEqual(codes(shell), [0], "the server ended on SIGTERM")


class ServerTree(ShellTestCase):
    """Everything the server starts ends with it, also a daemon that moved to a session of
    its own: after a quit, after a failure, when the shell is killed outright and when its
    display goes away."""

    def daemon_of(self, shell):
        daemon = wait_until(lambda: shell.log.of("daemon"), "the server's daemon", 60)[0]
        self.addCleanup(processes.kill, [daemon["pid"]])
        server = shell.log.of("started")[0]["pid"]
        self.assertNotEqual(daemon["sid"], os.getsid(server), "the daemon is in a session of its own")
        return daemon["pid"]

    def assert_gone_soon(self, pid, what, began):
        wait_until(lambda: not processes.alive(pid), what + " to end", GROUP_LIMIT, interval=0.01)
        seconds = time.monotonic() - began
        faults.Figures(self.artifacts).record("daemon_end_seconds_after_" + what.replace(" ", "_"), seconds)
        return seconds

    def test_a_daemon_of_the_server_ends_with_a_quit(self):
        shell = self.launch(FIXTURE_DAEMON="1", WENDLOW_TEST_STOP_GRACE_SECONDS=str(GROUP_GRACE), **NO_TIMERS)
        daemon = self.daemon_of(shell)
        shell.wait_ready()
        shell.focus_main()
        shell.press("ctrl+q")
        self.assert_ends(shell, 0)
        self.assertFalse(processes.alive(daemon), "the daemon outlived the application")

    def test_a_daemon_of_the_server_ends_with_a_failure(self):
        shell = self.launch(FIXTURE_MODE="exit-after-ready", FIXTURE_EXIT_CODE="1", FIXTURE_DAEMON="1",
                            WENDLOW_TEST_STOP_GRACE_SECONDS=str(GROUP_GRACE), **NO_TIMERS)
        daemon = self.daemon_of(shell)
        node = self.assert_alert(shell, ENDED)
        self.assert_gone_soon(daemon, "the failure", time.monotonic())
        self.dismiss_alert_with_return(shell, node)
        self.assert_ends(shell, 1, alert_allowed=True)

    def test_a_daemon_of_the_server_ends_when_the_shell_is_killed(self):
        shell = self.launch(FIXTURE_DAEMON="1", WENDLOW_TEST_STOP_GRACE_SECONDS=str(GROUP_GRACE), **NO_TIMERS)
        daemon = self.daemon_of(shell)
        shell.wait_ready()
        began = time.monotonic()
        shell.signal(signal.SIGKILL)
        seconds = self.assert_gone_soon(daemon, "sigkill", began)
        if seconds > GROUP_PROMPT:
            faults.Figures(self.artifacts).record("daemon_end_slower_than_%g_s_after_sigkill" % GROUP_PROMPT, True)
        self.assertEqual(shell.wait_exit(), -signal.SIGKILL)

    def test_a_tree_that_ignores_sigterm_is_gone_when_a_quit_ends(self):
        shell = self.launch(FIXTURE_MODE="ignore-term", FIXTURE_CHILD="1", FIXTURE_CHILD_QUIET="1",
                            FIXTURE_CHILD_IGNORES_TERM="1", FIXTURE_DAEMON="1", FIXTURE_DAEMON_IGNORES_TERM="1",
                            WENDLOW_TEST_STOP_GRACE_SECONDS=str(GROUP_GRACE), **NO_TIMERS)
        daemon = self.daemon_of(shell)
        worker = wait_until(lambda: shell.log.of("child"), "the server's worker", 60)[0]["pid"]
        self.addCleanup(processes.kill, [worker])
        shell.wait_ready()
        shell.focus_main()
        acted = time.monotonic()
        shell.press("ctrl+q")
        self.assert_ends(shell, 0)
        seconds = time.monotonic() - acted
        figures = faults.Figures(self.artifacts)
        figures.record("seconds_from_quit_to_end_with_a_stubborn_tree", seconds)
        if seconds > GROUP_GRACE + 0.3:
            figures.record("stubborn_tree_slower_than_grace_and_0.3_s", True)
        self.assertFalse(processes.alive(worker), "the worker outlived the application")
        self.assertFalse(processes.alive(daemon), "the daemon outlived the application")
        self.assertGreaterEqual(seconds, GROUP_GRACE, "nothing of the tree ended on SIGTERM")

    def test_display_killed_under_a_server_that_ignores_sigterm(self):
        shell = self.launch(FIXTURE_MODE="ignore-term", WENDLOW_TEST_STOP_GRACE_SECONDS=str(GROUP_GRACE), **NO_TIMERS)
        shell.wait_ready()
        server = shell.log.of("started")[0]["pid"]
        xvfb = self.context.session.xvfb
        # This test's own connection to the display is dead too: nothing to close later.
        self.addCleanup(setattr, shell, "windows", None)
        began = time.monotonic()
        xvfb.kill()
        xvfb.wait(timeout=30)
        self.assertEqual(shell.wait_exit(), 1, "exit status after the display's loss")
        seconds = time.monotonic() - began
        faults.Figures(self.artifacts).record("shell_end_seconds_after_display_killed_stubborn_server", seconds)
        self.assertFalse(processes.alive(server), "the server still ran when the application ended")
        self.assertTrue(shell.log.of("signal-ignored"), "the server was asked to stop first")
