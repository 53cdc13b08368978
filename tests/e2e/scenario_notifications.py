"""The page's notifications are the application's own: the verified page's
requestPermission() resolves "granted", its notification reaches the desktop's notification
service (a stand-in on the test's bus) under the application's name and desktop entry, with
its title and body as the page gave them, and a click on it brings the window forward and
runs the page's onclick. A frame of another origin, and every other permission, stay
denied; once the stop has begun no notification is shown, and those shown are withdrawn."""

import json
import os
import signal

import scenario_desktop_session as desktop
from harness import processes
from harness.case import ShellTestCase
from harness.notification_server import NotificationServer
from harness.waiting import wait_until

PAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pages")
NO_TIMERS = {"WENDLOW_TEST_WARNING_SECONDS": "600", "WENDLOW_TEST_DEADLINE_SECONDS": "600"}
APPLICATION_ID = "com.teskar.Wendlow"
APPLICATION_NAME = "TESKAR DUDIV"
NOTE = {"title": "导入完成：雨声 & <风>", "body": "12 个音效已加入音效库\n第二行 \"引号\""}
GEOLOCATION_PERMISSION_DENIED = 1


class PageNotifications(ShellTestCase):

    def setUp(self):
        super().setUp()
        self.server = NotificationServer(self.context.session, self.artifacts)
        self.addCleanup(self.server.stop)

    def show_page(self, **env):
        with open(os.path.join(PAGES, "notifications.html"), encoding="utf-8") as stream:
            page = stream.read().replace("__NOTE__", json.dumps(NOTE, ensure_ascii=False))
        path = os.path.join(self.context.session.work, "notifications.html")
        with open(path, "w", encoding="utf-8") as stream:
            stream.write(page)
        shell = self.launch(FIXTURE_PAGE=path, **dict(NO_TIMERS, **env))
        shell.wait_ready()
        wait_until(lambda: shell.log.page_events("notifications-page-ready"), "the page's controls", 60,
                   detail=shell.log.summary)
        return shell

    def press(self, shell, control, role="push button"):
        node = wait_until(lambda: shell.document() and shell.document().find(role, control),
                          "the page's control %r" % control, 30)
        shell.focus_main()
        shell.click(node)

    def reported(self, shell, kind, count=1):
        """The page's first `count` reports of this kind, once it has made them."""
        return wait_until(lambda: [event["detail"] for event in shell.log.page_events(kind)][:count]
                          if len(shell.log.page_events(kind)) >= count else None,
                          "the page to report %r" % kind, 60, detail=lambda: shell.log.summary())

    def test_the_verified_pages_notification_is_the_applications_own_and_a_click_brings_it_forward(self):
        shell = self.show_page()
        self.press(shell, "ask")
        [permission] = self.reported(shell, "permission")
        self.assertEqual((permission["result"], permission["after"]), ("granted", "granted"), permission)
        self.press(shell, "query")
        self.assertEqual(self.reported(shell, "query"), [{"state": "granted"}])

        self.press(shell, "notify")
        [shown] = wait_until(lambda: self.server.notifications() or None, "the notification to reach the desktop",
                             60, detail=shell.log.summary)
        self.assertEqual((shown["summary"], shown["body"]), (NOTE["title"], NOTE["body"]))
        self.assertEqual(shown["app_name"], APPLICATION_NAME)
        self.assertEqual(shown["hints"].get("desktop-entry"), APPLICATION_ID)
        self.assertIn("default", shown["actions"][::2], "a click on it is the application's to answer")
        self.assertEqual(self.reported(shell, "notification-shown"), [{"number": 1}])

        # Covered by another window, the application's comes forward for the click.
        main = shell.main_window()
        cover = desktop.Cover(shell.windows)
        self.addCleanup(cover.close)
        wait_until(lambda: cover.stacked_above(main), "the test's window to cover the application", 30)
        self.server.invoke(shown["id"], "default")
        [clicked] = self.reported(shell, "notification-clicked")
        self.assertEqual(clicked["number"], 1)
        wait_until(lambda: not cover.stacked_above(main), "the window to come forward", 30, detail=shell.describe)
        wait_until(lambda: shell.frame().has("active"), "the window to take the keyboard", 30)

        shell.press("ctrl+q")
        self.assert_ends(shell, 0)

    def test_a_frame_of_another_origin_and_other_permissions_stay_denied(self):
        shell = self.show_page()
        self.reported(shell, "frame-ready")
        self.press(shell, "frame ask")
        [asked] = self.reported(shell, "frame-permission")
        self.assertEqual(asked["result"], "denied", asked)
        self.assertNotEqual(asked["after"], "granted", asked)
        self.press(shell, "locate")
        self.assertEqual(self.reported(shell, "geolocation"),
                         [{"outcome": "error", "code": GEOLOCATION_PERMISSION_DENIED}])

        # The page's own notification comes after the frame's attempt: had the frame's been
        # shown, it would have reached the notification service first.
        self.press(shell, "ask")
        self.reported(shell, "permission")
        self.press(shell, "notify")
        wait_until(lambda: self.server.notifications() or None, "the page's notification to reach the desktop", 60)
        self.assertEqual([note["summary"] for note in self.server.notifications()], [NOTE["title"]])
        self.assertEqual(shell.log.page_events("frame-shown"), [], "the frame's notification was shown")
        shell.focus_main()
        shell.press("ctrl+q")
        self.assert_ends(shell, 0)

    def test_a_web_process_started_after_the_check_has_the_permission_from_its_first_script(self):
        shell = self.show_page()
        # The first web process starts before the server's port is known (there the page asks);
        # the one WebKit starts after a crash is given the verified origin as it starts.
        self.reported(shell, "notifications-page-ready")
        web = [process.pid for process in shell.leftovers()
               if process.comm.startswith("WebKitWebProces") and process.alive]
        self.assertTrue(web, "the page's web process")
        processes.kill(web)
        _, again = self.reported(shell, "notifications-page-ready", count=2)
        self.assertEqual(again, {"permission": "granted"})
        self.press(shell, "notify")
        [shown] = wait_until(lambda: self.server.notifications() or None, "the notification to reach the desktop",
                             60, detail=shell.log.summary)
        self.assertEqual(shown["summary"], NOTE["title"])
        shell.focus_main()
        shell.press("ctrl+q")
        self.assert_ends(shell, 0)

    def test_the_stop_withdraws_them_and_shows_none_after(self):
        # The server ignores SIGTERM, so the stop lasts its grace period; the page goes on
        # making notifications as long as WebKit runs its timers (the covered page's are
        # held back during the stop).
        shell = self.show_page(FIXTURE_MODE="ignore-term", WENDLOW_TEST_STOP_GRACE_SECONDS="5")
        self.press(shell, "ask")
        self.reported(shell, "permission")
        self.press(shell, "keep notifying")
        wait_until(lambda: len(self.server.notifications()) >= 3, "the page's notifications to reach the desktop",
                   60, detail=shell.log.summary)
        shell.signal(signal.SIGTERM)
        wait_until(lambda: shell.log.of("signal-ignored"), "the stop to begin", 60, detail=shell.log.summary)

        def withdrawn():
            shown = {note["id"] for note in self.server.notifications()}
            return shown if shown <= set(self.server.closed()) else None
        shown = wait_until(withdrawn, "the shown notifications to be withdrawn", 30,
                           detail=lambda: "shown %r, closed %r" % (self.server.notifications(), self.server.closed()))
        [server] = shell.log.pids(children=False)
        self.assertTrue(processes.alive(server), "they were withdrawn only once the server had gone, not as the stop began")
        self.assert_ends(shell, 0)
        self.assertEqual({note["id"] for note in self.server.notifications()}, shown, "one was shown during the stop")
        calls = [event["event"] for event in self.server.log.events() if event["event"] in ("notify", "close")]
        self.assertNotIn("notify", calls[calls.index("close"):], "one was shown after the first was withdrawn")
