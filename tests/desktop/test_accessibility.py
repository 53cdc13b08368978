"""What a screen reader finds in the accessibility tree (AT-SPI): the window, the startup
overlay's label, spinner and button, and the menus with their items and shortcuts, each with
a role and a name; and the overlay's button can be pressed through it.

The server never announces (fixture mode "silent"), so the overlay stays up.
"""

import os
import unittest

import desktop_session as session

# (role, name, must be showing, key binding of the first action or None)
EXPECTED = [
    ("frame", "TESKAR  DUDIV", True, None),
    ("label", "正在准备音效库…", True, None),
    ("animation", "请稍候", True, None),
    ("push button", "退出", True, None),
    ("menu bar", "", True, None),
    ("menu", "TESKAR DUDIV", True, None),
    ("menu", "编辑", True, None),
    ("menu item", "退出 TESKAR DUDIV", False, "<Primary>q"),
    ("menu item", "撤销", False, "<Primary>z"),
    ("menu item", "重做", False, "<Primary><Shift>z"),
    ("menu item", "剪切", False, "<Primary>x"),
    ("menu item", "复制", False, "<Primary>c"),
    ("menu item", "粘贴", False, "<Primary>v"),
    ("menu item", "全选", False, "<Primary>a"),
    ("menu item", "搜索音效", False, "<Primary>f"),
]


class Node:
    def __init__(self, accessible, Atspi):
        self.accessible = accessible
        self.role = accessible.get_role_name()
        self.name = accessible.get_name() or ""
        self.showing = accessible.get_state_set().contains(Atspi.StateType.SHOWING)
        self.actions = []
        if "Action" in accessible.get_interfaces():
            self.actions = [(Atspi.Action.get_action_name(accessible, i), Atspi.Action.get_key_binding(accessible, i))
                            for i in range(Atspi.Action.get_n_actions(accessible))]


def accessible_tree(application, Atspi):
    nodes = []
    pending = [application]
    while pending:
        accessible = pending.pop()
        nodes.append(Node(accessible, Atspi))
        pending.extend(accessible.get_child_at_index(i) for i in range(accessible.get_child_count()))
    return nodes


class AccessibilityTree(unittest.TestCase):

    def test_overlay_and_menus_are_named_and_the_button_works(self):
        home = session.private_home(self, "a11y")
        fixture_log = os.path.join(home, "fixture.jsonl")
        env = session.isolated_environment(home)
        env.update(TALLOWBY_SOURCE=session.FIXTURE_SOURCE, FIXTURE_MODE="silent", FIXTURE_LOG=fixture_log)
        with session.VirtualDisplay() as display, session.SessionBus(env) as bus:
            env.update(DISPLAY=display.name, DBUS_SESSION_BUS_ADDRESS=bus.address)
            # libatspi finds the accessibility bus through the session bus of this process.
            os.environ["DBUS_SESSION_BUS_ADDRESS"] = bus.address
            os.environ["DISPLAY"] = display.name
            import gi
            gi.require_version("Atspi", "2.0")
            from gi.repository import Atspi

            with session.AppRun(session.APP, env, home, os.path.join(home, "app.log")) as app:
                app.wait_for(lambda: session.fixture_log_has(fixture_log, "started"), "the server's start")

                def application():
                    desktop = Atspi.get_desktop(0)
                    for index in range(desktop.get_child_count()):
                        candidate = desktop.get_child_at_index(index)
                        if candidate is not None and candidate.get_process_id() == app.pid:
                            return candidate
                    return None

                def tree_with_overlay():
                    found = application()
                    if found is None:
                        return None
                    nodes = accessible_tree(found, Atspi)
                    return nodes if any(node.role == "push button" for node in nodes) else None

                nodes = app.wait_for(tree_with_overlay, "the overlay in the accessibility tree")
                for role, name, showing, key_binding in EXPECTED:
                    with self.subTest(role=role, name=name):
                        matches = [node for node in nodes if node.role == role and node.name == name]
                        self.assertEqual(len(matches), 1, [(node.role, node.name) for node in nodes])
                        node = matches[0]
                        if showing:
                            self.assertTrue(node.showing)
                        if key_binding is not None:
                            self.assertEqual(node.actions[0][0], "click")
                            self.assertTrue(node.actions[0][1].endswith(key_binding), node.actions)

                button = next(node for node in nodes if node.role == "push button" and node.name == "退出")
                self.assertEqual(button.actions[0][0], "click")
                self.assertTrue(Atspi.Action.do_action(button.accessible, 0))
                self.assertEqual(app.wait_for_exit(), 0, app.output())
            self.assertTrue(session.fixture_log_has(fixture_log, "signal"), "the server was not stopped")


if __name__ == "__main__":
    unittest.main()
