"""scripts/first-run, run where there is no display: starts the application under a virtual
display, waits for its page, saves a screenshot of it, quits it, and says where the
screenshot is; the server has gone when it returns."""

import fcntl
import os
import subprocess
import unittest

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

    def test_screenshot_of_the_page_without_a_display(self):
        home = session.private_home(self, "first-run")
        screenshot = os.path.join(home, "shots", "screenshot.png")
        env = session.isolated_environment(home)
        result = subprocess.run([os.path.join(session.SOURCE_DIR, "scripts", "first-run"), session.APP, screenshot],
                                env=env, cwd=home, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                timeout=600)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn("Screenshot: " + screenshot, result.stdout)

        image = GdkPixbuf.Pixbuf.new_from_file(screenshot)
        # The window: the content area and the menu bar above it.
        self.assertEqual(image.get_width(), 1280)
        self.assertGreater(image.get_height(), 820)
        # The page, not the startup overlay or an empty view, fills the window.
        self.assertGreater(share_of_colour(image, PAGE_BACKGROUND), 0.3)

        # The server held its single-instance lock while it ran; it is free again.
        with open(env["TALLOWBY_LOCK_PATH"], "a") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)


if __name__ == "__main__":
    unittest.main()
