"""A stand-in for the desktop's notification service on a test's session bus.

`NotificationServer(session, artifacts)` runs this file as a program: it owns the name
org.freedesktop.Notifications and answers as a notification daemon does (Notify,
CloseNotification, GetCapabilities with "actions" and "body", GetServerInformation), and logs
every call as one JSON object per line. Nothing else owns org.gtk.Notifications on the test's
bus, so GLib's GNotification comes here. `invoke(id, action)` makes it emit ActionInvoked for a
notification, as a click on it in the desktop's list does ("default" for the notification
itself); the control interface that does it is the stand-in's own."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))  # run as a program

from harness.bus_stand_in import StandIn, json_lines, serve_on_bus  # noqa: E402

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"
CONTROL = "com.teskar.WendlowTest.NotificationControl"
INTERFACE = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" name="app_name" direction="in"/>
      <arg type="u" name="replaces_id" direction="in"/>
      <arg type="s" name="app_icon" direction="in"/>
      <arg type="s" name="summary" direction="in"/>
      <arg type="s" name="body" direction="in"/>
      <arg type="as" name="actions" direction="in"/>
      <arg type="a{sv}" name="hints" direction="in"/>
      <arg type="i" name="expire_timeout" direction="in"/>
      <arg type="u" name="id" direction="out"/>
    </method>
    <method name="CloseNotification">
      <arg type="u" name="id" direction="in"/>
    </method>
    <method name="GetCapabilities">
      <arg type="as" name="capabilities" direction="out"/>
    </method>
    <method name="GetServerInformation">
      <arg type="s" name="name" direction="out"/>
      <arg type="s" name="vendor" direction="out"/>
      <arg type="s" name="version" direction="out"/>
      <arg type="s" name="spec_version" direction="out"/>
    </method>
    <signal name="NotificationClosed">
      <arg type="u" name="id"/>
      <arg type="u" name="reason"/>
    </signal>
    <signal name="ActionInvoked">
      <arg type="u" name="id"/>
      <arg type="s" name="action_key"/>
    </signal>
  </interface>
  <interface name="com.teskar.WendlowTest.NotificationControl">
    <method name="Invoke">
      <arg type="u" name="id" direction="in"/>
      <arg type="s" name="action_key" direction="in"/>
    </method>
  </interface>
</node>
"""
CLOSED_BY_CALL = 3


class NotificationServer(StandIn):
    """The stand-in, run for one test; stop() ends it."""

    program = os.path.abspath(__file__)
    role = "notification-server"

    def notifications(self):
        """Every Notify call so far, in order."""
        return self.log.of("notify")

    def closed(self):
        """The ids closed by CloseNotification so far."""
        return [event["id"] for event in self.log.of("close")]

    def invoke(self, notification_id, action="default"):
        """Emits ActionInvoked for the notification, as a click on it does."""
        from gi.repository import Gio, GLib

        bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        bus.call_sync(NAME, PATH, CONTROL, "Invoke", GLib.Variant("(us)", (notification_id, action)), None,
                      Gio.DBusCallFlags.NONE, 30000, None)


def plain(value):
    """A hint's value as JSON can hold it."""
    if isinstance(value, (bytes, bytearray)):
        return list(value)
    if isinstance(value, (list, tuple)):
        return [plain(item) for item in value]
    if isinstance(value, dict):
        return {key: plain(item) for key, item in value.items()}
    return value


def serve(log_path):
    from gi.repository import GLib

    log = json_lines(log_path)
    next_id = [1]
    state = {}

    def emit(signal, signature, values):
        state["bus"].emit_signal(None, PATH, NAME, signal, GLib.Variant(signature, values))

    def on_call(connection, sender, path, interface, method, parameters, invocation):
        if method == "Notify":
            app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout = parameters.unpack()
            notification_id = replaces_id or next_id[0]
            if not replaces_id:
                next_id[0] += 1
            log("notify", id=notification_id, app_name=app_name, replaces_id=replaces_id, app_icon=app_icon,
                summary=summary, body=body, actions=actions, hints=plain(hints), expire_timeout=expire_timeout,
                sender=sender)
            invocation.return_value(GLib.Variant("(u)", (notification_id,)))
        elif method == "CloseNotification":
            (notification_id,) = parameters.unpack()
            log("close", id=notification_id, sender=sender)
            invocation.return_value(None)
            emit("NotificationClosed", "(uu)", (notification_id, CLOSED_BY_CALL))
        elif method == "GetCapabilities":
            log("get-capabilities", sender=sender)
            invocation.return_value(GLib.Variant("(as)", (["actions", "body"],)))
        elif method == "GetServerInformation":
            log("get-server-information", sender=sender)
            invocation.return_value(GLib.Variant("(ssss)", ("wendlow-test", "teskar", "1.0", "1.2")))
        elif method == "Invoke":
            notification_id, action = parameters.unpack()
            log("invoke", id=notification_id, action=action)
            emit("ActionInvoked", "(us)", (notification_id, action))
            invocation.return_value(None)

    serve_on_bus(NAME, PATH, INTERFACE, on_call, log, lambda bus: state.update(bus=bus))


if __name__ == "__main__":
    serve(sys.argv[1])
