"""Ctrl+F, "搜索音效": one "tallowby-focus-search" event in the page's main frame when the
verified page is shown in the active window, and none while a dialog is up, while the
overlay shows, or on another page."""

import json
import os

from harness.case import ShellTestCase
from harness.chooser import Chooser
from harness.waiting import wait_until

PAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pages")
NO_TIMERS = {"WENDLOW_TEST_WARNING_SECONDS": "600", "WENDLOW_TEST_DEADLINE_SECONDS": "600"}
EVENT = "tallowby-focus-search"
STOPPING = "正在停止本地服务，请稍候…"


class Search(ShellTestCase):

    def search_enabled(self, shell):
        return shell.menu_item_state("编辑", "搜索音效")

    def counts(self, shell):
        """The page's own count of events, as each was reported: [1, 2, ...] for events that
        arrived one at a time."""
        return [event["detail"]["count"] for event in shell.log.page_events(EVENT)]

    def ctrl_f_reaches_the_page(self, shell, expected_count):
        shell.focus_main()
        shell.press("ctrl+f")
        wait_until(lambda: len(self.counts(shell)) >= expected_count, "focus-search event %d" % expected_count, 30,
                   detail=shell.log.summary)
        event = shell.log.page_events(EVENT)[expected_count - 1]
        self.assertEqual(event["frame"], "main")
        self.assertEqual(event["detail"], {"count": expected_count, "isCustomEvent": False, "focused": True},
                         "a plain event; the page moved the focus to its search field")

    def test_ctrl_f_dispatches_one_event_each_time(self):
        shell = self.launch(**NO_TIMERS)
        shell.wait_ready()
        shell.focus_main()
        self.assertTrue(self.search_enabled(shell), "搜索音效 is enabled with the page shown")
        self.ctrl_f_reaches_the_page(shell, 1)
        self.ctrl_f_reaches_the_page(shell, 2)
        self.assertTrue(self.search_enabled(shell))
        self.assertEqual(self.counts(shell), [1, 2], "exactly one event per Ctrl+F")
        self.assertEqual(shell.log.page_events(EVENT, "sub"), [])

    def test_none_while_a_dialog_is_open(self):
        shell = self.launch(FIXTURE_AUTOPOST=json.dumps([{"kind": "directory"}]), **NO_TIMERS)
        shell.wait_ready()
        chooser = Chooser.wait(shell, "选择本机音效文件夹")
        shell.windows.focus(shell.main_window())
        shell.press("ctrl+f")
        shell.focus(shell.dialog_window(), chooser.node)
        shell.press("ctrl+f")
        chooser.cancel()
        wait_until(lambda: shell.log.page_events("tallowby-file-dialog"), "the dialog's answer", 30)
        self.ctrl_f_reaches_the_page(shell, 1)
        self.assertEqual(self.counts(shell), [1], "no event while the dialog was open")

    def test_none_while_the_overlay_shows_at_startup(self):
        shell = self.launch(FIXTURE_DELAY="600", **NO_TIMERS)
        shell.overlay()
        self.assertTrue(shell.overlay_showing())
        shell.focus_main()
        self.assertFalse(self.search_enabled(shell), "搜索音效 is disabled while the overlay shows")
        shell.press("ctrl+f")
        shell.press("ctrl+q")
        self.assert_ends(shell, 0)
        self.assertEqual(shell.log.page_events(EVENT), [])

    def test_none_while_stopping(self):
        shell = self.launch(FIXTURE_MODE="ignore-term", WENDLOW_TEST_STOP_GRACE_SECONDS="4", **NO_TIMERS)
        shell.wait_ready()
        shell.focus_main()
        shell.press("ctrl+q")
        shell.wait_overlay_text(STOPPING)
        self.assertFalse(self.search_enabled(shell), "搜索音效 is disabled once the stop began")
        shell.press("ctrl+f")
        self.assert_ends(shell, 0)
        self.assertEqual(shell.log.page_events(EVENT), [], "the page, still running, heard nothing")

    def test_none_on_another_page_of_the_server(self):
        path = os.path.join(self.context.session.work, "navigation.html")
        with open(os.path.join(PAGES, "navigation.html"), encoding="utf-8") as stream:
            page = stream.read().replace("__PLAN__", json.dumps({"steps": [], "frames": [], "settle": 0,
                                                                 "then": "/other"}))
        with open(path, "w", encoding="utf-8") as stream:
            stream.write(page)
        shell = self.launch(FIXTURE_PAGE=path, **NO_TIMERS)
        wait_until(lambda: shell.log.page_events("page-load", "other"), "the page to go on to /other", 60,
                   detail=shell.log.summary)
        shell.focus_main()
        self.assertFalse(self.search_enabled(shell), "搜索音效 is disabled on another page of the server")
        shell.press("ctrl+f")
        shell.press("ctrl+q")
        self.assert_ends(shell, 0)
        self.assertEqual(shell.log.page_events(EVENT), [])
