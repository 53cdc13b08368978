"""The startup overlay takes the theme's window background: dark under a dark theme, light
under a light one, never the white of an empty web view.

The server never announces (fixture mode "silent"), so the overlay stays up. The display's
root window is white, so an unpainted window cannot pass for a painted one.
"""

import os
import unittest

import desktop_session as session
from x11_window import Screen, luminance

WHITE = (255, 255, 255)

# Points of the window, as fractions of its width and height, that the overlay covers and
# that lie clear of the label, spinner and button in the middle and of the menu bar on top.
SAMPLE_POINTS = [(fx, fy) for fx in (0.05, 0.25, 0.75, 0.95) for fy in (0.2, 0.5, 0.9)]


def overlay_samples(pixels):
    return [pixels.at(int(fx * (pixels.width - 1)), int(fy * (pixels.height - 1))) for fx, fy in SAMPLE_POINTS]


def painted_overlay(screen, window):
    """The sampled colour once the overlay is painted evenly (not the white root), else None."""
    pixels = screen.grab(screen.rectangle(window))
    samples = overlay_samples(pixels)
    if len(set(samples)) == 1 and samples[0] != WHITE:
        return pixels
    return None


def middle_band_differs(pixels, background):
    """True when the band across the window's middle holds something else than the background:
    the status label."""
    return any(pixels.at(x, y) != background
               for y in range(45 * pixels.height // 100, 55 * pixels.height // 100)
               for x in range(pixels.width // 3, 2 * pixels.width // 3, 2))


class OverlayFollowsTheTheme(unittest.TestCase):

    def run_overlay(self, theme, scale=1):
        home = session.private_home(self, "theme")
        fixture_log = os.path.join(home, "fixture.jsonl")
        env = session.isolated_environment(home)
        env.update(GTK_THEME=theme, TALLOWBY_SOURCE=session.FIXTURE_SOURCE, FIXTURE_MODE="silent",
                   FIXTURE_LOG=fixture_log, GDK_SCALE=str(scale))
        size = (1600 * scale, 1000 * scale)
        with session.VirtualDisplay(*size, white_root=True) as display, session.SessionBus(env) as bus:
            env.update(DISPLAY=display.name, DBUS_SESSION_BUS_ADDRESS=bus.address)
            with session.AppRun(session.APP, env, home, os.path.join(home, "app.log")) as app, \
                    Screen(display.name) as screen:
                app.wait_for(lambda: session.fixture_log_has(fixture_log, "started"), "the server's start")
                window = app.wait_for(lambda: screen.viewable_window_of(app.pid), "the window")
                pixels = app.wait_for(lambda: painted_overlay(screen, window), "the painted overlay")
                pixels.save_png(session.artifact_path("overlay-%s-scale%d.png" % (theme.replace(":", "-"), scale)))
                rectangle = screen.rectangle(window)
                self.assertEqual(app.quit_with_sigterm(), 0, app.output())
        background = overlay_samples(pixels)[0]
        return background, pixels, rectangle

    def test_dark_theme_gives_a_dark_overlay(self):
        background, pixels, _ = self.run_overlay("Adwaita:dark")
        self.assertLess(luminance(background), 0.3, background)
        self.assertTrue(middle_band_differs(pixels, background), "no label in the middle of the overlay")

    def test_light_theme_gives_a_light_overlay(self):
        background, pixels, _ = self.run_overlay("Adwaita")
        self.assertGreater(luminance(background), 0.8, background)
        self.assertTrue(middle_band_differs(pixels, background), "no label in the middle of the overlay")

    def test_scale_two_doubles_the_window_and_keeps_the_overlay(self):
        background, pixels, rectangle = self.run_overlay("Adwaita:dark", scale=2)
        _, _, width, height = rectangle
        self.assertEqual(width, 2 * 1280)
        self.assertGreaterEqual(height, 2 * 820)
        self.assertLess(luminance(background), 0.3, background)
        self.assertTrue(middle_band_differs(pixels, background), "no label in the middle of the overlay")


if __name__ == "__main__":
    unittest.main()
