"""The JSON-lines event log that the fixture server writes (FIXTURE_LOG) and the bundled
server's page-event log (TALLOWBY_EVENT_LOG)."""

import json


class EventLog:
    def __init__(self, path):
        self.path = path

    def events(self):
        """Every complete line as a dict; a line still being written is left out."""
        try:
            with open(self.path, encoding="utf-8") as stream:
                text = stream.read()
        except FileNotFoundError:
            return []
        lines = text.split("\n")
        if not text.endswith("\n"):
            lines.pop()  # still being written
        records = []
        for line in lines:
            if line.strip():
                records.append(json.loads(line))
        return records

    def of(self, event):
        return [record for record in self.events() if record.get("event") == event]

    def page_events(self, page_type=None, frame=None):
        """Reports of the fixture's page (event "page-event"), optionally of one type and frame."""
        found = []
        for record in self.of("page-event"):
            if page_type is not None and record.get("type") != page_type:
                continue
            if frame is not None and record.get("frame") != frame:
                continue
            found.append(record)
        return found

    def requests(self, path_prefix=""):
        return [record for record in self.of("request") if record.get("path", "").startswith(path_prefix)]

    def pids(self, children=True):
        """Process ids the fixture reported: its own and, with children, those of the
        children it started."""
        pids = [record["pid"] for record in self.of("started")]
        if children:
            pids += [record["pid"] for record in self.of("child")]
        return pids

    def summary(self, limit=60):
        lines = []
        for record in self.events()[-limit:]:
            lines.append(json.dumps(record, ensure_ascii=False)[:300])
        return "fixture log %s:\n  " % self.path + "\n  ".join(lines or ["(empty)"])


class TallowbyEventLog(EventLog):
    """The bundled server's log: {"type": ..., "detail": ...} per line."""

    def page_events(self, page_type=None, frame=None):
        return [record for record in self.events() if page_type is None or record.get("type") == page_type]
