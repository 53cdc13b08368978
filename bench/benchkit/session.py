"""A private desktop session for the benchmark: a virtual display (Xvfb), a session bus,
a private home; and the clean-up of every process the benchmark started."""

import ctypes
import os
import signal
import time

from benchkit import procfs
from virtual_session import session

PR_SET_CHILD_SUBREAPER = 36


def become_subreaper():
    """Orphans of what we start (a server left by a shell, Chromium's helpers) become our
    children, so the clean-up finds them."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "prctl(PR_SET_CHILD_SUBREAPER)")


class Session(session.Session):
    def __init__(self, artifacts):
        super().__init__("wendlow-bench-", artifacts, variables={"PYTHONDONTWRITEBYTECODE": "1"})

    def end_leftovers(self):
        """Ends every descendant of this process except the session's own services: the
        display, the bus, and what the bus started on demand (the accessibility bus, the
        desktop portal), as a desktop session keeps them from one program's start to the
        next. Ended after each round, they made every start pay for starting them again
        (the portal alone: about 150 ms inside GtkApplication's startup). The bus lets the
        services it starts go, so they reach us as orphans; they are known by the
        DBUS_STARTER_BUS_TYPE that a bus gives every service it starts."""
        table = procfs.parents()
        descendants = procfs.descendants(os.getpid(), table)
        keep = self.helper_pids()
        keep |= {pid for pid in descendants if "DBUS_STARTER_BUS_TYPE" in procfs.environment_names(pid)}
        keep |= {pid for kept in list(keep) for pid in procfs.descendants(kept, table)}
        end_all([pid for pid in descendants if pid not in keep])

    def close(self):
        end_all(procfs.descendants(os.getpid()))
        super().close(timeout=5)


def end_all(pids, grace=2.0):
    """SIGTERM, then SIGKILL to what is left after grace seconds; reaps our children."""
    for number, wait in ((signal.SIGTERM, grace), (signal.SIGKILL, 5.0)):
        alive = [pid for pid in pids if procfs.alive(pid)]
        for pid in alive:
            try:
                os.kill(pid, number)
            except ProcessLookupError:
                pass
        deadline = time.monotonic() + wait
        while time.monotonic() < deadline and any(procfs.alive(pid) for pid in alive):
            reap()
            time.sleep(0.02)
    reap()


def reap():
    """Collects our ended children (the subreaper also inherits orphans)."""
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return
