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
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))  # run as a program

from harness.bus_stand_in import StandIn, json_lines, serve_on_bus  # noqa: E402
from harness.fixture_log import EventLog  # noqa: E402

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


class _Service(StandIn):
    program = os.path.abspath(__file__)

    def program_arguments(self, log_path, options):
        return [self.role, log_path] + options

    def calls(self):
        return [event for event in self.log.events() if event["event"] != "ready"]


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
    from gi.repository import GLib

    log = json_lines(log_path)
    unanswered = []  # calls left open stay open while they are held here
    requests = [0]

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
    serve_on_bus(name, object_path, xml, on_file_manager_call if role == "file-manager" else on_portal_call, log)


def handle(log_path, arguments):
    with open(log_path, "a", encoding="utf-8") as stream:
        stream.write(json.dumps({"event": "launched", "arguments": arguments,
                                 "startup_id": os.environ.get("DESKTOP_STARTUP_ID")}, ensure_ascii=False) + "\n")


if __name__ == "__main__":
    if sys.argv[1] == "handler":
        handle(sys.argv[2], sys.argv[3:])
    else:
        serve(sys.argv[1], sys.argv[2], answers="--never-answer" not in sys.argv[3:])
