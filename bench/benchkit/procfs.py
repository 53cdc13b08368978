"""What /proc tells of a process tree: who descends from whom, peak and proportional
memory, CPU time."""

import os

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def _read(path):
    try:
        with open(path, "rb") as stream:
            return stream.read().decode("utf-8", "replace")
    except (FileNotFoundError, ProcessLookupError, PermissionError):
        return None


def _stat_fields(pid):
    """The fields of /proc/<pid>/stat after the command name (state is field 0)."""
    text = _read("/proc/%d/stat" % pid)
    if text is None:
        return None
    return text[text.rindex(")") + 2:].split()


def comm(pid):
    text = _read("/proc/%d/comm" % pid)
    return None if text is None else text.strip()


def executable(pid):
    try:
        return os.readlink("/proc/%d/exe" % pid)
    except OSError:
        return None


def alive(pid):
    fields = _stat_fields(pid)
    return fields is not None and fields[0] not in ("Z", "X")


def parents():
    table = {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            fields = _stat_fields(int(name))
            if fields is not None and fields[0] not in ("Z", "X"):
                table[int(name)] = int(fields[1])
    return table


def descendants(root, table=None):
    """Live descendants of root, not root itself."""
    table = parents() if table is None else table
    children = {}
    for pid, ppid in table.items():
        children.setdefault(ppid, []).append(pid)
    found, todo = [], list(children.get(root, []))
    while todo:
        pid = todo.pop()
        found.append(pid)
        todo.extend(children.get(pid, []))
    return found


def tree(root, excluded=()):
    """root and its live descendants, without the excluded processes and theirs."""
    table = parents()
    skip = set()
    for pid in excluded:
        if pid is not None:
            skip.add(pid)
            skip.update(descendants(pid, table))
    members = [root] + descendants(root, table)
    return [pid for pid in members if pid not in skip]


def status_kib(pid, key):
    text = _read("/proc/%d/status" % pid)
    if text is None:
        return None
    for line in text.splitlines():
        if line.startswith(key + ":"):
            return int(line.split()[1])
    return None


def environment_names(pid):
    """The names of the variables in the environment pid was started with; empty when
    /proc does not tell."""
    text = _read("/proc/%d/environ" % pid)
    if text is None:
        return set()
    return {entry.split("=", 1)[0] for entry in text.split("\0") if entry}


def pss_kib(pid):
    text = _read("/proc/%d/smaps_rollup" % pid)
    if text is None:
        return None
    for line in text.splitlines():
        if line.startswith("Pss:"):
            return int(line.split()[1])
    return None


def cpu_seconds(pid):
    """User and system time of every thread of pid, ended ones included."""
    fields = _stat_fields(pid)
    if fields is None:
        return None
    # utime and stime are fields 14 and 15 of stat, 12 and 13 after the name.
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS
