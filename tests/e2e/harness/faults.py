"""Helpers of the fault and load scenarios: a stranger answering HTTP on 127.0.0.1, a source
folder whose server fails while importing, the memory of a process, measured ends of
processes, and the figures a test measured."""

import json
import os
import sys
import tempfile
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from harness import processes
from harness.waiting import wait_until

MIB = 1024 * 1024


class Stranger:
    """An HTTP server in the test's own process that knows no token: it answers 404 to
    every request and records (method, path) of each."""

    def __init__(self):
        self.requests = []
        lock = threading.Lock()
        requests = self.requests

        class Handler(BaseHTTPRequestHandler):
            def log_message(self, format, *args):  # noqa: A002 - signature of the base class
                pass

            def answer(self):
                with lock:
                    requests.append((self.command, self.path))
                body = b"not found\n"
                self.send_response(404)
                self.send_header("Content-Type", "text/plain")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            do_GET = do_POST = do_HEAD = answer

        self.httpd = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.httpd.daemon_threads = True
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


FAILING_SERVER = """import json, os
# Reports its start the way the fixture server does, then fails while being imported.
if os.environ.get("FIXTURE_LOG"):
    with open(os.environ["FIXTURE_LOG"], "a", encoding="utf-8") as log:
        log.write(json.dumps({"event": "started", "mode": "import-fails", "pid": os.getpid()}) + "\\n")
raise ImportError("tallowby.server: a module it needs is missing")
"""


def failing_import_source(parent):
    """A source folder whose tallowby/server.py logs its start in FIXTURE_LOG, as the fixture
    server does, and then raises ImportError while it is imported."""
    folder = tempfile.mkdtemp(prefix="import-fails-", dir=parent)
    package = os.path.join(folder, "tallowby")
    os.mkdir(package)
    with open(os.path.join(package, "__init__.py"), "w", encoding="utf-8"):
        pass
    with open(os.path.join(package, "server.py"), "w", encoding="utf-8") as stream:
        stream.write(FAILING_SERVER)
    return folder


EARLY_INTERPRETER = r"""#!/bin/sh
# Run in the interpreter's place (TALLOWBY_PYTHON) as "$0 -u -m tallowby.server ...": it
# ignores SIGTERM, logs its start as the fixture server does, writes its line at once (if it
# has one), and stays (its command line still names the server module) until it is killed.
trap '' TERM
printf '{"event": "started", "mode": "early", "pid": %d}\n' $$ >> "$FIXTURE_LOG"
LINE
exec /usr/bin/python3 -c 'import time; time.sleep(600)' "$@"
"""


def early_interpreter(parent, line=None):
    """An interpreter for TALLOWBY_PYTHON that ignores SIGTERM and writes line (if any) the
    moment it runs, long before the application's window can exist: a sh script, which
    starts in a millisecond where Python takes tens."""
    folder = tempfile.mkdtemp(prefix="early-", dir=parent)
    path = os.path.join(folder, "interpreter")
    written = "printf '%%s\\n' '%s'" % line.replace("'", "'\\''") if line else ":"
    with open(path, "w", encoding="utf-8") as stream:
        stream.write(EARLY_INTERPRETER.replace("LINE", written, 1))
    os.chmod(path, 0o755)
    return path


def memory(pid):
    """{"rss": VmRSS, "hwm": VmHWM} of the process in bytes, or None once it has gone."""
    try:
        with open("/proc/%d/status" % pid, encoding="ascii", errors="replace") as stream:
            text = stream.read()
    except (FileNotFoundError, ProcessLookupError):
        return None
    found = {}
    for line in text.splitlines():
        name, _, value = line.partition(":")
        if name in ("VmRSS", "VmHWM"):
            found[name[2:].lower()] = int(value.split()[0]) * 1024
    return found if len(found) == 2 else None


def bytes_read(pid):
    """What the process has read so far (rchar of /proc/<pid>/io), or None."""
    try:
        with open("/proc/%d/io" % pid, encoding="ascii") as stream:
            for line in stream:
                if line.startswith("rchar:"):
                    return int(line.split()[1])
    except (FileNotFoundError, ProcessLookupError):
        pass
    return None


class MemorySampler:
    """Samples the memory of a process on a thread of its own until stopped."""

    def __init__(self, pid, interval=0.02):
        self.pid = pid
        self.interval = interval
        self.samples = 0
        self.peak_rss = 0
        self.hwm = 0
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        while not self._stop.is_set():
            self.take()
            self._stop.wait(self.interval)

    def take(self):
        now = memory(self.pid)
        if now is not None:
            self.samples += 1
            self.peak_rss = max(self.peak_rss, now["rss"])
            self.hwm = max(self.hwm, now["hwm"])

    def stop(self):
        self._stop.set()
        self._thread.join(timeout=10)
        self.take()
        return self

    @property
    def peak(self):
        """The highest resident size seen: sampled, or the kernel's high-water mark."""
        return max(self.peak_rss, self.hwm)


def seconds_until_gone(pid, limit, since):
    """Waits up to limit seconds for the process to end (a zombie has ended); returns the
    seconds from the monotonic time since to the moment its end was seen."""
    wait_until(lambda: not processes.alive(pid), "process %d to end" % pid, limit, interval=0.005,
               detail=lambda: repr(processes.info(pid)))
    return time.monotonic() - since


class Figures:
    """What a test measured: printed to its output and kept in figures.json of its artifacts."""

    def __init__(self, artifacts):
        self.path = os.path.join(artifacts, "figures.json")
        self.values = {}

    def record(self, name, value):
        self.values[name] = value
        shown = "%.1f MiB" % (value / MIB) if name.endswith("_bytes") else value
        if isinstance(shown, float):
            shown = "%.3f" % shown
        print("FIGURE %s = %s" % (name, shown), file=sys.stderr, flush=True)
        with open(self.path, "w", encoding="utf-8") as stream:
            json.dump(self.values, stream, ensure_ascii=False, indent=1)
        return value


def open_gate(path):
    """Lets a fixture that waits at FIXTURE_GATE go on."""
    with open(path, "w", encoding="utf-8"):
        pass
