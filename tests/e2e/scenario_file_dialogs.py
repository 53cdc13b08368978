"""The page's file dialogs: a request from the verified page's main frame opens the native
dialog, and the page hears the chosen path, or null, in a "tallowby-file-dialog" event.
Requests from anywhere else, or of any other form, open nothing and get no answer."""

import json
import os

from harness.case import ShellTestCase
from harness.chooser import Chooser
from harness.waiting import wait_until

PAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pages")
NO_TIMERS = {"WENDLOW_TEST_WARNING_SECONDS": "600", "WENDLOW_TEST_DEADLINE_SECONDS": "600"}
ANSWER = "tallowby-file-dialog"

# kind: (title, save dialog, proposed name, patterns the type choice must name)
KINDS = {
    "directory": ("选择本机音效文件夹", False, None, None),
    "audio_file": ("选择新的音效文件", False, None, None),
    "catalog_file": ("选择音效库备份文件", False, None, ("*.sqlite", "*.sqlite3", "*.db")),
    "catalog_parent": ("选择恢复副本的父文件夹", False, None, None),
    "catalog_activation": ("选择已有的恢复副本目录", False, None, None),
    "catalog_save": ("保存新音效库备份（不会覆盖已有文件）", True, "TESKAR_SOUND_音效库备份.sqlite", ("*.sqlite",)),
    "save_wav": ("保存音频选区", True, "TESKAR 选区.wav", ("*.wav",)),
}


def null_answer(kind):
    return {"isObject": True, "keys": ["kind", "path"], "kind": kind, "path": None, "pathType": "null"}


def path_answer(kind, path):
    return {"isObject": True, "keys": ["kind", "path"], "kind": kind, "path": path, "pathType": "string"}


class FileDialogs(ShellTestCase):

    def start(self, **env):
        shell = self.launch(**dict(NO_TIMERS, **env))
        shell.wait_ready()
        return shell

    def answers(self, shell):
        return [event["detail"] for event in shell.log.page_events(ANSWER)]

    def wait_answers(self, shell, count):
        return wait_until(lambda: len(self.answers(shell)) >= count and self.answers(shell),
                          "%d answers to the page" % count, 30, detail=shell.log.summary)

    def wait_posted(self, shell, count, frame=None):
        return wait_until(lambda: len(shell.log.page_events("posted", frame)) >= count
                          and shell.log.page_events("posted", frame),
                          "the page to post %d requests" % count, 60, detail=shell.log.summary)

    def press_page_button(self, shell, kind):
        button = wait_until(lambda: shell.document() and shell.document().find("push button", kind),
                            "the page's button %r" % kind, 30)
        button.do_action("press")

    def assert_only_chooser(self, shell, chooser):
        others = [child for child in shell.accessible().children
                  if child.role == "file chooser" and child.has("showing") and child.name != chooser.title]
        self.assertEqual(others, [], "one dialog at a time")

    # --- answers ---------------------------------------------------------------------

    def test_directory_answers_the_chosen_folder(self):
        folder = os.path.join(self.context.session.work, "音效 库")
        os.makedirs(os.path.join(folder, "sub"))
        shell = self.start(FIXTURE_AUTOPOST=json.dumps([{"kind": "directory"}]))
        Chooser.wait(shell, "选择本机音效文件夹").choose_in_working_folder("音效 库")
        self.assertEqual(self.wait_answers(shell, 1), [path_answer("directory", folder)])

    def test_directory_cannot_choose_a_file(self):
        work = self.context.session.work
        open(os.path.join(work, "note.txt"), "w").close()
        shell = self.start(FIXTURE_AUTOPOST=json.dumps([{"kind": "directory"}]))
        Chooser.wait(shell, "选择本机音效文件夹").choose_in_working_folder("note.txt")
        answer = self.wait_answers(shell, 1)[0]
        self.assertNotEqual(answer["path"], os.path.join(work, "note.txt"), "a file is no folder")
        self.assertTrue(answer["path"] is None or os.path.isdir(answer["path"]), answer)

    def test_audio_file_answers_the_chosen_file(self):
        sound = os.path.join(self.context.session.work, "爆炸 1.wav")
        open(sound, "wb").close()
        shell = self.start(FIXTURE_AUTOPOST=json.dumps([{"kind": "audio_file"}]))
        Chooser.wait(shell, "选择新的音效文件").choose_in_working_folder("爆炸 1.wav")
        self.assertEqual(self.wait_answers(shell, 1), [path_answer("audio_file", sound)])

    def test_save_wav_proposes_its_name_and_answers_the_path(self):
        shell = self.start(FIXTURE_AUTOPOST=json.dumps([{"kind": "save_wav"}]))
        chooser = Chooser.wait(shell, "保存音频选区")
        field = chooser.name_field()
        self.assertIsNotNone(field, "a save dialog has a name field")
        wait_until(lambda: field.text() == "TESKAR 选区.wav", "the proposed name", 30, detail=field.text)
        chooser.click("Save")
        chooser.wait_closed()
        path = os.path.join(shell.session.work, "TESKAR 选区.wav")
        self.assertEqual(self.wait_answers(shell, 1), [path_answer("save_wav", path)])
        self.assertFalse(os.path.exists(path), "the shell only reports the path, it writes nothing")

    # --- where the open dialogs start --------------------------------------------------

    def wait_listing(self, chooser, names):
        return wait_until(lambda: set(names) <= set(chooser.listed()) and chooser.listed(),
                          "the chooser %r to list %r" % (chooser.title, names), 30,
                          detail=lambda: "listed: %r" % chooser.listed())

    def test_open_dialogs_start_in_the_folder_last_chosen_also_after_a_restart(self):
        """First in the home folder; then where the last choice was made, by any kind of open
        dialog; and so again after a restart. Save dialogs keep their own start."""
        open(os.path.join(self.context.session.home, "家里的文件.txt"), "w").close()
        library = os.path.join(self.context.session.work, "音效库")
        os.makedirs(os.path.join(library, "雨声"))
        open(os.path.join(library, "雷声.wav"), "w").close()

        shell = self.start()
        self.press_page_button(shell, "audio_file")
        chooser = Chooser.wait(shell, "选择新的音效文件")
        self.wait_listing(chooser, ["家里的文件.txt"])
        chooser.cancel()
        self.press_page_button(shell, "directory")
        Chooser.wait(shell, "选择本机音效文件夹").choose_in_working_folder("音效库")
        self.wait_answers(shell, 2)
        self.press_page_button(shell, "audio_file")
        chooser = Chooser.wait(shell, "选择新的音效文件")
        self.wait_listing(chooser, ["雨声", "雷声.wav"])
        chooser.select_row("雷声.wav")
        chooser.click("Open")
        chooser.wait_closed()
        self.assertEqual(self.wait_answers(shell, 3)[-1], path_answer("audio_file", os.path.join(library, "雷声.wav")))
        shell.focus_main()
        shell.press("ctrl+q")
        self.assert_ends(shell, 0)

        again = self.start()
        self.press_page_button(again, "catalog_parent")
        chooser = Chooser.wait(again, "选择恢复副本的父文件夹")
        self.wait_listing(chooser, ["雨声"])
        chooser.cancel()
        again.focus_main()
        again.press("ctrl+q")
        self.assert_ends(again, 0)

    def test_every_kind_opens_its_dialog_and_cancel_answers_null(self):
        shell = self.start()
        for number, (kind, (title, save, proposed, patterns)) in enumerate(KINDS.items(), 1):
            with self.subTest(kind=kind):
                self.press_page_button(shell, kind)
                chooser = Chooser.wait(shell, title)
                self.assert_only_chooser(shell, chooser)
                self.assertEqual(shell.windows.transient_for(shell.dialog_window()), shell.main_window().id,
                                 "the dialog belongs to the main window")
                field = chooser.name_field()
                self.assertEqual(field is not None, save, "a save dialog for exactly the save kinds")
                if proposed is not None:
                    wait_until(lambda: field.text() == proposed, "the proposed name %r" % proposed, 30,
                               detail=field.text)
                filters = chooser.filter_names()
                if patterns is None:
                    self.assertEqual(filters, [], "no restriction of the file types")
                else:
                    self.assertEqual(len(filters), 1, filters)
                    for pattern in patterns:
                        self.assertIn(pattern, filters[0])
                if not save:
                    self.assertFalse(chooser.can_create_folders(), "an open dialog creates no folders")
                chooser.cancel()
                self.assertEqual(self.wait_answers(shell, number)[number - 1:], [null_answer(kind)])

    # --- requests that get no answer -----------------------------------------------

    def test_a_second_request_while_a_dialog_is_open_is_dropped(self):
        shell = self.start(FIXTURE_AUTOPOST=json.dumps([{"kind": "directory"}, {"kind": "save_wav"}]))
        chooser = Chooser.wait(shell, "选择本机音效文件夹")
        self.wait_posted(shell, 2)
        self.assert_only_chooser(shell, chooser)
        chooser.cancel()
        self.press_page_button(shell, "audio_file")
        Chooser.wait(shell, "选择新的音效文件").cancel()
        self.assertEqual(self.wait_answers(shell, 2), [null_answer("directory"), null_answer("audio_file")])

    def test_malformed_requests_are_ignored(self):
        malformed = [{"kind": "Directory"}, {"kind": 1}, {"kind": "directory", "extra": 1}, {},
                     {"type": "directory"}, {"kind": None}, "directory", ["directory"], 7]
        shell = self.start(FIXTURE_AUTOPOST=json.dumps(malformed + [{"kind": "audio_file"}]))
        chooser = Chooser.wait(shell, "选择新的音效文件")
        posted = self.wait_posted(shell, len(malformed) + 1)
        self.assertTrue(all(event["detail"]["ok"] for event in posted), posted)
        self.assert_only_chooser(shell, chooser)
        chooser.cancel()
        self.assertEqual(self.wait_answers(shell, 1), [null_answer("audio_file")])

    def test_a_same_origin_sub_frame_is_ignored(self):
        shell = self.start(FIXTURE_FRAME="1", FIXTURE_FRAME_AUTOPOST=json.dumps([{"kind": "directory"}]))
        posted = self.wait_posted(shell, 1, frame="sub")
        self.assertEqual(posted[0]["detail"], {"body": {"kind": "directory"}, "ok": True},
                         "the sub-frame has the bridge and posted")
        self.press_page_button(shell, "audio_file")
        chooser = Chooser.wait(shell)
        self.assertEqual(chooser.title, "选择新的音效文件", "the sub-frame's request opened nothing")
        chooser.cancel()
        self.assertEqual(self.wait_answers(shell, 1), [null_answer("audio_file")])
        self.assertEqual(shell.log.page_events(ANSWER, "sub"), [])

    def test_a_sub_frame_of_an_opaque_origin_is_ignored(self):
        shell = self.start(FIXTURE_PAGE=os.path.join(PAGES, "opaque-frame.html"))
        report = wait_until(lambda: shell.log.page_events("frame-posted"), "the sandboxed frame's report", 60,
                            detail=shell.log.summary)[0]["detail"]
        self.assertEqual(report["origin"], "null", "the frame's origin is opaque")
        self.press_page_button(shell, "audio_file")
        chooser = Chooser.wait(shell)
        self.assertEqual(chooser.title, "选择新的音效文件", "the sandboxed frame's request opened nothing: %r" % report)
        chooser.cancel()
        self.assertEqual(self.wait_answers(shell, 1), [null_answer("audio_file")])
