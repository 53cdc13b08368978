"""The fixture server's timed event log (FIXTURE_LOG with FIXTURE_LOG_TIMES=1): one JSON
object per line, each with "t", seconds of CLOCK_MONOTONIC, the clock of time.monotonic()
here, so a time read here and a time logged there can be subtracted."""

import json
import time


class Timeout(Exception):
    pass


class EventLog:
    def __init__(self, path):
        self.path = path
        self._events = []
        self._offset = 0
        self._partial = b""

    def events(self):
        """Every event so far, read incrementally."""
        try:
            with open(self.path, "rb") as stream:
                stream.seek(self._offset)
                data = stream.read()
        except FileNotFoundError:
            return self._events
        self._offset += len(data)
        lines = (self._partial + data).split(b"\n")
        self._partial = lines.pop()
        self._events.extend(json.loads(line) for line in lines if line)
        return self._events

    def first(self, predicate):
        for event in self.events():
            if predicate(event):
                return event
        return None

    def wait_for(self, predicate, timeout, what, alive=None):
        """The first event that satisfies predicate; polls every millisecond. alive(), when
        given, is asked between polls: a contender that has ended will log nothing more."""
        deadline = time.monotonic() + timeout
        while True:
            event = self.first(predicate)
            if event is not None:
                return event
            if time.monotonic() > deadline:
                raise Timeout("no %s within %.0f s" % (what, timeout))
            if alive is not None and not alive():
                raise Timeout("the program ended before %s" % what)
            time.sleep(0.001)


def is_request(path, method="GET"):
    return lambda event: event["event"] == "request" and event["method"] == method and event["path"] == path


def is_answer(prefix):
    return lambda event: event["event"] == "answered" and event["path"].startswith(prefix)


def is_probe_request(event):
    return event["event"] == "request" and event["path"].startswith("/api/startup-probe/")


def is_page_load(event):
    return event["event"] == "page-event" and event.get("type") == "page-load"


def is_event(name):
    return lambda event: event["event"] == name
