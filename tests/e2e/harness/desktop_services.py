"""Stand-ins for the desktop's services that show files, on a test's session bus.

`FileManager(session, artifacts)` owns org.freedesktop.FileManager1 and logs every
ShowItems call (its URIs and startup id) as one JSON object per line; with answers=False
it logs a call and never answers it (a file manager that hangs). `Portal(session,
artifacts)` owns org.freedesktop.portal.Desktop with OpenURI.OpenDirectory: it logs the
item its file descriptor names (read back through /proc/self/fd), the parent window and
the options, and answers with a request object as the real portal does.
`install_folder_handler(session, artifacts)` makes a program of this file the default
application for folders in the session's private data and configuration folders; it logs
the arguments it is started with. Start the services before the application."""

import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))  # run as a program

from harness.fixture_log import EventLog  # noqa: E402
from harness.waiting import wait_until  # noqa: E402

FILE_MANAGER = ("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", """
<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowFolders">
      <arg type="as" name="uris" direction="in"/>
      <arg type="s" name="startup_id" direction="in"/>
    </method>
    <method name="ShowItems">
      <arg type="as" name="uris" direction="in"/>
      <arg type="s" name="startup_id" direction="in"/>
    </method>
    <method name="ShowItemProperties">
      <arg type="as" name="uris" direction="in"/>
      <arg type="s" name="startup_id" direction="in"/>
    </method>
  </interface>
</node>
""")
PORTAL = ("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", """
<node>
  <interface name="org.freedesktop.portal.OpenURI">
    <method name="OpenDirectory">
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="h" name="fd" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
  </interface>
</node>
""")
HANDLER_ID = "wendlow-test-folder-handler.desktop"


class _Service:
    role = None

    def __init__(self, session, artifacts, *options):
        self.log = EventLog(os.path.join(artifacts, "%s.jsonl" % self.role))
        output = open(os.path.join(artifacts, "%s-output.txt" % self.role), "wb")
        self.process = subprocess.Popen(["/usr/bin/python3", os.path.abspath(__file__), self.role, self.log.path]
                                        + list(options), env=session.base_environment(), stdin=subprocess.DEVNULL,
                                        stdout=output, stderr=subprocess.STDOUT)
        output.close()
        wait_until(lambda: self.log.of("ready") or self.process.poll() is not None,
                   "the %s to own its name" % self.role, 30)
        if self.process.poll() is not None:
            raise RuntimeError("the %s ended at its start (see %s-output.txt)" % (self.role, self.role))

    def calls(self):
        return [event for event in self.log.events() if event["event"] != "ready"]

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
        self.process.wait(timeout=30)


class FileManager(_Service):
    role = "file-manager"

    def __init__(self, session, artifacts, answers=True):
        super().__init__(session, artifacts, *([] if answers else ["--never-answer"]))


class Portal(_Service):
    role = "portal"


class FolderHandler:
    """The default application for inode/directory, in the session's own folders."""

    def __init__(self, session, artifacts):
        self.log = EventLog(os.path.join(artifacts, "folder-handler.jsonl"))
        environment = session.base_environment()
        applications = os.path.join(environment["XDG_DATA_HOME"], "applications")
        os.makedirs(applications, exist_ok=True)
        with open(os.path.join(applications, HANDLER_ID), "w", encoding="utf-8") as stream:
            stream.write("[Desktop Entry]\nType=Application\nName=Folder Handler\nNoDisplay=true\n"
                         "MimeType=inode/directory;\nStartupNotify=true\nExec=/usr/bin/python3 %s handler %s %%U\n"
                         % (os.path.abspath(__file__), self.log.path))
        os.makedirs(environment["XDG_CONFIG_HOME"], exist_ok=True)
        with open(os.path.join(environment["XDG_CONFIG_HOME"], "mimeapps.list"), "w", encoding="utf-8") as stream:
            stream.write("[Default Applications]\ninode/directory=%s\n" % HANDLER_ID)

    def launches(self):
        return self.log.of("launched")


def serve(role, log_path, answers=True):
    from gi.repository import Gio, GLib

    stream = open(log_path, "a", encoding="utf-8")
    unanswered = []  # calls left open stay open while they are held here
    requests = [0]

    def log(event, **fields):
        stream.write(json.dumps(dict(event=event, **fields), ensure_ascii=False) + "\n")
        stream.flush()

    def on_file_manager_call(connection, sender, path, interface, method, parameters, invocation):
        uris, startup_id = parameters.unpack()
        log(method, uris=uris, startup_id=startup_id, sender=sender)
        if not answers:
            unanswered.append(invocation)
            return
        invocation.return_value(None)

    def on_portal_call(connection, sender, path, interface, method, parameters, invocation):
        parent_window = parameters.get_child_value(0).get_string()
        index = parameters.get_child_value(1).get_handle()
        options = parameters.get_child_value(2).unpack()
        fds = invocation.get_message().get_unix_fd_list()
        fd = fds.get(index) if fds is not None and index < fds.get_length() else -1
        target = os.readlink("/proc/self/fd/%d" % fd) if fd >= 0 else None
        if fd >= 0:
            os.close(fd)
        requests[0] += 1
        handle = "/org/freedesktop/portal/desktop/request/%s/wendlow%d" % (
            sender[1:].replace(".", "_"), requests[0])
        log(method, path=target, parent_window=parent_window, options=options, sender=sender)
        invocation.return_value(GLib.Variant("(o)", (handle,)))

    name, object_path, xml = FILE_MANAGER if role == "file-manager" else PORTAL
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    node = Gio.DBusNodeInfo.new_for_xml(xml)
    if role == "file-manager":
        bus.register_object(object_path, node.interfaces[0], on_file_manager_call, None, None)
    else:
        bus.register_object(object_path, node.interfaces[0], on_portal_call, None, None)
    loop = GLib.MainLoop()
    Gio.bus_own_name_on_connection(bus, name, Gio.BusNameOwnerFlags.DO_NOT_QUEUE,
                                   lambda *_: log("ready"), lambda *_: loop.quit())
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, 15, lambda: loop.quit() or False)
    loop.run()


def handle(log_path, arguments):
    with open(log_path, "a", encoding="utf-8") as stream:
        stream.write(json.dumps({"event": "launched", "arguments": arguments,
                                 "startup_id": os.environ.get("DESKTOP_STARTUP_ID")}, ensure_ascii=False) + "\n")


if __name__ == "__main__":
    if sys.argv[1] == "handler":
        handle(sys.argv[2], sys.argv[3:])
    else:
        serve(sys.argv[1], sys.argv[2], answers="--never-answer" not in sys.argv[3:])
