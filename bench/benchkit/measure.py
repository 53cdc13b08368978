"""One measured run of a contender: start it, time the server's view of its start, sample
its memory, count its CPU time while nothing happens, end it; and the stop of Wendlow."""

import http.client
import os
import select
import signal
import subprocess
import threading
import time

from benchkit import eventlog, procfs, session
from virtual_session import children

FIXTURE_COMMAND = ["/usr/bin/python3", "-u", "-m", "tallowby.server", "--no-browser", "--port", "0"]
ANNOUNCEMENT = "Tallowby已启动：".encode("utf-8")
WAIT_SECONDS = 60.0
QUIT_SECONDS = 15.0
SAMPLE_SECONDS = 0.05


class RoundFailed(Exception):
    pass


def is_server(pid):
    """The fixture server that a contender launched (through /usr/bin/env or directly)."""
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as stream:
            return b"tallowby.server" in stream.read()
    except OSError:
        return False


def contender_tree(root):
    """root and its descendants without any fixture server and what that started."""
    members = procfs.tree(root)
    servers = [pid for pid in members if pid != root and is_server(pid)]
    return procfs.tree(root, excluded=servers) if servers else members


class MemorySampler:
    """Peak resident size (VmHWM) of every process of a tree, read until stopped; the
    kernel keeps each process's peak, so sampling only has to see each process once
    before it ends."""

    def __init__(self, root):
        self.root = root
        self.peaks = {}
        self.names = {}
        self._identities = {}
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)

    def start(self):
        self._thread.start()
        return self

    def sample(self):
        for pid in contender_tree(self.root):
            identity = procfs.executable(pid)
            peak = procfs.status_kib(pid, "VmHWM")
            if peak is None or identity is None:
                continue
            if self._identities.get(pid) != identity:
                # Between fork and exec a child reports its parent's peak: count from the exec on.
                self._identities[pid] = identity
                self.peaks[pid] = 0
            self.peaks[pid] = max(peak, self.peaks[pid])
            self.names[pid] = procfs.comm(pid)

    def _run(self):
        while not self._stop.is_set():
            self.sample()
            self._stop.wait(SAMPLE_SECONDS)

    def stop(self):
        """The last sample; what counts is the processes still there, so a child seen only
        between its fork and its exec (a server, which is not counted) leaves nothing."""
        self._stop.set()
        self._thread.join()
        self.sample()
        members = set(contender_tree(self.root))
        self.peaks = {pid: peak for pid, peak in self.peaks.items() if pid in members}
        self.names = {pid: name for pid, name in self.names.items() if pid in members}


def tree_cpu(root):
    return {pid: procfs.cpu_seconds(pid) for pid in contender_tree(root)}


def idle_cpu(root, seconds):
    """CPU seconds the tree uses in the given time; processes that start meanwhile count whole."""
    before = tree_cpu(root)
    time.sleep(seconds)
    after = tree_cpu(root)
    used = 0.0
    for pid, total in after.items():
        if total is not None:
            used += total - (before.get(pid) or 0.0)
    # Whole clock ticks, less the rounding of their sum in floating point: two ticks must
    # compare equal to a limit of 20 ms, not 18 fs above it.
    return round(used, 6)


def tree_pss_kib(root):
    return sum(procfs.pss_kib(pid) or 0 for pid in contender_tree(root))


class PidWatch:
    """The moment a process ends, read from its pidfd (readable once it has exited)."""

    def __init__(self, pid):
        self.pid = pid
        self.fd = os.pidfd_open(pid)
        self.ended = None

    def close(self):
        os.close(self.fd)


def wait_for_ends(watches, timeout):
    poller = select.poll()
    for watch in watches:
        poller.register(watch.fd, select.POLLIN)
    deadline = time.monotonic() + timeout
    while any(watch.ended is None for watch in watches):
        remaining = deadline - time.monotonic()
        if remaining <= 0:
            return False
        for fd, _ in poller.poll(remaining * 1000):
            now = time.monotonic()
            for watch in watches:
                if watch.fd == fd and watch.ended is None:
                    watch.ended = now
                    poller.unregister(fd)
    return True


class FixtureServer:
    """A fixture server in ready mode that the benchmark starts for the contenders that do
    not start their own."""

    def __init__(self, repo, env, artifacts):
        self.launched_at = time.monotonic()
        self.process = subprocess.Popen(FIXTURE_COMMAND, cwd=os.path.join(repo, "tests", "fixtures", "server"),
                                        env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=open(artifacts + "-server-stderr.txt", "wb"))
        line = self._announcement()
        self.url = line[len(ANNOUNCEMENT):].decode("utf-8").strip()
        threading.Thread(target=self._drain, daemon=True).start()

    def _announcement(self):
        ready, _, _ = select.select([self.process.stdout], [], [], WAIT_SECONDS)
        line = self.process.stdout.readline() if ready else b""
        if not line.startswith(ANNOUNCEMENT):
            raise RoundFailed("the fixture server did not announce itself: %r" % line)
        return line

    def python_start_ms(self, log):
        """From the exec to the server's main(), as logged: what any launcher waits at least."""
        started = log.first(eventlog.is_event("started"))
        return None if started is None else (started["t"] - self.launched_at) * 1000

    def _drain(self):
        for _ in self.process.stdout:
            pass

    def stop(self):
        children.stop(self.process, timeout=10)


def calibrate(repo, env, artifacts, count=20):
    """The fixture server's own share of "announcement → probe received": from a client's
    connect to the server's log entry of the request (accept, a handler thread, parsing)."""
    log = eventlog.EventLog(artifacts + "-fixture.jsonl")
    env = dict(env, FIXTURE_LOG=log.path, FIXTURE_LOG_TIMES="1")
    server = FixtureServer(repo, env, artifacts)
    try:
        host, port = server.url.split("//", 1)[1].rstrip("/").rsplit(":", 1)
        latencies = []
        for number in range(count):
            path = "/bench/calibration/%d" % number
            connection = http.client.HTTPConnection(host, int(port), timeout=WAIT_SECONDS)
            sent = time.monotonic()
            connection.request("GET", path)
            connection.getresponse().read()
            connection.close()
            logged = log.wait_for(eventlog.is_request(path), WAIT_SECONDS, "the calibration request")
            latencies.append((logged["t"] - sent) * 1000)
        return {"receive_latency_ms": latencies, "python_start_ms": server.python_start_ms(log)}
    except eventlog.Timeout as error:
        raise RoundFailed(str(error)) from None
    finally:
        server.stop()


def start(command, env, artifacts):
    with open(artifacts + "-stdout.txt", "wb") as stdout, open(artifacts + "-stderr.txt", "wb") as stderr:
        started = time.monotonic()
        process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=stdout, stderr=stderr)
    return process, started


def end(process):
    """SIGTERM (a quit), then SIGKILL to the whole tree if it is still there."""
    tree = contender_tree(process.pid) + [pid for pid in procfs.tree(process.pid) if is_server(pid)]
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=QUIT_SECONDS)
        except subprocess.TimeoutExpired:
            pass
    session.end_all([pid for pid in tree if procfs.alive(pid)] + [process.pid])
    if process.poll() is None:
        process.wait()


def shown_round(contender, env, repo, artifacts, settle, idle_seconds):
    """Starts contender, waits for its page, measures; always ends what it started."""
    log = eventlog.EventLog(artifacts + "-fixture.jsonl")
    env = dict(contender.environment(env, repo), FIXTURE_LOG=log.path, FIXTURE_LOG_TIMES="1")
    server = None if contender.launches_server else FixtureServer(repo, env, artifacts)
    process = None
    try:
        url = None if server is None else server.url
        process, started = start(contender.command(url), env, artifacts)
        sampler = MemorySampler(process.pid).start()
        try:
            alive = lambda: process.poll() is None  # noqa: E731
            page = log.wait_for(eventlog.is_request("/"), WAIT_SECONDS, "GET /", alive)
            loaded = log.wait_for(eventlog.is_page_load, WAIT_SECONDS, "the page's load event", alive)
            time.sleep(settle)
            cpu = idle_cpu(process.pid, idle_seconds)
            pss = tree_pss_kib(process.pid)
        finally:
            sampler.stop()
        result = {
            "cold_start_ms": (page["t"] - started) * 1000,
            "page_script_ms": (loaded["t"] - started) * 1000,
            "peak_rss_process_kib": sampler.peaks.get(process.pid),
            "peak_rss_tree_kib": sum(sampler.peaks.values()),
            "pss_tree_kib": pss,
            "processes": sorted(set(sampler.names.values()) - {None}),
            "process_count": len(sampler.peaks),
            "idle_cpu_ms": cpu * 1000,
            "idle_seconds": idle_seconds,
        }
        result.update(server_side_costs(log, started))
        if server is not None:
            result["server_python_start_ms"] = server.python_start_ms(log)
        return result
    except eventlog.Timeout as error:
        raise RoundFailed(str(error)) from None
    finally:
        if process is not None:
            end(process)
        if server is not None:
            server.stop()


def slow_start_round(contender, env, repo, artifacts, import_seconds):
    """A contender that launches its server, with a server that takes import_seconds to
    import before its main() runs: exec → GET /, and the shell's share of it."""
    log = eventlog.EventLog(artifacts + "-fixture.jsonl")
    env = dict(contender.environment(env, repo), FIXTURE_LOG=log.path, FIXTURE_LOG_TIMES="1",
               FIXTURE_IMPORT_DELAY=str(import_seconds))
    process = None
    try:
        process, started = start(contender.command(None), env, artifacts)
        alive = lambda: process.poll() is None  # noqa: E731
        page = log.wait_for(eventlog.is_request("/"), WAIT_SECONDS + import_seconds, "GET /", alive)
        result = {
            "cold_start_ms": (page["t"] - started) * 1000,
            "beyond_import_ms": (page["t"] - started - import_seconds) * 1000,
            "import_seconds": import_seconds,
        }
        result.update(server_side_costs(log, started))
        return result
    except eventlog.Timeout as error:
        raise RoundFailed(str(error)) from None
    finally:
        if process is not None:
            end(process)


def server_side_costs(log, started):
    """Times of the handshake as the server saw them (for the contenders that launch it)."""
    events = log.events()
    first = lambda predicate: next((event for event in events if predicate(event)), None)  # noqa: E731
    launched = first(eventlog.is_event("started"))
    announced = first(eventlog.is_event("announced"))
    probe = first(eventlog.is_probe_request)
    answered = first(eventlog.is_answer("/api/startup-probe/"))
    page = first(eventlog.is_request("/"))
    if not (launched and announced and probe and answered and page) or launched["mode"] != "ready":
        return {}
    return {
        "server_main_ms": (launched["t"] - started) * 1000,
        "server_announce_ms": (announced["t"] - launched["t"]) * 1000,
        "announce_to_probe_ms": (probe["t"] - announced["t"]) * 1000,
        "probe_to_page_ms": (page["t"] - answered["t"]) * 1000,
    }


def plain_stop_round(contender, env, repo, artifacts, settle):
    """SIGTERM to a contender that has no server of its own: the platform's cost of ending."""
    log = eventlog.EventLog(artifacts + "-fixture.jsonl")
    env = dict(contender.environment(env, repo), FIXTURE_LOG=log.path, FIXTURE_LOG_TIMES="1")
    server = FixtureServer(repo, env, artifacts)
    process = None
    watch = None
    try:
        process, _ = start(contender.command(server.url), env, artifacts)
        log.wait_for(eventlog.is_page_load, WAIT_SECONDS, "the page's load event", lambda: process.poll() is None)
        time.sleep(settle)
        watch = PidWatch(process.pid)
        engine = web_engine_watches(process.pid)
        quit_at = time.monotonic()
        process.send_signal(signal.SIGTERM)
        # Its WebKit processes may end after the program itself: the stop is over once they have.
        if not wait_for_ends([watch] + list(engine.values()), WAIT_SECONDS):
            raise RoundFailed("still running %.0f s after SIGTERM" % WAIT_SECONDS)
        last = max([watch.ended] + [other.ended for other in engine.values()])
        return {"mode": "no server", "quit_to_exit_ms": (watch.ended - quit_at) * 1000,
                "quit_to_last_process_ms": (last - quit_at) * 1000,
                "web_engine_ends_after_quit_ms": {name: (other.ended - quit_at) * 1000
                                                  for name, other in engine.items()}}
    except eventlog.Timeout as error:
        raise RoundFailed(str(error)) from None
    finally:
        if watch is not None:
            watch.close()
        for other in (engine.values() if "engine" in locals() else ()):
            other.close()
        if process is not None:
            end(process)
        server.stop()


def web_engine_watches(pid):
    """WebKit's web and network processes below the process pid, watched by name and pid."""
    names = {child: procfs.comm(child) or "" for child in contender_tree(pid)}
    return {"%s %d" % (name, child): PidWatch(child) for child, name in names.items()
            if name.startswith(("WebKitWebProces", "WebKitNetworkP"))}


def stop_round(contender, env, repo, artifacts, mode, grace, settle):
    """Quits Wendlow (SIGTERM, the path of the menu's quit) with its page shown, and times
    its exit against the server's end."""
    log = eventlog.EventLog(artifacts + "-fixture.jsonl")
    env = dict(contender.environment(env, repo), FIXTURE_LOG=log.path, FIXTURE_LOG_TIMES="1",
               FIXTURE_MODE=mode)
    process, _ = start(contender.command(None), env, artifacts)
    watches = []
    try:
        alive = lambda: process.poll() is None  # noqa: E731
        log.wait_for(eventlog.is_page_load, WAIT_SECONDS, "the page's load event", alive)
        server_pid = log.wait_for(eventlog.is_event("started"), WAIT_SECONDS, "the server", alive)["pid"]
        time.sleep(settle)
        names = {pid: procfs.comm(pid) or "" for pid in contender_tree(process.pid)}
        engine = [PidWatch(pid) for pid, name in names.items()
                  if name.startswith(("WebKitWebProces", "WebKitNetworkP"))]
        watches = [PidWatch(process.pid), PidWatch(server_pid)] + engine
        quit_at = time.monotonic()
        process.send_signal(signal.SIGTERM)
        if not wait_for_ends(watches, grace + WAIT_SECONDS):
            raise RoundFailed("the shell or its server was still running %.0f s after the quit"
                              % (grace + WAIT_SECONDS))
        shell, server = watches[:2]
        # WebKit's processes end before the shell does; the last of them against the server's end.
        engine_end = max((watch.ended for watch in engine), default=None)
        return {
            "web_engine_ends_after_quit_ms": {"%s %d" % (names[watch.pid], watch.pid):
                                              (watch.ended - quit_at) * 1000 for watch in engine},
            "web_engine_end_after_server_end_ms": None if engine_end is None else (engine_end - server.ended) * 1000,
            "mode": mode,
            "quit_to_exit_ms": (shell.ended - quit_at) * 1000,
            "quit_to_exit_minus_grace_ms": (shell.ended - quit_at - (grace if mode == "ignore-term" else 0)) * 1000,
            "server_end_to_exit_ms": (shell.ended - server.ended) * 1000,
            "quit_to_server_end_ms": (server.ended - quit_at) * 1000,
            # The program's last process gone (the shell, its server and WebKit's processes).
            "quit_to_last_process_ms": (max([shell.ended, server.ended] + [w.ended for w in engine]) - quit_at) * 1000,
            "exit_status": process.wait(),
        }
    except eventlog.Timeout as error:
        raise RoundFailed(str(error)) from None
    finally:
        for watch in watches:
            watch.close()
        end(process)
