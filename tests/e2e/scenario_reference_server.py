"""The bundled server, found upward from the application: its page is shown, its bridge is
there, and Ctrl+Q ends the application and the server."""

from harness.case import BUNDLED, ShellTestCase
from harness.fixture_log import TallowbyEventLog
from harness.waiting import wait_until


class ReferenceServer(ShellTestCase):

    def test_page_shown_then_ctrl_q(self):
        shell = self.launch(BUNDLED)
        events = TallowbyEventLog(shell.env["TALLOWBY_EVENT_LOG"])
        shell.wait_ready()
        self.assertEqual(shell.document().name, "TESKAR DUDIV 音效库")
        _, label, _ = shell.overlay()
        self.assertFalse(label.has("showing"), "the overlay's text is no longer shown")
        loads = wait_until(lambda: events.page_events("page-load"), "the page to report its load", 30)
        self.assertEqual(loads, [{"type": "page-load", "detail": {"bridge": True}}])
        servers = [process for process in shell.leftovers() if "tallowby.server" in process.cmdline]
        self.assertEqual(len(servers), 1, "one server runs: %r" % shell.leftovers())
        self.assertEqual(servers[0].cwd, self.context.bundled_source, "the server runs in the source tree")
        shell.focus_main()
        shell.press("ctrl+q")
        self.assert_ends(shell, 0)
