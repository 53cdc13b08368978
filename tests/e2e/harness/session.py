"""One isolated desktop session per test: a private home and runtime directory, a virtual
X display (Xvfb) and a session bus (dbus-daemon) on which the accessibility bus is
started on demand."""

import os
import signal

from harness import processes
from virtual_session import session

# Set by the runner for each test process and inherited by everything the test starts, so
# that whatever a killed test left behind can be found and ended.
SESSION_MARKER = "WENDLOW_E2E_SESSION"


class Session(session.Session):
    """Created by the runner before a test and closed after it, whatever happened."""

    def __init__(self, artifacts, screen=None, window_manager=False):
        # The caller's choice of fatal criticals (./test.sh makes them fatal) and the mark
        # reach every process of the session. screen: the display's (width, height);
        # window_manager: Openbox on the display.
        super().__init__("wendlow-e2e-", artifacts, variables={"NO_AT_BRIDGE": "0"},
                         inherited=("G_DEBUG", SESSION_MARKER), screen=screen, window_manager=window_manager)
        self.artifacts = artifacts

    @property
    def xvfb(self):
        """The display's process: a test may end the display under the application."""
        return self.virtual_display.process

    def base_environment(self):
        return self.environment()

    def open(self):
        super().open()
        # This process talks to the same display and bus (Atspi finds the accessibility
        # bus through the session bus), so set them before anything connects.
        for name in ("AT_SPI_BUS_ADDRESS", "GTK_A11Y", "WAYLAND_DISPLAY"):
            os.environ.pop(name, None)
        os.environ.update(self.base_environment())
        return self

    def close(self):
        """Ends everything this test started (the application, its server, WebKit's helpers,
        the buses and the display): every descendant of this process."""
        leftovers = [process for process in processes.descendants(os.getpid())]
        processes.kill([process.pid for process in leftovers], signal.SIGKILL)
        super().close(timeout=10)
        processes.reap_orphans()
