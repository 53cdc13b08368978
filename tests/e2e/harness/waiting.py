"""Polling waits with generous limits: the only way tests synchronise with the application."""

import time

DEFAULT_TIMEOUT = 60.0
POLL_INTERVAL = 0.1


class WaitTimeout(AssertionError):
    """A condition did not hold within its limit; an assertion failure of the test."""


def wait_until(condition, description, timeout=DEFAULT_TIMEOUT, interval=POLL_INTERVAL, detail=None):
    """Calls condition() until it returns something truthy and returns that value.

    On time-out raises WaitTimeout naming the description and, if given, what detail()
    reports about the state at that moment."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= deadline:
            message = "timed out after %.0f s waiting for %s" % (timeout, description)
            if detail is not None:
                try:
                    message += "\n" + str(detail())
                except Exception as error:  # the report must not hide the time-out
                    message += "\n(no detail: %s)" % error
            raise WaitTimeout(message)
        time.sleep(interval)
