"""The page's zoom: Ctrl with plus (or "=", or the keypad's plus), minus and 0, and Ctrl with
the scroll wheel, zoom the whole page in a browser's steps; the page lays itself out in the
viewport that leaves, never sees those keys, and finds its zoom again at the next start."""

import os

from harness import x11
from harness.case import ShellTestCase
from harness.waiting import wait_until

PAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pages")
PAGE = os.path.join(PAGES, "zoom.html")
NO_TIMERS = {"WENDLOW_TEST_WARNING_SECONDS": "600", "WENDLOW_TEST_DEADLINE_SECONDS": "600"}
CONTENT_WIDTH = 1280


def css_width(zoom):
    """The viewport's width in CSS pixels at a zoom level (WebKit may round either way)."""
    return CONTENT_WIDTH / zoom


class PageZoom(ShellTestCase):

    def start(self):
        shell = self.launch(FIXTURE_PAGE=PAGE, **NO_TIMERS)
        shell.wait_ready()
        self.wait_width(shell, 1.0)
        shell.focus_main()
        heading = wait_until(lambda: shell.document() and shell.document().find("heading", "缩放测试页"),
                             "the page's heading", 30)
        shell.click(heading)  # the page has the keyboard focus
        return shell

    def widths(self, shell):
        return [event["detail"]["width"] for event in shell.log.page_events("viewport")]

    def wait_width(self, shell, zoom):
        wait_until(lambda: self.widths(shell) and abs(self.widths(shell)[-1] - css_width(zoom)) <= 1,
                   "the page's viewport at %d %%" % round(zoom * 100), 30,
                   detail=lambda: "widths seen: %r" % self.widths(shell))

    def keys(self, shell):
        return [(event["detail"]["type"], event["detail"]["key"]) for event in shell.log.page_events("key")]

    def assert_page_got_only_the_marker(self, shell):
        """The proof of a negative: a plain key pressed after the zoom keys reaches the page,
        and is all that did."""
        shell.press("m")
        wait_until(lambda: ("keyup", "m") in self.keys(shell), "the page to receive the key m", 30,
                   detail=lambda: "keys seen: %r" % self.keys(shell))
        self.assertEqual({key for _, key in self.keys(shell)}, {"m"}, "no zoom key reached the page")

    def quit(self, shell):
        shell.focus_main()
        shell.press("ctrl+q")
        self.assert_ends(shell, 0)

    def test_keys_zoom_in_out_and_back_and_never_reach_the_page(self):
        shell = self.start()
        for keys, zoom in ((("ctrl+plus",), 1.1), (("ctrl+equal",), 1.2), (("ctrl+KP_Add",), 1.33),
                           (("ctrl+minus",), 1.2), (("ctrl+KP_Subtract",), 1.1), (("ctrl+0",), 1.0),
                           (("ctrl+minus", "ctrl+minus"), 0.8)):
            shell.press(*keys)
            self.wait_width(shell, zoom)
        self.assert_page_got_only_the_marker(shell)
        self.quit(shell)

    def test_the_zoom_is_kept_for_the_next_start(self):
        shell = self.start()
        shell.press("ctrl+plus", "ctrl+plus", "ctrl+plus")
        self.wait_width(shell, 1.33)
        self.quit(shell)
        settings = os.path.join(self.context.session.home, ".config", "com.teskar.Wendlow", "settings.ini")
        self.assertTrue(os.path.exists(settings), "the level is kept in the user's configuration folder")

        again = self.launch(FIXTURE_PAGE=PAGE, **NO_TIMERS)
        again.wait_ready()
        self.wait_width(again, 1.33)
        self.assertTrue(all(abs(width - css_width(1.33)) <= 1 for width in self.widths(again)),
                        "the page starts at the kept zoom: %r" % self.widths(again))
        again.focus_main()
        again.press("ctrl+0")
        self.wait_width(again, 1.0)
        self.quit(again)

    def test_ctrl_and_the_scroll_wheel_zoom_and_the_page_sees_no_wheel(self):
        shell = self.start()
        x11.xdotool("keydown", "ctrl")
        try:
            x11.xdotool("click", "4")
            self.wait_width(shell, 1.1)
            x11.xdotool("click", "5")
            x11.xdotool("click", "5")
            self.wait_width(shell, 0.9)
        finally:
            x11.xdotool("keyup", "ctrl")
        # A plain turn of the wheel still scrolls the page, and is the first it sees.
        x11.xdotool("click", "5")
        wait_until(lambda: shell.log.page_events("scroll"), "the page to scroll", 30, detail=shell.log.summary)
        wheels = [event["detail"] for event in shell.log.page_events("wheel")]
        self.assertTrue(wheels, "the plain turn reached the page")
        self.assertFalse(any(wheel["ctrl"] for wheel in wheels), "no turn with Ctrl reached the page: %r" % wheels)
        self.quit(shell)

    def test_nothing_zooms_while_the_overlay_is_up(self):
        shell = self.launch(FIXTURE_MODE="silent", **NO_TIMERS)
        shell.overlay()
        shell.focus_main()
        shell.press("ctrl+plus", "ctrl+plus")
        # The quit that follows shows the keys were handled; nothing was kept.
        shell.press("ctrl+q")
        self.assert_ends(shell, 0)
        settings = os.path.join(self.context.session.home, ".config", "com.teskar.Wendlow", "settings.ini")
        self.assertFalse(os.path.exists(settings), "no zoom level was kept")
