"""The process table, read from /proc: which processes of one test run are still alive."""

import ctypes
import os
import signal

PR_SET_CHILD_SUBREAPER = 36


def become_subreaper():
    """Orphans of our descendants (a server left behind by an ended shell) become our
    children instead of init's, so they stay visible and can be cleaned up."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "prctl(PR_SET_CHILD_SUBREAPER)")


def _read(path, mode="rb"):
    try:
        with open(path, mode) as stream:
            return stream.read()
    except (FileNotFoundError, ProcessLookupError, PermissionError):
        return None


class ProcessInfo:
    def __init__(self, pid, ppid, state, comm, cmdline, cwd):
        self.pid, self.ppid, self.state, self.comm, self.cmdline, self.cwd = pid, ppid, state, comm, cmdline, cwd

    @property
    def alive(self):
        """Running or sleeping; a zombie has ended and only waits to be reaped."""
        return self.state not in ("Z", "X")

    def __repr__(self):
        return "pid %d (ppid %d, state %s, cwd %s): %s" % (
            self.pid, self.ppid, self.state, self.cwd, " ".join(self.cmdline)[:200])


def info(pid):
    stat = _read("/proc/%d/stat" % pid)
    if stat is None:
        return None
    # comm may contain spaces and parentheses: it ends at the last ")".
    text = stat.decode("utf-8", "replace")
    comm = text[text.index("(") + 1:text.rindex(")")]
    fields = text[text.rindex(")") + 2:].split()
    raw = _read("/proc/%d/cmdline" % pid) or b""
    cmdline = [part.decode("utf-8", "replace") for part in raw.split(b"\0") if part]
    try:
        cwd = os.readlink("/proc/%d/cwd" % pid)
    except OSError:
        cwd = None
    return ProcessInfo(pid, int(fields[1]), fields[0], comm, cmdline, cwd)


def all_pids():
    return [int(name) for name in os.listdir("/proc") if name.isdigit()]


def environment_has(pid, name, value):
    environ = _read("/proc/%d/environ" % pid)
    return environ is not None and ("%s=%s" % (name, value)).encode() in environ.split(b"\0")


def marked(name, value):
    """Live processes whose environment carries name=value (inherited by every process
    the application, its server and the server's children start)."""
    found = []
    for pid in all_pids():
        if pid == os.getpid() or not environment_has(pid, name, value):
            continue
        process = info(pid)
        if process is not None and process.alive:
            found.append(process)
    return found


def alive(pid):
    process = info(pid)
    return process is not None and process.alive


def descendants(root):
    """Every process below root in the parent tree (zombies too), deepest first."""
    children = {}
    for pid in all_pids():
        process = info(pid)
        if process is not None:
            children.setdefault(process.ppid, []).append(process)
    found, stack = [], [root]
    while stack:
        for process in children.get(stack.pop(), []):
            found.append(process)
            stack.append(process.pid)
    return list(reversed(found))


def children(pid):
    """The process ids of pid's children (any of its threads' children), read from /proc
    without a scan of the whole table; [] once it has gone."""
    found = []
    try:
        threads = os.listdir("/proc/%d/task" % pid)
    except (FileNotFoundError, ProcessLookupError):
        return found
    for thread in threads:
        text = _read("/proc/%d/task/%s/children" % (pid, thread)) or b""
        found += [int(child) for child in text.split()]
    return found


def kill(pids, sig=signal.SIGKILL):
    for pid in pids:
        try:
            os.kill(pid, sig)
        except (ProcessLookupError, PermissionError):
            pass


def reap_orphans(exclude=()):
    """Collects the exit status of ended processes that were handed to us as subreaper,
    so they do not linger as zombies; leaves the processes in exclude to their owners."""
    for process in descendants(os.getpid()):
        if process.ppid == os.getpid() and not process.alive and process.pid not in exclude:
            try:
                os.waitpid(process.pid, os.WNOHANG)
            except ChildProcessError:
                pass


def process_group(pid):
    """The process group of pid, or None once it has gone."""
    stat = _read("/proc/%d/stat" % pid)
    if stat is None:
        return None
    text = stat.decode("utf-8", "replace")
    return int(text[text.rindex(")") + 2:].split()[2])


def group_members(group):
    """Live processes (not zombies) of the process group."""
    found = []
    for pid in all_pids():
        if process_group(pid) == group:
            process = info(pid)
            if process is not None and process.alive:
                found.append(process)
    return found
