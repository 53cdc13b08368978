"""On a Wayland compositor (Weston) the application starts, shows its page with the bridge in
place, and quits through SIGTERM with the server stopped. The application has no X display:
GTK draws on Wayland or does not start."""

import os
import unittest

import desktop_session as session
from x11_window import Screen

PAGE_BACKGROUND = (250, 250, 250)  # the reference page's body colour


def share_of_page_background(pixels):
    samples = [pixels.at(x, y) for y in range(0, pixels.height, 8) for x in range(0, pixels.width, 8)]
    return sum(1 for colour in samples if colour == PAGE_BACKGROUND) / len(samples)


class RunsOnWayland(unittest.TestCase):

    def test_shows_the_page_under_weston(self):
        home = session.private_home(self, "wayland")
        event_log = os.path.join(home, "events.jsonl")
        env = session.isolated_environment(home)
        with session.VirtualDisplay(1700, 1100) as display, \
                session.Weston(display.name, os.path.join(home, "weston.log")) as weston, \
                session.SessionBus(env) as bus, Screen(display.name) as screen:
            # WAYLAND_DEBUG logs the requests, among them the window's app id.
            env.update(GDK_BACKEND="wayland", XDG_RUNTIME_DIR=weston.runtime_dir, WAYLAND_DISPLAY=weston.socket,
                       WAYLAND_DEBUG="client", DBUS_SESSION_BUS_ADDRESS=bus.address, TALLOWBY_EVENT_LOG=event_log)
            with session.AppRun(session.APP, env, home, os.path.join(home, "app.log")) as app:
                page_load = app.wait_for(lambda: session.server_log_has_page_load(event_log), "the page-load event")
                self.assertEqual(page_load["detail"], {"bridge": True})
                # The app id names the desktop entry, so docks group the window under its launcher.
                self.assertIn('set_app_id("%s")' % session.APPLICATION_ID, app.output())

                # The compositor's output shows the page: its background fills much of the screen.
                whole_screen = (0, 0, 1700, 1100)
                app.wait_for(lambda: share_of_page_background(screen.grab(whole_screen)) > 0.3,
                             "the page on the compositor's output")
                screen.grab(whole_screen).save_png(session.artifact_path("wayland-page.png"))

                servers = session.server_pids(app.pid)
                self.assertEqual(len(servers), 1, servers)
                self.assertEqual(app.quit_with_sigterm(), 0, app.output())
                self.assertFalse(session.process_exists(servers[0]), "the server outlived the application")


if __name__ == "__main__":
    unittest.main()
