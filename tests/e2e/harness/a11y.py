"""The application's accessibility tree (AT-SPI); each look at it starts from application(),
which drops what libatspi cached, so it sees the application's present state."""

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

STATE_NAMES = ("active", "showing", "visible", "sensitive", "enabled", "focused", "modal")


class Node:
    """One accessible object; every read returns None or an empty value once it is gone."""

    def __init__(self, accessible):
        self.accessible = accessible

    def _ask(self, call, default=None):
        try:
            return call()
        except GLib.Error:
            return default

    @property
    def role(self):
        return self._ask(self.accessible.get_role_name, "")

    @property
    def name(self):
        return self._ask(self.accessible.get_name, "")

    @property
    def pid(self):
        return self._ask(self.accessible.get_process_id)

    def states(self):
        state_set = self._ask(self.accessible.get_state_set)
        if state_set is None:
            return set()
        return {name for name in STATE_NAMES if state_set.contains(getattr(Atspi.StateType, name.upper()))}

    def has(self, state):
        return state in self.states()

    @property
    def children(self):
        count = self._ask(self.accessible.get_child_count, 0)
        found = []
        for index in range(count):
            child = self._ask(lambda: self.accessible.get_child_at_index(index))
            if child is not None:
                found.append(Node(child))
        return found

    @property
    def parent(self):
        parent = self._ask(self.accessible.get_parent)
        return Node(parent) if parent is not None else None

    def extents(self):
        """(x, y, width, height) on the screen, or None."""
        def read():
            rect = Atspi.Component.get_extents(self.accessible, Atspi.CoordType.SCREEN)
            return (rect.x, rect.y, rect.width, rect.height)
        return self._ask(read)

    def text(self):
        """The text of a text object (an entry, a paragraph of the page), or None."""
        def read():
            count = Atspi.Text.get_character_count(self.accessible)
            return Atspi.Text.get_text(self.accessible, 0, count)
        return self._ask(read)

    def actions(self):
        def read():
            return [Atspi.Action.get_action_name(self.accessible, index)
                    for index in range(Atspi.Action.get_n_actions(self.accessible))]
        return self._ask(read, [])

    def key_bindings(self):
        def read():
            return [Atspi.Action.get_key_binding(self.accessible, index)
                    for index in range(Atspi.Action.get_n_actions(self.accessible))]
        return self._ask(read, [])

    def do_action(self, name):
        names = self.actions()
        if name not in names:
            raise AssertionError("%s has no action %r (has %r)" % (self, name, names))
        return self._ask(lambda: Atspi.Action.do_action(self.accessible, names.index(name)), False)

    def find_all(self, role=None, name=None, predicate=None, max_depth=40, into_documents=True):
        """Descendants (not self) matching role, name and predicate, in tree order."""
        found = []

        def visit(node, depth):
            for child in node.children:
                child_role = child.role
                if ((role is None or child_role == role) and (name is None or child.name == name)
                        and (predicate is None or predicate(child))):
                    found.append(child)
                if depth < max_depth and (into_documents or child_role != "document web"):
                    visit(child, depth + 1)

        visit(self, 0)
        return found

    def find(self, role=None, name=None, predicate=None, **options):
        found = self.find_all(role, name, predicate, **options)
        return found[0] if found else None

    def dump(self, depth=0, max_depth=30):
        """The subtree as indented text, for failure reports."""
        line = "%s[%s] %r %s %s" % ("  " * depth, self.role, self.name, sorted(self.states()), self.extents())
        lines = [line]
        if depth < max_depth:
            for child in self.children:
                lines.append(child.dump(depth + 1, max_depth))
        return "\n".join(lines)

    def __repr__(self):
        return "[%s %r]" % (self.role, self.name)


def application(pid):
    """The accessible application of the process pid, or None while it has not registered."""
    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        try:
            app = desktop.get_child_at_index(index)
            if app is not None and app.get_process_id() == pid:
                # Cached names and states are only refreshed by events nobody listens to
                # here: drop them so that this look sees the present state. (Turning the
                # cache off with a cache mask makes libatspi 2.46 hang on the first call.)
                app.clear_cache()
                return Node(app)
        except GLib.Error:
            continue
    return None
