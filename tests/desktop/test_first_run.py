"""scripts/first-run, run where there is no display: starts the application under a virtual
display, saying what it does while it waits, waits for its page, saves a screenshot of it
(of the size the AppStream metadata gives its screenshot), quits it, and says where the
screenshot is; the server has gone when it returns."""

import fcntl
import os
import subprocess
import unittest
import xml.etree.ElementTree as ElementTree

import gi

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf  # noqa: E402

import desktop_session as session  # noqa: E402

PAGE_BACKGROUND = (250, 250, 250)  # the reference page's body colour


def share_of_colour(pixbuf, colour):
    pixels = pixbuf.get_pixels()
    stride, channels = pixbuf.get_rowstride(), pixbuf.get_n_channels()
    samples = [tuple(pixels[y * stride + x * channels:y * stride + x * channels + 3])
               for y in range(0, pixbuf.get_height(), 8) for x in range(0, pixbuf.get_width(), 8)]
    return sum(1 for sample in samples if sample == colour) / len(samples)


class FirstRun(unittest.TestCase):

    def first_run(self, name, font=None):
        """scripts/first-run in a private home, with `font` as GTK's font when given: the image."""
        home = session.private_home(self, name)
        screenshot = os.path.join(home, "shots", "screenshot.png")
        env = session.isolated_environment(home)
        if font:
            settings = os.path.join(env["XDG_CONFIG_HOME"], "gtk-3.0")
            os.makedirs(settings)
            with open(os.path.join(settings, "settings.ini"), "w") as stream:
                stream.write("[Settings]\ngtk-font-name = %s\n" % font)
        result = subprocess.run([os.path.join(session.SOURCE_DIR, "scripts", "first-run"), session.APP, screenshot],
                                env=env, cwd=home, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                timeout=600)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn("Screenshot: " + screenshot, result.stdout)
        # Before the screenshot it said what it was starting and waiting for.
        notes = [line for line in result.stdout.splitlines() if line.startswith("first-run: ")]
        for words in ("virtual", "starting", "waiting for the page", "quitting"):
            with self.subTest(words):
                self.assertTrue(any(words in note for note in notes), result.stdout)
        # The server held its single-instance lock while it ran; it is free again.
        with open(env["TALLOWBY_LOCK_PATH"], "a") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        return GdkPixbuf.Pixbuf.new_from_file(screenshot)

    def assert_window_picture(self, image):
        """The window: the page's 1280 by 820 of content and the menu bar above it. The menu
        bar's height follows the fonts installed (28 px for the picture beside the metadata,
        25 px with fonts-wqy-microhei): the metadata's width is compared, its height is not."""
        metainfo = os.path.join(session.SOURCE_DIR, "data", session.APPLICATION_ID + ".metainfo.xml")
        shown = ElementTree.parse(metainfo).getroot().find("screenshots/screenshot[@type='default']/image")
        self.assertEqual(image.get_width(), int(shown.get("width")))
        self.assertEqual(image.get_width(), 1280)
        menu_bar = image.get_height() - 820
        self.assertTrue(12 <= menu_bar <= 64, "a menu bar of %d px" % menu_bar)
        # The page, not the startup overlay or an empty view, fills the window.
        self.assertGreater(share_of_colour(image, PAGE_BACKGROUND), 0.3)

    def test_screenshot_of_the_page_without_a_display(self):
        self.assert_window_picture(self.first_run("first-run"))

    def test_screenshot_with_other_fonts(self):
        default = self.first_run("first-run-default")
        smaller = self.first_run("first-run-small-font", font="Sans 7")
        self.assertLess(smaller.get_height(), default.get_height(), "the font changes the menu bar")
        self.assert_window_picture(smaller)


if __name__ == "__main__":
    unittest.main()
