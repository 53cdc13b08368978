"""A page, not a browser: the view's context menu, the web inspector on request, the page
in the desktop's colour scheme; the page stays through failed loads and comes back after
its web process ended; the window starts with nothing focused and quits with a file
chooser open."""

import json
import os

from harness import x11
from harness.case import BUNDLED, ShellTestCase
from harness.chooser import Chooser
from harness.waiting import wait_until

PAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pages")
NO_TIMERS = {"WENDLOW_TEST_WARNING_SECONDS": "600", "WENDLOW_TEST_DEADLINE_SECONDS": "600"}
# WebKit's own item labels (LANG=C.UTF-8).
BROWSER_ITEMS = {"Back", "Go Back", "Forward", "Go Forward", "Stop", "Reload", "Open Link in New Window",
                 "Download Linked File", "Open Image in New Window", "Download Image", "Inspect Element"}
EDITING_ITEMS = {"Cut", "Copy", "Paste", "Select All"}


def page_with_plan(test, name, plan):
    with open(os.path.join(PAGES, name), encoding="utf-8") as stream:
        page = stream.read().replace("__PLAN__", json.dumps(plan))
    path = os.path.join(test.context.session.work, name)
    with open(path, "w", encoding="utf-8") as stream:
        stream.write(page)
    return path


def open_menus(shell):
    """The items of the popup menus the application shows now, by name."""
    app = shell.accessible()
    found = []
    for child in app.children:
        if child.role == "window" and child.has("showing"):
            found += [item.name for item in child.find_all("menu item") if item.has("showing")]
    return found


class ContextMenu(ShellTestCase):

    def context_menu_items(self, shell, node):
        """Right-clicks node and returns the names of the menu that opens, closing it again."""
        shell.click(node, button=3)
        items = wait_until(lambda: open_menus(shell), "the context menu to open", 30, detail=shell.describe)
        shell.press("Escape")
        wait_until(lambda: not open_menus(shell), "the context menu to close", 30)
        return items

    def field(self, shell):
        def find():
            document = shell.document()
            if document is None:
                return None
            for role in ("entry", "text", "password text"):
                found = [node for node in document.find_all(role) if node.has("showing")]
                if found:
                    return found[0]
            return None
        return wait_until(find, "the page's search field", 30, detail=shell.describe)

    def test_the_page_has_no_browser_items_and_keeps_its_editing_items(self):
        shell = self.launch(**NO_TIMERS)
        shell.wait_ready()
        shell.focus_main()
        # A plain part of the page: nothing of a browser is left, so no menu at all. The
        # text field's menu that follows proves the right click reaches the page.
        heading = wait_until(lambda: shell.document().find("heading"), "the page's heading", 30)
        shell.click(heading, button=3)
        items = self.context_menu_items(shell, self.field(shell))
        self.assertTrue(EDITING_ITEMS <= set(items), items)
        self.assertEqual(set(items) & BROWSER_ITEMS, set(), items)
        shell.focus_main()
        shell.press("ctrl+q")
        self.assert_ends(shell, 0)

    def test_the_inspector_is_there_with_inspector_only(self):
        for arguments, expected in (((), False), (("--inspector",), True)):
            with self.subTest(arguments=arguments):
                shell = self.launch(arguments=arguments, **NO_TIMERS)
                shell.wait_ready()
                shell.focus_main()
                items = self.context_menu_items(shell, self.field(shell))
                self.assertEqual("Inspect Element" in items, expected, items)
                self.assertTrue(EDITING_ITEMS <= set(items), items)
                shell.press("ctrl+q")
                self.assert_ends(shell, 0)


class ColourScheme(ShellTestCase):

    def test_the_page_is_asked_for_the_themes_colour_scheme(self):
        page = os.path.join(PAGES, "color-scheme.html")
        for theme, dark in (("Adwaita", False), ("Adwaita:dark", True)):
            with self.subTest(theme=theme):
                shell = self.launch(FIXTURE_PAGE=page, GTK_THEME=theme, **NO_TIMERS)
                shell.wait_ready()
                reported = wait_until(lambda: shell.log.page_events("color-scheme"), "the page's colour scheme", 60,
                                      detail=shell.log.summary)
                self.assertEqual(reported[0]["detail"], {"dark": dark, "light": not dark})
                shell.terminate()
                self.assert_ends(shell, 0)

    def test_the_bundled_page_follows_the_theme(self):
        for theme, dark in (("Adwaita", False), ("Adwaita:dark", True)):
            with self.subTest(theme=theme):
                shell = self.launch(BUNDLED, GTK_THEME=theme, **NO_TIMERS)
                shell.wait_ready()
                # The part of the page on the screen: the view's, when the page is taller.
                document = shell.document()
                view = document.parent
                x, y, width, height = (view if view is not None and view.role == "scroll pane" else document).extents()

                def background():
                    red, green, blue = x11.pixel_at(x + 8, y + height - 8)
                    lightness = (red + green + blue) / 3
                    return (lightness < 80) if dark else (lightness > 200)
                wait_until(background, "the page's background to be %s" % ("dark" if dark else "light"), 60,
                           detail=lambda: "pixel %r" % (x11.pixel_at(x + 8, y + height - 8),))
                shell.terminate()
                self.assert_ends(shell, 0)


class PageRecovery(ShellTestCase):

    def web_processes(self, shell):
        return [process for process in shell.leftovers() if process.comm.startswith("WebKitWebProces") and process.alive]

    def test_the_page_comes_back_after_its_web_process_ended_and_its_bridge_works(self):
        shell = self.launch(FIXTURE_PAGE=page_with_plan(self, "crashing.html", {"always": False}), **NO_TIMERS)
        shell.wait_ready()
        wait_until(lambda: len(shell.log.page_events("page-load", "main")) == 1, "the page to load", 60,
                   detail=shell.log.summary)
        shell.focus_main()
        shell.press("ctrl+f")  # the page then follows a redirect that ends its web process
        wait_until(lambda: len(shell.log.page_events("page-load", "main")) == 2, "the page to load again", 60,
                   detail=shell.log.summary)
        self.assertEqual(len(shell.log.requests("/fixture/redirect")), 1)
        shell.wait_ready()
        button = wait_until(lambda: shell.document() and shell.document().find("push button", "directory"),
                            "the page's button", 30)
        button.do_action("press")
        chooser = Chooser.wait(shell, "选择本机音效文件夹")
        chooser.cancel()
        answers = wait_until(lambda: shell.log.page_events("tallowby-file-dialog"), "the page's answer", 30,
                             detail=shell.log.summary)
        self.assertEqual(answers[0]["detail"]["path"], None)
        shell.focus_main()
        shell.press("ctrl+q")
        self.assert_ends(shell, 0)

    def test_a_page_that_ends_its_web_process_every_time_is_loaded_three_times_more(self):
        shell = self.launch(FIXTURE_PAGE=page_with_plan(self, "crashing.html", {"always": True}), **NO_TIMERS)
        wait_until(lambda: len(shell.log.requests("/fixture/redirect")) == 4, "four loads that end the web process",
                   120, detail=shell.log.summary)
        # Once the last one has ended, no web process is left to show anything.
        wait_until(lambda: not self.web_processes(shell), "the last web process to end", 60,
                   detail=lambda: repr(self.web_processes(shell)))
        shell.terminate()
        self.assert_ends(shell, 0)
        self.assertEqual(len(shell.log.page_events("about-to-crash")), 4, shell.log.summary())
        self.assertEqual(len(shell.log.requests("/fixture/redirect")), 4)


class FailedLoads(ShellTestCase):

    def test_redirects_that_fail_or_are_refused_keep_the_page(self):
        plan = {"steps": [{"how": "script", "url": "/fixture/redirect?to=" + target} for target in
                          ("data%3Atext%2Fhtml%2C%3Cp%3Edata%3C%2Fp%3E", "about%3Ablank",
                           "javascript%3Aalert(1)", "http%3A%2F%2F127.0.0.1%3A25%2F")],
                "frames": [], "settle": 1000, "then": None}
        shell = self.launch(FIXTURE_PAGE=page_with_plan(self, "navigation.html", plan), **NO_TIMERS)
        shell.wait_ready()
        wait_until(lambda: shell.log.page_events("nav-settled"), "the page to live through every redirect", 60,
                   detail=shell.log.summary)
        self.assertEqual(len(shell.log.page_events("nav-attempt")), 4)
        self.assertEqual(len(shell.log.page_events("page-load", "main")), 1, "the page was never loaded again")
        self.assertEqual(len(shell.log.requests("/fixture/redirect")), 4)
        shell.terminate()
        self.assert_ends(shell, 0)

    def test_targets_with_malformed_escapes_are_allowed(self):
        plan = {"steps": [], "frames": [], "settle": 200, "then": "/other?q=100%&p=%zz"}
        shell = self.launch(FIXTURE_PAGE=page_with_plan(self, "navigation.html", plan), **NO_TIMERS)
        shell.wait_ready()
        wait_until(lambda: shell.log.page_events("page-load", "other"), "the page to go on to /other", 60,
                   detail=shell.log.summary)
        self.assertEqual([request["path"] for request in shell.log.requests("/other")], ["/other?q=100%&p=%zz"])
        shell.terminate()
        self.assert_ends(shell, 0)


class StartAndQuit(ShellTestCase):

    def test_keys_typed_during_the_start_press_no_button(self):
        shell = self.launch(FIXTURE_MODE="silent", **NO_TIMERS)
        _, _, button = shell.overlay()
        shell.focus_main()
        self.assertFalse(button.has("focused"))
        shell.press("space", "Return")
        # Tab brings the focus to the button, and Space presses it: the keys reach the window.
        def focused():
            if button.has("focused"):
                return True
            shell.press("Tab")
            return False
        wait_until(focused, "Tab to bring the focus to the quit button", 30, interval=0.5)
        self.assertTrue(shell.running(), "the keys typed before pressed nothing")
        self.assertEqual(shell.log.of("signal"), [])
        shell.press("space")
        self.assert_ends(shell, 0)
        self.assertIn({"event": "signal", "signal": "sigterm"}, shell.log.of("signal"))

    def start_with_a_chooser(self):
        shell = self.launch(FIXTURE_AUTOPOST='[{"kind": "directory"}]', **NO_TIMERS)
        shell.wait_ready()
        chooser = Chooser.wait(shell, "选择本机音效文件夹")
        return shell, chooser

    def assert_quits(self, shell, chooser):
        self.assert_ends(shell, 0)
        self.assertIn({"event": "signal", "signal": "sigterm"}, shell.log.of("signal"))

    def test_ctrl_q_in_the_chooser_quits(self):
        shell, chooser = self.start_with_a_chooser()
        shell.focus(shell.dialog_window(), chooser.node)
        shell.press("ctrl+q")
        self.assert_quits(shell, chooser)

    def test_ctrl_q_in_the_window_quits(self):
        shell, chooser = self.start_with_a_chooser()
        shell.focus_main()
        shell.press("ctrl+q")
        self.assert_quits(shell, chooser)

    def test_the_close_button_quits(self):
        shell, chooser = self.start_with_a_chooser()
        shell.close_window()
        self.assert_quits(shell, chooser)

    def test_the_menus_quit_item_quits(self):
        shell, chooser = self.start_with_a_chooser()
        frame = shell.frame()
        menu = frame.find("menu", "TESKAR DUDIV", into_documents=False)
        item = menu.find("menu item", "退出 TESKAR DUDIV", max_depth=0)
        shell.click(menu)
        wait_until(lambda: item.has("showing"), "the application menu to open", 30)
        shell.click(item)
        self.assert_quits(shell, chooser)

    def test_a_kind_with_a_nul_is_no_kind(self):
        shell = self.launch(FIXTURE_AUTOPOST='[{"kind": "directory\\u0000junk"}, {"kind": "catalog_parent"}]',
                            **NO_TIMERS)
        shell.wait_ready()
        # Had the first been taken as "directory", its chooser would be up and the second dropped.
        chooser = Chooser.wait(shell, "选择恢复副本的父文件夹")
        self.assertIsNone(shell.toplevel("file chooser", "选择本机音效文件夹"))
        chooser.cancel()
        shell.focus_main()
        shell.press("ctrl+q")
        self.assert_ends(shell, 0)
