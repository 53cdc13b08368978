"""Appends events reported by the page to a file, one JSON object per line."""

import json
import os
import threading

EVENT_LOG_VARIABLE = "TALLOWBY_EVENT_LOG"


class EventLog:
    """Writes to the file named at creation; with no file, events are dropped."""

    def __init__(self, path):
        self._path = path or None
        self._lock = threading.Lock()

    @classmethod
    def from_environment(cls):
        return cls(os.environ.get(EVENT_LOG_VARIABLE))

    def append(self, event_type, detail):
        if self._path is None:
            return
        line = json.dumps({"type": event_type, "detail": detail}, ensure_ascii=False) + "\n"
        with self._lock:
            with open(self._path, "a", encoding="utf-8") as stream:
                stream.write(line)
                stream.flush()
