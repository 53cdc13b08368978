"""A desktop session of its own, for whatever runs the application without the caller's
desktop: the end-to-end and desktop tests, the benchmark and the first run on a machine
without a display.

- `session`: private home, runtime and work folders, a virtual display, a session bus, and
  the environment every process of the session sees
- `display`, `bus`: the virtual display (Xvfb) and the session bus (dbus-daemon) alone
- `window_manager`: a window manager on the display (Openbox, `openbox-rc.xml`), for a
  session that asks for one
- `children`: starting a helper that reports on a pipe when it is ready, and ending one
- `screen`: the top-level windows of an X display and pictures of it
- `pixels`: a picture of the screen, its colours, and its PNG file
- `waiting`: waiting for a condition with a generous limit

Needs Debian's python3-xlib and python3-gi (with GdkPixbuf) for `screen` and `pixels`; the
rest is the standard library.
"""
