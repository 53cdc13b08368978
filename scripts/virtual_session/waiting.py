"""Waiting for a condition by polling it, with a generous limit: never a fixed sleep."""

import time

DEFAULT_TIMEOUT = 60.0
POLL_INTERVAL = 0.1
PROGRESS_EVERY = 10.0


class WaitTimeout(AssertionError):
    """A condition did not hold within its limit (in a test, an assertion failure)."""


def wait_until(condition, description, timeout=DEFAULT_TIMEOUT, interval=POLL_INTERVAL, detail=None,
               progress=None):
    """Calls condition() until it returns something truthy and returns that value.

    On time-out raises WaitTimeout naming the description and, if given, what detail()
    reports about the state at that moment. If given, progress(seconds) is called every
    PROGRESS_EVERY seconds with how long it has waited so far."""
    started = time.monotonic()
    deadline = started + timeout
    next_progress = started + PROGRESS_EVERY
    while True:
        value = condition()
        if value:
            return value
        now = time.monotonic()
        if now >= deadline:
            message = "timed out after %.0f s waiting for %s" % (timeout, description)
            if detail is not None:
                try:
                    message += "\n" + str(detail())
                except Exception as error:  # the report must not hide the time-out
                    message += "\n(no detail: %s)" % error
            raise WaitTimeout(message)
        if progress is not None and now >= next_progress:
            progress(now - started)
            next_progress = now + PROGRESS_EVERY
        time.sleep(interval)
