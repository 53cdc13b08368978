"""A stand-in for the desktop's session manager on a test's session bus.

`SessionManager(session, artifacts)` runs this file as a program: it owns the name
org.gnome.SessionManager, answers Inhibit, Uninhibit and IsInhibited as gnome-session does,
drops the inhibitions of a client that leaves the bus, and logs every call as one JSON
object per line. Start it before the application, which looks for a session manager when it
registers. With answers_inhibit=False it never answers an Inhibit (a session manager that
hangs): the call is logged and left open."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))  # run as a program

from harness.bus_stand_in import StandIn, json_lines, serve_on_bus  # noqa: E402

NAME = "org.gnome.SessionManager"
PATH = "/org/gnome/SessionManager"
INTERFACE = """
<node>
  <interface name="org.gnome.SessionManager">
    <method name="Inhibit">
      <arg type="s" name="app_id" direction="in"/>
      <arg type="u" name="toplevel_xid" direction="in"/>
      <arg type="s" name="reason" direction="in"/>
      <arg type="u" name="flags" direction="in"/>
      <arg type="u" name="inhibit_cookie" direction="out"/>
    </method>
    <method name="Uninhibit">
      <arg type="u" name="inhibit_cookie" direction="in"/>
    </method>
    <method name="IsInhibited">
      <arg type="u" name="flags" direction="in"/>
      <arg type="b" name="is_inhibited" direction="out"/>
    </method>
  </interface>
</node>
"""
LOGOUT = 1


class SessionManager(StandIn):
    """The stand-in, run for one test; stop() ends it."""

    program = os.path.abspath(__file__)
    role = "session-manager"

    def __init__(self, session, artifacts, answers_inhibit=True):
        super().__init__(session, artifacts, *([] if answers_inhibit else ["--never-answer-inhibit"]))

    def inhibitions(self):
        """The inhibitions asked for so far, in order."""
        return self.log.of("inhibit")

    def active(self):
        """Cookies of the inhibitions in force now."""
        cookies = [event["cookie"] for event in self.log.of("inhibit")]
        ended = {event["cookie"] for event in self.log.of("uninhibit")}
        for event in self.log.of("client-gone"):
            ended.update(event["cookies"])
        return [cookie for cookie in cookies if cookie not in ended]


def serve(log_path, answers_inhibit=True):
    from gi.repository import Gio, GLib

    log = json_lines(log_path)
    inhibitors = {}  # cookie -> sender
    next_cookie = [1]
    unanswered = []  # the Inhibit calls left open, kept so that they stay open

    def on_call(connection, sender, path, interface, method, parameters, invocation):
        if method == "Inhibit":
            app_id, xid, reason, flags = parameters.unpack()
            cookie = next_cookie[0]
            next_cookie[0] += 1
            inhibitors[cookie] = sender
            log("inhibit", app_id=app_id, toplevel_xid=xid, reason=reason, flags=flags, cookie=cookie,
                sender=sender)
            if not answers_inhibit:
                unanswered.append(invocation)
                return
            invocation.return_value(GLib.Variant("(u)", (cookie,)))
        elif method == "Uninhibit":
            (cookie,) = parameters.unpack()
            inhibitors.pop(cookie, None)
            log("uninhibit", cookie=cookie, sender=sender)
            invocation.return_value(None)
        elif method == "IsInhibited":
            (flags,) = parameters.unpack()
            log("is-inhibited", flags=flags, sender=sender)
            invocation.return_value(GLib.Variant("(b)", (bool(inhibitors) and bool(flags & LOGOUT),)))

    def on_owner_changed(connection, sender, path, interface, signal, parameters):
        name, _, new_owner = parameters.unpack()
        if new_owner:
            return
        gone = [cookie for cookie, owner in inhibitors.items() if owner == name]
        for cookie in gone:
            del inhibitors[cookie]
        if gone:
            log("client-gone", sender=name, cookies=gone)

    def watch_clients(bus):
        bus.signal_subscribe("org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
                             "/org/freedesktop/DBus", None, Gio.DBusSignalFlags.NONE, on_owner_changed)

    serve_on_bus(NAME, PATH, INTERFACE, on_call, log, watch_clients)


if __name__ == "__main__":
    serve(sys.argv[1], answers_inhibit="--never-answer-inhibit" not in sys.argv[2:])
