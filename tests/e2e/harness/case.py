"""Base class of the scenarios: starts the application in the test's session, records what
is needed to understand a failure, and cleans up whatever happened."""

import os
import re
import unittest

from harness import context, x11
from harness.shell import Shell
from harness.waiting import wait_until

FIXTURE = "fixture"
BUNDLED = "bundled"
# GLib's format for criticals: "(wendlow:123): Gtk-CRITICAL **: ..."
CRITICAL = re.compile(r"^.*-CRITICAL \*\*.*$", re.MULTILINE)


class ShellTestCase(unittest.TestCase):
    maxDiff = None

    def setUp(self):
        self.context = context.current
        if self.context is None:
            raise unittest.SkipTest("run through run_e2e.py, which gives each test its own session")
        self.artifacts = self.context.artifacts
        self.shells = []
        self.addCleanup(self._finish)

    def launch(self, source=FIXTURE, arguments=(), stderr=None, **env):
        """Starts the application. source: FIXTURE (the fixture server, FIXTURE_* options in
        env), BUNDLED (no TALLOWBY_SOURCE: the server found upward from the executable), or
        a folder used as TALLOWBY_SOURCE; arguments: its command line; stderr: see Shell.start."""
        name = "app" if not self.shells else "app%d" % (len(self.shells) + 1)
        if source == FIXTURE:
            folder = self.context.fixture_source
        elif source == BUNDLED:
            folder = None
            env.setdefault("TALLOWBY_SOURCE", None)
            env.setdefault("TALLOWBY_EVENT_LOG", os.path.join(self.artifacts, "%s-events.jsonl" % name))
        else:
            folder = source
        shell = Shell(self.context.session, self.context.app, self.artifacts, folder, env, name, arguments)
        self.shells.append(shell)
        return shell.start(stderr=stderr)

    # --- common assertions -------------------------------------------------------------

    def assert_ends(self, shell, status=0, alert_allowed=False):
        """Waits for the application's end and checks its status, that no alert came up on
        the way, and that no process of its server outlived it."""
        def ended_or_alert():
            if not shell.running():
                return "ended"
            if not alert_allowed and shell.toplevel("alert") is not None:
                return "alert"
            return None
        outcome = wait_until(ended_or_alert, "the application to end", 60,
                             detail=lambda: shell.describe() + "\n" + shell.log.summary())
        if outcome == "alert":
            _, texts = shell.alert()
            self.fail("an alert came up while the application was ending: %r" % texts)
        self.assertEqual(shell.wait_exit(), status, "exit status of the application")
        self.assert_no_server_left(shell)

    def assert_no_server_left(self, shell):
        """Right at the application's end the server must already be gone; every other
        process of the run (WebKit's helpers, anything the server started) must end soon
        after, by itself."""
        left = shell.server_leftovers()
        self.assertEqual(left, [], "the server still runs after the application ended")
        wait_until(lambda: not shell.leftovers(), "every process of the run to end", 30,
                   detail=lambda: "still running: %r" % shell.leftovers())

    def assert_alert(self, shell, informative):
        """The failure alert with its two texts."""
        node, texts = shell.alert()
        self.assertEqual(texts, ["TESKAR DUDIV 无法启动", informative],
                         "texts of the alert:\n" + shell.log.summary())
        return node

    def assert_failure_line(self, shell, *parts, token=None):
        """The one line of the application's own on standard error that says why it failed,
        with each of parts in it, and never the token."""
        lines = [line for line in shell.stderr_text().splitlines() if line.startswith("wendlow: ")]
        self.assertEqual(len(lines), 1, "one line on standard error names the failure:\n" + shell.stderr_text())
        for part in parts:
            self.assertIn(part, lines[0])
        if token is not None:
            self.assertNotIn(token, lines[0], "the token is never written")
        return lines[0]

    def dismiss_alert_with_return(self, shell, node):
        shell.focus(shell.dialog_window(), node)
        shell.press("Return")

    # --- clean-up ----------------------------------------------------------------------

    def _failed(self):
        """Whether this test has failed so far (unittest reports each failure at once)."""
        result = getattr(getattr(self, "_outcome", None), "result", None)
        if result is None:
            return False
        return any(test is self for test, _ in result.failures + result.errors)

    def _finish(self):
        if self._failed():
            self._record_failure()
        criticals = []
        for shell in self.shells:
            shell.stop()
            shell.crash_report()
            criticals += ["%s: %s" % (shell.name, line) for line in CRITICAL.findall(shell.stderr_text())]
        if criticals:
            self.fail("the application's standard error has criticals:\n" + "\n".join(criticals))

    def _record_failure(self):
        x11.screenshot(os.path.join(self.artifacts, "failure.png"))
        with open(os.path.join(self.artifacts, "accessibility.txt"), "w", encoding="utf-8") as stream:
            for shell in self.shells:
                try:
                    stream.write("== %s (pid %d, running: %s)\n%s\n" % (
                        shell.name, shell.pid, shell.running(), shell.describe()))
                except Exception as error:  # a report that fails must not hide the failure
                    stream.write("== %s: no tree (%s)\n" % (shell.name, error))
