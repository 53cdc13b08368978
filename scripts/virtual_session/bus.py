"""A private D-Bus session bus."""

from virtual_session import children


class SessionBus(children.Helper):
    """A dbus-daemon of its own; the accessibility bus is started on it on demand. The
    services it starts get `env`, so the accessibility bus's socket lands in that
    environment's XDG_RUNTIME_DIR rather than in a place shared with other sessions.
    `address` is the DBUS_SESSION_BUS_ADDRESS value once started."""

    def __init__(self, env=None, log_path=None):
        self.env = env
        self.log_path = log_path
        self.address = None

    def start(self):
        self.process, self.address = children.start_reporting(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address={fd}"], "dbus-daemon",
            self.log_path, self.env)
        return self
