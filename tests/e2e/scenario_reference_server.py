"""The bundled server, found upward from the application: its page is shown, its bridge is
there, and Ctrl+Q ends the application and the server. Its page is a small library: a folder
opened with the application is listed with its subfolders, a click plays a sound, Space
pauses it, the arrow keys move to the next, and the folder is listed again at the next start."""

import math
import os
import struct
import wave

from harness import x11
from harness.case import BUNDLED, ShellTestCase
from harness.chooser import Chooser
from harness.fixture_log import TallowbyEventLog
from harness.waiting import wait_until

NO_TIMERS = {"WENDLOW_TEST_WARNING_SECONDS": "600", "WENDLOW_TEST_DEADLINE_SECONDS": "600"}


def write_tone(path, seconds=3.0, rate=22050):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with wave.open(path, "wb") as sound:
        sound.setnchannels(1)
        sound.setsampwidth(2)
        sound.setframerate(rate)
        samples = (int(8000 * math.sin(2 * math.pi * 440 * index / rate)) for index in range(int(seconds * rate)))
        sound.writeframes(b"".join(struct.pack("<h", sample) for sample in samples))


class ReferenceServer(ShellTestCase):

    def test_page_shown_then_ctrl_q(self):
        shell = self.launch(BUNDLED)
        events = TallowbyEventLog(shell.env["TALLOWBY_EVENT_LOG"])
        shell.wait_ready()
        self.assertEqual(shell.document().name, "TESKAR DUDIV 音效库")
        _, label, _ = shell.overlay()
        self.assertFalse(label.has("showing"), "the overlay's text is no longer shown")
        loads = wait_until(lambda: events.page_events("page-load"), "the page to report its load", 30)
        self.assertEqual(loads, [{"type": "page-load", "detail": {"bridge": True}}])
        servers = [process for process in shell.leftovers() if "tallowby.server" in process.cmdline]
        self.assertEqual(len(servers), 1, "one server runs: %r" % shell.leftovers())
        self.assertEqual(servers[0].cwd, self.context.bundled_source, "the server runs in the source tree")
        # The shell's messages are for the server's developers: closed away at first, and
        # shown by their disclosure.
        def log_shown():
            log = shell.document().find(name="消息记录")
            return log is not None and log.has("visible")
        summary = shell.document().find(name="桌面程序消息")
        self.assertIsNotNone(summary, "the disclosure of the messages")
        self.assertFalse(log_shown(), "the message log is shown at first")
        # At the end of the page, above the player, once the page is scrolled there (with the
        # wheel, a turn at each look).
        shell.focus_main()
        player = shell.document().find("landmark", "播放器")
        x, y, width, height = shell.document().parent.extents()

        def summary_clear():
            top, bottom = summary.extents(), player.extents()
            if top is not None and bottom is not None and top[1] + top[3] <= bottom[1]:
                return True
            x11.click_at(x + width // 2, y + height // 3, 5)
            return False
        wait_until(summary_clear, "the disclosure to come clear of the player", 30,
                   detail=lambda: "%r %r" % (summary.extents(), player.extents()))
        shell.click(summary)
        wait_until(log_shown, "the message log to open", 30, detail=lambda: shell.document().dump())
        shell.press("ctrl+q")
        self.assert_ends(shell, 0)


class Library(ShellTestCase):

    def players(self, events):
        return [event["detail"] for event in events.page_events("player")]

    def wait_player(self, shell, events, state, path):
        wait_until(lambda: {"state": state, "path": path} in self.players(events),
                   "the page's player to report %s of %s" % (state, path), 60,
                   detail=lambda: "player: %r\n%s" % (self.players(events), shell.describe()))

    def row(self, shell, name):
        def find():
            document = shell.document()
            node = document and document.find(predicate=lambda node: node.role == "list item"
                                              and node.name.startswith(name + " "))
            return node if node is not None and node.has("showing") else None
        return wait_until(find, "the row of %s" % name, 60,
                          detail=lambda: shell.document().dump() if shell.document() else "no page")

    def status(self, shell, prefix):
        def find():
            document = shell.document()
            return document and document.find(predicate=lambda node: (node.text() or "").startswith(prefix))
        return wait_until(find, "a text of the page that begins with %r" % prefix, 60,
                          detail=lambda: shell.document().dump() if shell.document() else "no page")

    def test_an_opened_folder_is_listed_with_its_subfolders_plays_and_is_kept(self):
        folder = os.path.join(self.context.session.work, "音效库")
        top, inner, deep = (os.path.join(folder, relative) for relative in ("雨.wav", "风/微风.wav", "风/夜/远风.wav"))
        for path in (top, inner, deep):
            write_tone(path)
        with open(os.path.join(folder, "风", "说明.txt"), "w", encoding="utf-8") as stream:
            stream.write("不是音效")
        shell = self.launch(BUNDLED, arguments=[folder], **NO_TIMERS)
        events = TallowbyEventLog(shell.env["TALLOWBY_EVENT_LOG"])
        shell.wait_ready()
        listed = wait_until(lambda: events.page_events("list"), "the page to list the folder", 60)
        self.assertEqual(listed[0]["detail"], {"dir": folder, "count": 3, "total": 3, "truncated": False,
                                               "remembered": False})
        self.status(shell, "共 3 个音效文件。")
        # Each row names its subfolder; a click plays it.
        row = self.row(shell, "微风.wav")
        self.assertIn("风", row.name.split()[-1])
        self.row(shell, "远风.wav")
        shell.focus_main()
        shell.click(row)
        self.wait_player(shell, events, "playing", inner)
        self.status(shell, "正在播放：微风.wav")
        shell.press("space")
        self.wait_player(shell, events, "pause", inner)
        self.status(shell, "已暂停：微风.wav")
        # Up moves to the row before by path (风/夜/远风.wav, before 风/微风.wav), and Space plays it.
        shell.press("Up")
        shell.press("space")
        self.wait_player(shell, events, "playing", deep)
        shell.focus_main()
        shell.press("ctrl+q")
        self.assert_ends(shell, 0)

        again = self.launch(BUNDLED, **NO_TIMERS)
        later = TallowbyEventLog(again.env["TALLOWBY_EVENT_LOG"])
        again.wait_ready()
        listed = wait_until(lambda: later.page_events("list"), "the page to list the kept folder", 60)
        self.assertEqual(listed[0]["detail"], {"dir": folder, "count": 3, "total": 3, "truncated": False,
                                               "remembered": True})
        self.row(again, "雨.wav")
        self.status(again, folder)  # beside "选择本机音效文件夹", as when it was chosen
        again.focus_main()
        again.press("ctrl+q")
        self.assert_ends(again, 0)

    def test_a_cancelled_folder_dialog_keeps_the_folder_its_label_and_its_list(self):
        folder = os.path.join(self.context.session.work, "库")
        write_tone(os.path.join(folder, "一/铃.wav"), seconds=0.2)
        shell = self.launch(BUNDLED, arguments=[folder], **NO_TIMERS)
        events = TallowbyEventLog(shell.env["TALLOWBY_EVENT_LOG"])
        shell.wait_ready()
        self.row(shell, "铃.wav")
        shell.focus_main()
        shell.click(shell.document().find("push button", "选择本机音效文件夹"))
        Chooser.wait(shell, "选择本机音效文件夹").cancel()
        wait_until(lambda: events.page_events("tallowby-file-dialog"), "the dialog's answer", 60)
        self.assertEqual(events.page_events("tallowby-file-dialog")[-1]["detail"], {"kind": "directory", "path": None})
        self.status(shell, folder)
        self.assertIsNone(shell.document().find(predicate=lambda node: node.text() == "未选择"))
        self.row(shell, "铃.wav")
        self.status(shell, "共 1 个音效文件。")
        self.assertEqual(len(events.page_events("list")), 1, "the folder was not read again")
        shell.focus_main()
        shell.press("ctrl+q")
        self.assert_ends(shell, 0)
