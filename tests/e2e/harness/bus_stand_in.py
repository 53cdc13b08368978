"""What the stand-ins for the desktop's services on a test's session bus share.

Each stand-in is a file of the harness that is run as a program of its own for one test:
on the test's side a `StandIn` starts it, waits until it owns its name and stops it; on the
program's side `serve_on_bus` registers its object, owns its name and runs until SIGTERM,
and `json_lines` logs what it was asked, one JSON object per line, which the test reads
through the stand-in's `log`."""

import json
import os
import subprocess

from harness.fixture_log import EventLog
from harness.waiting import wait_until


class StandIn:
    """One run of a stand-in program; stop() ends it. A subclass names its `program` (the
    file run) and its `role` (which names its log and output files in the artifacts)."""

    program = None
    role = None

    def __init__(self, session, artifacts, *options):
        self.log = EventLog(os.path.join(artifacts, "%s.jsonl" % self.role))
        output = open(os.path.join(artifacts, "%s-output.txt" % self.role), "wb")
        self.process = subprocess.Popen(["/usr/bin/python3", self.program]
                                        + self.program_arguments(self.log.path, list(options)),
                                        env=session.base_environment(), stdin=subprocess.DEVNULL,
                                        stdout=output, stderr=subprocess.STDOUT)
        output.close()
        wait_until(lambda: self.log.of("ready") or self.process.poll() is not None,
                   "the %s to own its name" % self.role.replace("-", " "), 30)
        if self.process.poll() is not None:
            raise RuntimeError("the %s ended at its start (see %s-output.txt)" % (self.role, self.role))

    def program_arguments(self, log_path, options):
        return [log_path] + options

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
        self.process.wait(timeout=30)


def json_lines(log_path):
    """The program's log: log(event, **fields) appends {"event": event, ...} as a line."""
    stream = open(log_path, "a", encoding="utf-8")

    def log(event, **fields):
        stream.write(json.dumps(dict(event=event, **fields), ensure_ascii=False) + "\n")
        stream.flush()
    return log


def serve_on_bus(name, path, xml, on_call, log, prepare=None):
    """Registers every interface of `xml` at `path` with `on_call`, lets `prepare(bus)` do
    the rest of the set-up, owns `name` (logging "ready" once it does) and runs until SIGTERM
    or until the name is lost."""
    from gi.repository import Gio, GLib

    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    for interface in Gio.DBusNodeInfo.new_for_xml(xml).interfaces:
        bus.register_object(path, interface, on_call, None, None)
    if prepare:
        prepare(bus)
    loop = GLib.MainLoop()
    Gio.bus_own_name_on_connection(bus, name, Gio.BusNameOwnerFlags.DO_NOT_QUEUE,
                                   lambda *_: log("ready"), lambda *_: loop.quit())
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, 15, lambda: loop.quit() or False)
    loop.run()
