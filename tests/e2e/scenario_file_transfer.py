"""Files across the window's edge, with another application of the tests' own on the
display (harness/dnd_peer.py, GTK 3 in a process of its own) and the pointer driven through
XTEST: files and folders dropped onto the verified page reach it as "tallowby-drop" with
their paths and the drop position; links and text deliver nothing and leave the page where
it was; drops before the page is ready or while a dialog is open are refused. A drag the
page asks for through "tallowby-drag" reaches the other application with exactly the
files' URIs, and the page hears "tallowby-drag-end"; requests from a sub-frame, an opaque
origin, with another member, a missing file or no button held start nothing."""

import json
import os
import urllib.parse

from harness.case import ShellTestCase
from harness.chooser import Chooser
from harness.peer import Peer, Pointer
from harness.waiting import wait_until

PAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pages")
NO_TIMERS = {"WENDLOW_TEST_WARNING_SECONDS": "600", "WENDLOW_TEST_DEADLINE_SECONDS": "600"}
# The peers stand left of the main window, which is centred on the 1600 px wide screen.
SOURCE_AT = (0, 0)
TARGET_AT = (0, 400)
SCREEN = (1600, 1000)  # the runner's display


def file_uri(path):
    return "file://" + urllib.parse.quote(path)


class FileTransfer(ShellTestCase):

    def setUp(self):
        super().setUp()
        self.pointer = Pointer()
        self.addCleanup(self.pointer.close)
        self.peers = []

    def peer(self, role, at, **options):
        peer = Peer(self.context.session, self.artifacts, role, *at, **options)
        self.addCleanup(peer.stop)
        return peer

    def page(self, plan):
        with open(os.path.join(PAGES, "file-transfer.html"), encoding="utf-8") as stream:
            text = stream.read().replace("__PLAN__", json.dumps(plan))
        path = os.path.join(self.context.session.work, "file-transfer.html")
        with open(path, "w", encoding="utf-8") as stream:
            stream.write(text)
        return path

    def start(self, plan=None, **env):
        page = self.page(plan or {"drags": []})
        shell = self.launch(**dict(NO_TIMERS, FIXTURE_PAGE=page, **env))
        shell.wait_ready()
        return shell

    def events(self, shell, kind):
        return [event["detail"] for event in shell.log.page_events(kind)]

    def wait_events(self, shell, kind, count=1):
        return wait_until(lambda: len(self.events(shell, kind)) >= count and self.events(shell, kind),
                          "%d page reports %r" % (count, kind), 60, detail=shell.log.summary)

    def screen_point(self, shell, rectangle, dx=0.5, dy=0.5):
        """A point of a rectangle the page reported (CSS pixels in its viewport) on the screen."""
        origin = wait_until(lambda: shell.document() and shell.document().extents(), "the page's place", 30)
        return (int(origin[0] + rectangle["x"] + rectangle["width"] * dx),
                int(origin[1] + rectangle["y"] + rectangle["height"] * dy))

    def assert_peer_outside(self, shell, peer):
        x, y, width, height = shell.windows.geometry(shell.main_window())
        self.assertTrue(peer.x + 160 <= x or peer.y >= y + height, "the peer must not cover the window")

    def drop_from(self, shell, source, point, page_sees_it=True, taken=False):
        """Drags from the source peer to `point` of the application's window and lets go
        once the drag is seen there: by the page's own dragover, or where the page is not to
        see it, by the source's being over the window; where the drop is to be `taken`, once
        the window has answered the source that it accepts it (an earlier answer, from where
        the drag passed on its way, may still be the source's last one). The source's report
        of the drag's end."""
        overs = len(shell.log.page_events("html-dragover"))
        ends = len(source.of("end"))
        begins = len(source.of("begin"))
        start = source.centre()
        self.pointer.move(*start)
        self.pointer.press()
        self.pointer.nudge_until((start[0] + 20, start[1]), lambda: len(source.of("begin")) > begins,
                                 "the peer's drag to start")
        self.pointer.glide((start[0] + 20, start[1]), point)
        main = shell.main_window().id
        self.pointer.nudge_until(point, lambda: source.of("over") and source.of("over")[-1]["xid"] != 0
                                 and source.of("over")[-1]["xid"] != source.xid, "the drag over the window %x" % main)
        if page_sees_it:
            self.pointer.nudge_until(point, lambda: len(shell.log.page_events("html-dragover")) > overs,
                                     "the page's own dragover")
        if taken:
            self.pointer.nudge_until(point, lambda: source.of("over")[-1]["action"] != 0,
                                     "the window to accept the drag")
        self.pointer.release()
        return source.wait("end", ends + 1)

    # --- drops onto the page -------------------------------------------------------------

    def test_files_and_a_folder_dropped_reach_the_page_with_their_position(self):
        work = self.context.session.work
        folder = os.path.join(work, "音效 库")
        os.makedirs(folder)
        sound = os.path.join(work, "爆炸 #1.wav")
        open(sound, "wb").close()
        uris = [file_uri(sound), "https://example.com/a.wav", file_uri(folder) + "/"]
        source = self.peer("source", SOURCE_AT, uris=uris)
        shell = self.start()
        self.assert_peer_outside(shell, source)
        layout = self.wait_events(shell, "layout")[0]

        point = self.screen_point(shell, layout["zone"], 0.25, 0.4)
        end = self.drop_from(shell, source, point, taken=True)
        self.assertTrue(end["dropped"], "the page's drop zone takes the drop")

        drop = self.wait_events(shell, "tallowby-drop")[0]
        self.assertEqual(drop["paths"], [sound, folder])
        html_drop = self.wait_events(shell, "html-drop")[0]
        self.assertIn("text/uri-list", html_drop["types"], "the page's own drop event has the files' URIs")
        self.assertEqual((drop["x"], drop["y"]), (html_drop["x"], html_drop["y"]), "the page's own CSS pixels")
        origin = shell.document().extents()
        self.assertLessEqual(abs(drop["x"] - (point[0] - origin[0])), 1, (drop, point, origin))
        self.assertLessEqual(abs(drop["y"] - (point[1] - origin[1])), 1, (drop, point, origin))
        self.assertTrue(self.events(shell, "html-dragenter") and self.events(shell, "html-dragover"))

    def test_the_drop_position_is_in_the_page_s_css_pixels_when_it_is_zoomed(self):
        sound = os.path.join(self.context.session.work, "z.wav")
        open(sound, "wb").close()
        source = self.peer("source", SOURCE_AT, uris=[file_uri(sound)])
        shell = self.start()
        layout = self.wait_events(shell, "layout")[0]
        shell.focus_main()
        shell.click(shell.document())
        shell.press("ctrl+plus", "ctrl+plus", "ctrl+plus")
        width = shell.document().extents()[2]
        viewport = wait_until(lambda: [v["width"] for v in self.events(shell, "viewport")
                                       if abs(v["width"] - width / 1.33) <= 2], "the page zoomed to 133 %", 30,
                              detail=lambda: self.events(shell, "viewport"))[-1]
        zoom = width / viewport
        zone = dict(layout["zone"], **{key: layout["zone"][key] * zoom for key in ("x", "y", "width", "height")})
        point = self.screen_point(shell, zone, 0.7, 0.6)
        self.drop_from(shell, source, point)
        drop = self.wait_events(shell, "tallowby-drop")[0]
        html_drop = self.wait_events(shell, "html-drop")[0]
        self.assertLessEqual(abs(drop["x"] - html_drop["x"]), 1, (drop, html_drop))
        self.assertLessEqual(abs(drop["y"] - html_drop["y"]), 1, (drop, html_drop))
        origin = shell.document().extents()
        self.assertLessEqual(abs(drop["x"] - (point[0] - origin[0]) / zoom), 1.5, (drop, point, origin, zoom))
        self.assertLessEqual(abs(drop["y"] - (point[1] - origin[1]) / zoom), 1.5, (drop, point, origin, zoom))

    def test_a_file_dropped_outside_any_drop_zone_reaches_the_page_and_is_not_opened(self):
        sound = os.path.join(self.context.session.work, "a.wav")
        open(sound, "wb").close()
        source = self.peer("source", SOURCE_AT, uris=[file_uri(sound)])
        shell = self.start()
        layout = self.wait_events(shell, "layout")[0]
        self.drop_from(shell, source, self.screen_point(shell, layout["plain"]))
        self.assertEqual(self.wait_events(shell, "tallowby-drop")[0]["paths"], [sound])
        self.assert_page_stayed(shell)

    def assert_page_stayed(self, shell):
        self.assertEqual(len(shell.log.page_events("layout")), 1, "the page was not replaced")
        self.assertTrue(shell.document().has("showing"))

    def test_a_link_or_text_delivers_nothing_and_leaves_the_page(self):
        shell = self.start()
        layout = self.wait_events(shell, "layout")[0]
        port = shell.log.of("listening")[0].get("port") if shell.log.of("listening") else None
        link = "http://127.0.0.1:%s/other" % port if port else "https://example.com/"
        # The same server under other spellings, and a link offered the old way only: none
        # is loaded, whatever its text.
        cases = [("link", {"uris": [link]}, layout["plain"]), ("text", {"text": "一段文字"}, layout["plain"]),
                 ("hex host", {"uris": ["http://0x7f.1:%s/other" % port]}, layout["plain"]),
                 ("backslashes", {"uris": ["http://127.0.0.1:%s\\other" % port]}, layout["plain"]),
                 ("_NETSCAPE_URL", {"netscape_url": "http://127.0.0.1:%s/other" % port}, layout["plain"])]
        for number, (name, offer, where) in enumerate(cases, 1):
            with self.subTest(name):
                source = self.peer("source", (0, 150 * number), **offer)
                self.drop_from(shell, source, self.screen_point(shell, where))
                source.stop()
        # The text lands in a text field as always.
        text_source = self.peer("source", (0, 600), text="落在文本框里")
        end = self.drop_from(shell, text_source, self.screen_point(shell, layout["field"]), taken=True)
        self.assertTrue(end["dropped"])
        field = wait_until(lambda: shell.document().find("entry") or shell.document().find("text"),
                           "the page's text field", 30)
        wait_until(lambda: "落在文本框里" in (field.text() or ""), "the text in the field", 30, detail=field.text)
        # A file dropped afterwards is the only drop the page hears of.
        sound = os.path.join(self.context.session.work, "b.wav")
        open(sound, "wb").close()
        files = self.peer("source", (0, 750), uris=[file_uri(sound)])
        self.drop_from(shell, files, self.screen_point(shell, layout["zone"]))
        self.assertEqual(self.wait_events(shell, "tallowby-drop"), [self.events(shell, "tallowby-drop")[0]])
        self.assertEqual(self.events(shell, "tallowby-drop")[0]["paths"], [sound])
        self.assertEqual([r for r in shell.log.of("request") if r.get("path") == "/other"], [], "no load of the link")
        self.assert_page_stayed(shell)

    def test_a_file_dropped_onto_the_text_field_is_a_drop_of_files_and_text_still_lands_there(self):
        sound = os.path.join(self.context.session.work, "雨声 1.wav")
        open(sound, "wb").close()
        shell = self.start()
        layout = self.wait_events(shell, "layout")[0]
        field_point = self.screen_point(shell, layout["field"])
        field = wait_until(lambda: shell.document().find("entry") or shell.document().find("text"),
                           "the page's text field", 30)
        # The file's URI is offered as text too (as file managers offer it): none of it lands.
        files = self.peer("source", (0, 150), uris=[file_uri(sound)])
        self.drop_from(shell, files, field_point)
        self.assertEqual(self.wait_events(shell, "tallowby-drop")[0]["paths"], [sound])
        drops = self.wait_events(shell, "html-drop")
        self.assertEqual(drops[-1]["target"], "field", "the page's own drop event, on the field")
        # A browser's link and plain text still land in the field, after nothing of the file.
        port = shell.log.of("listening")[0].get("port") if shell.log.of("listening") else 1
        link = "http://127.0.0.1:%s/other" % port
        for number, (offer, text) in enumerate(((({"uris": [link]}), link), ({"text": "落在文本框里"}, "落在文本框里")), 2):
            source = self.peer("source", (0, 150 * number), **offer)
            end = self.drop_from(shell, source, field_point, taken=True)
            self.assertTrue(end["dropped"])
            wait_until(lambda: text in (field.text() or ""), "%r in the field" % text, 30, detail=field.text)
            source.stop()
        self.assertEqual(field.text(), link + "落在文本框里", "the field has the link and the text, nothing else")
        self.assertEqual(len(self.events(shell, "tallowby-drop")), 1)
        self.assertEqual([r for r in shell.log.of("request") if r.get("path") == "/other"], [], "no load of the link")
        self.assert_page_stayed(shell)

    def test_a_drop_while_a_dialog_is_open_is_refused(self):
        sound = os.path.join(self.context.session.work, "c.wav")
        open(sound, "wb").close()
        source = self.peer("source", SOURCE_AT, uris=[file_uri(sound)])
        shell = self.start()
        layout = self.wait_events(shell, "layout")[0]
        zone = self.screen_point(shell, layout["zone"], 0.1, 0.1)
        page = shell.windows.geometry(shell.main_window())
        self.post_dialog_request(shell)
        chooser = Chooser.wait(shell, "选择本机音效文件夹")
        dialog = shell.windows.geometry(shell.dialog_window())
        self.assertFalse(dialog[0] <= zone[0] < dialog[0] + dialog[2] and dialog[1] <= zone[1] < dialog[1] + dialog[3],
                         "the drop point %r is outside the dialog %r (window %r)" % (zone, dialog, page))
        end = self.drop_from(shell, source, zone, page_sees_it=False)
        self.assertFalse(end["dropped"], "refused")
        chooser.cancel()
        self.wait_events(shell, "tallowby-file-dialog")
        end = self.drop_from(shell, source, zone, taken=True)
        self.assertTrue(end["dropped"])
        self.assertEqual([drop["paths"] for drop in self.wait_events(shell, "tallowby-drop")], [[sound]])

    def post_dialog_request(self, shell):
        button = wait_until(lambda: shell.document() and shell.document().find("push button", "directory"),
                            "the page's dialog button", 30)
        button.do_action("press")

    def test_a_drop_before_the_page_is_ready_is_refused(self):
        sound = os.path.join(self.context.session.work, "d.wav")
        open(sound, "wb").close()
        source = self.peer("source", SOURCE_AT, uris=[file_uri(sound)])
        gate = os.path.join(self.context.session.work, "gate")
        shell = self.launch(**dict(NO_TIMERS, FIXTURE_PAGE=self.page({"drags": []}), FIXTURE_GATE=gate))
        shell.overlay()
        x, y, width, height = shell.windows.geometry(shell.main_window())
        end = self.drop_from(shell, source, (x + width // 4, y + height // 4), page_sees_it=False)
        self.assertFalse(end["dropped"], "refused while the server starts")
        open(gate, "w").close()
        shell.wait_ready()
        layout = self.wait_events(shell, "layout")[0]
        end = self.drop_from(shell, source, self.screen_point(shell, layout["zone"]), taken=True)
        self.assertTrue(end["dropped"])
        self.assertEqual([drop["paths"] for drop in self.wait_events(shell, "tallowby-drop")], [[sound]])

    # --- drags out of the page -----------------------------------------------------------

    def drag_row(self, shell, layout, drag_id, target, expect_drag, icon=None):
        """Presses on the row, moves past the drag threshold, waits for the page's request,
        and lets go over the target (once the drag's icon shows `icon`, when given)."""
        posted = len([p for p in self.events(shell, "posted") if p["id"] == drag_id])
        start = self.screen_point(shell, layout["rows"][drag_id], 0.3, 0.5)
        self.pointer.move(*start)
        self.pointer.press()
        self.pointer.nudge_until((start[0] + 30, start[1]),
                                 lambda: len([p for p in self.events(shell, "posted") if p["id"] == drag_id]) > posted,
                                 "the page's drag request %r" % drag_id)
        self.pointer.glide((start[0] + 30, start[1]), target.centre())
        if expect_drag:
            motions = len(target.of("motion"))
            self.pointer.nudge_until(target.centre(), lambda: len(target.of("motion")) > motions,
                                     "the drag over the target")
        if icon is not None:
            wait_until(lambda: self.drag_icon_texts(shell) == [icon], "the drag's icon to show %r" % icon, 30,
                       detail=lambda: self.drag_icon_texts(shell))
        self.pointer.release()

    def drag_icon_texts(self, shell):
        """The labels of the application's windows other than the main window: the drag's icon."""
        app = shell.accessible()
        texts = []
        for child in app.children:
            if child.role == "window" and child.has("showing"):
                texts += [label.name for label in child.find_all("label")]
        return texts

    def test_a_drag_the_page_asks_for_reaches_another_application_and_the_page_hears_its_end(self):
        work = self.context.session.work
        sound = os.path.join(work, "雷声 1.wav")
        folder = os.path.join(work, "素材")
        open(sound, "wb").close()
        os.makedirs(folder)
        plan = {"drags": [{"id": "row", "body": {"paths": [sound, folder]}, "frame": "main", "when": "dragstart"},
                          {"id": "move", "body": {"paths": [sound]}, "frame": "main", "when": "mousemove"}]}
        target = self.peer("target", TARGET_AT)
        shell = self.start(plan)
        self.assert_peer_outside(shell, target)
        layout = self.wait_events(shell, "layout")[0]

        self.drag_row(shell, layout, "row", target, expect_drag=True, icon="2 个项目")
        received = target.wait("received")
        self.assertEqual(received["uris"], [file_uri(sound), file_uri(folder)])
        self.assertIn("text/uri-list", target.of("motion")[0]["targets"])
        self.assertIn("text/plain;charset=utf-8", target.of("motion")[0]["targets"], "the paths as text too")
        self.assertEqual(self.wait_events(shell, "tallowby-drag-end"), [{"paths": [sound, folder], "dropped": True}])

        self.drag_row(shell, layout, "move", target, expect_drag=True, icon="雷声 1.wav")
        self.assertEqual(target.wait("received", 2)["uris"], [file_uri(sound)])
        self.assertEqual(self.wait_events(shell, "tallowby-drag-end", 2)[1], {"paths": [sound], "dropped": True})

    def test_a_drag_released_over_nothing_or_cancelled_was_not_dropped(self):
        sound = os.path.join(self.context.session.work, "冰声.wav")
        open(sound, "wb").close()
        plan = {"drags": [{"id": "move", "body": {"paths": [sound]}, "frame": "main", "when": "mousemove"}]}
        shell = self.start(plan)
        layout = self.wait_events(shell, "layout")[0]
        nowhere = (SCREEN[0] - 20, SCREEN[1] - 20)  # the bare root window, right of the application's
        for number, how in enumerate(("released over nothing", "Escape"), start=1):
            with self.subTest(how):
                shell.focus_main()
                posted = len([p for p in self.events(shell, "posted") if p["id"] == "move"])
                start = self.screen_point(shell, layout["rows"]["move"], 0.3, 0.5)
                self.pointer.move(*start)
                self.pointer.press()
                self.pointer.nudge_until((start[0] + 30, start[1]),
                                         lambda: len([p for p in self.events(shell, "posted")
                                                      if p["id"] == "move"]) > posted,
                                         "the page's drag request")
                self.pointer.glide((start[0] + 30, start[1]), nowhere)
                if how == "Escape":
                    shell.press("Escape")
                self.pointer.release()
                ends = self.wait_events(shell, "tallowby-drag-end", number)
                self.assertEqual(ends[-1], {"paths": [sound], "dropped": False})

    def test_a_press_whose_release_another_window_takes_no_longer_starts_a_drag(self):
        """The button goes down on the page, then another window takes the keyboard (as a
        dialog does) with the button still down: the page's request on the next move starts
        nothing. A drag of its own afterwards is the only one the page hears of."""
        sound = os.path.join(self.context.session.work, "雪声.wav")
        open(sound, "wb").close()
        plan = {"drags": [{"id": "move", "body": {"paths": [sound]}, "frame": "main", "when": "mousemove"}]}
        target = self.peer("target", TARGET_AT)
        shell = self.start(plan)
        layout = self.wait_events(shell, "layout")[0]
        shell.focus_main()
        start = self.screen_point(shell, layout["rows"]["move"], 0.3, 0.5)
        self.pointer.move(*start)
        self.pointer.press()
        other = shell.windows.display.create_resource_object("window", target.xid)
        shell.windows.focus(other)
        wait_until(lambda: not shell.frame().has("active"), "the window to lose the keyboard", 30)
        self.pointer.nudge_until((start[0] + 30, start[1]),
                                 lambda: [p for p in self.events(shell, "posted") if p["id"] == "move"],
                                 "the page's drag request")
        self.pointer.glide((start[0] + 30, start[1]), target.centre())
        self.pointer.release()
        # A drag the page starts with a press of its own goes through, and is the only one.
        shell.focus_main()
        self.drag_row(shell, layout, "move", target, expect_drag=True)
        self.assertEqual(target.wait("received")["uris"], [file_uri(sound)])
        self.assertEqual(self.wait_events(shell, "tallowby-drag-end"), [{"paths": [sound], "dropped": True}])
        self.assertEqual(len(target.of("received")), 1, "the first press started no drag")

    def test_refused_drag_requests_start_no_drag(self):
        work = self.context.session.work
        sound = os.path.join(work, "风声.wav")
        open(sound, "wb").close()
        valid = {"paths": [sound]}
        refused = [
            ("sub", {"id": "sub", "body": valid, "frame": "sub", "when": "dragstart"}),
            ("sandboxed", {"id": "sandboxed", "body": valid, "frame": "sandboxed", "when": "dragstart"}),
            ("member", {"id": "member", "body": {"paths": [sound], "x": 1}, "frame": "main", "when": "dragstart"}),
            ("missing", {"id": "missing", "body": {"paths": [sound, os.path.join(work, "没有.wav")]},
                         "frame": "main", "when": "dragstart"}),
        ]
        control = {"id": "control", "body": valid, "frame": "main", "when": "dragstart"}
        plan = {"drags": [drag for _, drag in refused] + [control], "atLoad": [valid]}
        target = self.peer("target", TARGET_AT)
        shell = self.start(plan)
        layout = self.wait_events(shell, "layout")[0]
        self.assertTrue(any(p["id"] == "at-load" and p["ok"] for p in self.wait_events(shell, "posted")),
                        "posted with no button held")
        for name, drag in refused:
            with self.subTest(name):
                self.drag_row(shell, layout, drag["id"], target, expect_drag=False)
        self.drag_row(shell, layout, "control", target, expect_drag=True)
        self.assertEqual(target.wait("received")["uris"], [file_uri(sound)])
        self.assertEqual(self.wait_events(shell, "tallowby-drag-end"), [{"paths": [sound], "dropped": True}])
        self.assertEqual(len(target.of("received")), 1, "only the control's drag reached the target")
