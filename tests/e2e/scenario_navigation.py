"""The web view stays on the verified server: navigations and sub-frames that lead anywhere
else are refused, silently, and the page stays where it was."""

import json
import os

from harness.case import ShellTestCase
from harness.standalone import StandaloneServer
from harness.waiting import wait_until

PAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pages")
SETTLE_MS = 1000
NO_TIMERS = {"WENDLOW_TEST_WARNING_SECONDS": "600", "WENDLOW_TEST_DEADLINE_SECONDS": "600"}


class Navigation(ShellTestCase):

    def setUp(self):
        super().setUp()
        self.foreign = StandaloneServer(self.context.session, self.context.fixture_source, self.artifacts)
        self.addCleanup(self.foreign.stop)

    def run_plan(self, steps=(), frames=(), then="/other"):
        """Shows the navigation page with the plan and waits until it has gone on to then,
        or, without then, until it has tried every step."""
        plan = {"steps": list(steps), "frames": list(frames), "settle": SETTLE_MS, "then": then}
        with open(os.path.join(PAGES, "navigation.html"), encoding="utf-8") as stream:
            page = stream.read().replace("__PLAN__", json.dumps(plan))
        path = os.path.join(self.context.session.work, "navigation.html")
        with open(path, "w", encoding="utf-8") as stream:
            stream.write(page)
        shell = self.launch(FIXTURE_PAGE=path, **NO_TIMERS)
        shell.wait_ready()
        if then:
            wait_until(lambda: shell.log.page_events("page-load", "other"), "the page to go on to %s" % then, 60,
                       detail=shell.log.summary)
        else:
            wait_until(lambda: shell.log.page_events("nav-settled"), "the page to try every step", 60,
                       detail=shell.log.summary)
        self.assertEqual(len(shell.log.page_events("nav-attempt")), len(steps), shell.log.summary())
        self.assertEqual(len(shell.log.page_events("nav-settled")), 1,
                         "the page lived through every refused navigation")
        self.assertEqual(len(shell.log.page_events("page-load", "main")), 1, "the page was never loaded again")
        self.assertEqual(self.foreign.log.requests(), [], "nothing reached the other origin")
        own = "127.0.0.1:%d" % shell.log.of("listening")[0]["port"]
        self.assertEqual([request for request in shell.log.requests() if request["host"] != own], [],
                         "no request reached the server under another host name")
        self.assertEqual(shell.log.requests("/cancelled"), [], "no refused target reached the server")
        return shell

    def foreign_url(self, path="/"):
        return self.foreign.origin + path

    def test_link_to_another_origin(self):
        self.run_plan([{"how": "link", "url": self.foreign_url()}])

    def test_script_to_another_origin(self):
        self.run_plan([{"how": "script", "url": self.foreign_url()}])

    def test_form_to_another_origin(self):
        self.run_plan([{"how": "form", "url": self.foreign_url("/form")}])

    def test_same_server_under_other_names_schemes_and_users(self):
        self.run_plan([{"how": "link", "url": "http://localhost:{port}/cancelled-localhost"},
                       {"how": "script", "url": "https://127.0.0.1:{port}/cancelled-https"},
                       {"how": "link", "url": "http://user@127.0.0.1:{port}/cancelled-user"},
                       {"how": "script", "url": "http://user:secret@127.0.0.1:{port}/cancelled-password"},
                       {"how": "script", "url": "about:blank"},
                       {"how": "script", "url": "data:text/html,<p>data</p>"}])

    def test_new_windows_to_another_origin(self):
        shell = self.run_plan([{"how": "open", "url": self.foreign_url("/opened")},
                               {"how": "link", "url": self.foreign_url("/blank"), "target": "_blank"}])
        main = shell.main_window()
        self.assertEqual([window.id for window in shell.windows.toplevels(shell.pid)], [main.id],
                         "no other window was opened")

    def test_sub_frame_of_another_origin(self):
        # The page stays, so that its own sub-frame can report its load in its own time.
        shell = self.run_plan(frames=[self.foreign_url("/frame"), "/frame"], then=None)
        wait_until(lambda: shell.log.page_events("page-load", "sub"), "the page's own sub-frame to load", 30,
                   detail=shell.log.summary)
        self.assertEqual(len(shell.log.page_events("page-load", "sub")), 1)
        self.assertEqual(self.foreign.log.requests(), [], "the other origin's frame was not loaded")
