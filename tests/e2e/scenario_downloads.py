"""Downloads of the page go through the save dialog: it starts in the user's download folder
with the suggested name, the file is written where the user chose (the bytes the server
sent, or the page's own export), never over a file without the dialog's confirmation, and
nothing is left of a download that was cancelled or that a quit cut short. The page hears
how each ended in a "tallowby-download" event."""

import importlib.util
import os

from harness.case import ShellTestCase
from harness.chooser import Chooser
from harness.waiting import wait_until

HERE = os.path.dirname(os.path.abspath(__file__))


def fixture_server():
    """The fixture server's module, under a name of its own (not as `tallowby`)."""
    path = os.path.join(HERE, "..", "fixtures", "server", "tallowby", "server.py")
    loader = importlib.util.spec_from_file_location("fixture_server_for_downloads", path)
    module = importlib.util.module_from_spec(loader)
    loader.loader.exec_module(module)
    return module


download_bytes = fixture_server().download_bytes  # the bytes the fixture sends

PAGES = os.path.join(HERE, "pages")
NO_TIMERS = {"WENDLOW_TEST_WARNING_SECONDS": "600", "WENDLOW_TEST_DEADLINE_SECONDS": "600"}
TITLE = "保存下载的文件"
ATTACHMENT = "雨声 采样.bin"
EXPORT = "导出 列表.csv"
EXPORTED = "名称,时长\n雨声,3.2\n雷声,1.5\n".encode("utf-8")
MARKER = "已有的文件.txt"


class Downloads(ShellTestCase):

    def setUp(self):
        super().setUp()
        home = self.context.session.home
        # The user's download folder, as the desktop's user folders name it.
        self.folder = os.path.join(home, "下载")
        os.makedirs(self.folder)
        with open(os.path.join(self.folder, MARKER), "w") as stream:
            stream.write("marker")
        config = os.path.join(home, ".config")
        os.makedirs(config, exist_ok=True)
        with open(os.path.join(config, "user-dirs.dirs"), "w", encoding="utf-8") as stream:
            stream.write('XDG_DOWNLOAD_DIR="$HOME/下载"\n')

    def start(self):
        shell = self.launch(FIXTURE_PAGE=os.path.join(PAGES, "downloads.html"), **NO_TIMERS)
        shell.wait_ready()
        wait_until(lambda: shell.log.page_events("downloads-page-ready"), "the page's controls", 60)
        shell.focus_main()
        return shell

    def activate(self, shell, role, name):
        node = wait_until(lambda: shell.document() and shell.document().find(role, name),
                          "the page's %s %r" % (role, name), 30)
        shell.click(node)

    def open_dialog(self, shell, role, name):
        self.activate(shell, role, name)
        chooser = Chooser.wait(shell, TITLE)
        # It starts in the download folder, with the suggested name.
        wait_until(lambda: MARKER in chooser.listed(), "the dialog to list the download folder", 30,
                   detail=lambda: "listed: %r" % chooser.listed())
        return chooser

    def proposed(self, chooser, name):
        field = chooser.name_field()
        self.assertIsNotNone(field, "the save dialog has a name field")
        wait_until(lambda: field.text() == name, "the proposed name %r" % name, 30, detail=field.text)

    def events(self, shell):
        return [event["detail"] for event in shell.log.page_events("download")]

    def wait_events(self, shell, count):
        return wait_until(lambda: len(self.events(shell)) >= count and self.events(shell),
                          "%d download events" % count, 60, detail=shell.log.summary)

    def folder_names(self):
        return sorted(os.listdir(self.folder))

    def read(self, name):
        with open(os.path.join(self.folder, name), "rb") as stream:
            return stream.read()

    def quit(self, shell):
        shell.focus_main()
        shell.press("ctrl+q")
        self.assert_ends(shell, 0)

    def test_a_saved_attachment_has_the_servers_bytes(self):
        shell = self.start()
        chooser = self.open_dialog(shell, "link", "attachment")
        self.proposed(chooser, ATTACHMENT)
        chooser.click("Save")
        chooser.wait_closed()
        path = os.path.join(self.folder, ATTACHMENT)
        self.assertEqual(self.wait_events(shell, 1),
                         [{"name": ATTACHMENT, "path": path, "state": "finished", "error": None}])
        self.assertEqual(self.read(ATTACHMENT), download_bytes(200000))
        self.assertEqual(self.folder_names(), sorted([MARKER, ATTACHMENT]), "only the file itself is left")
        self.assertEqual(shell.log.page_events("left"), [], "the page was replaced")
        self.quit(shell)

    def test_a_cancelled_dialog_leaves_nothing(self):
        shell = self.start()
        chooser = self.open_dialog(shell, "link", "attachment")
        chooser.cancel()
        self.assertEqual(self.wait_events(shell, 1),
                         [{"name": ATTACHMENT, "path": None, "state": "cancelled", "error": None}])
        self.assertEqual(self.folder_names(), [MARKER])
        # The same page, and the next download opens its dialog again.
        chooser = self.open_dialog(shell, "link", "attachment")
        chooser.cancel()
        self.wait_events(shell, 2)
        self.assertEqual(self.folder_names(), [MARKER])
        self.assertEqual(shell.log.page_events("left"), [])
        self.quit(shell)

    def test_an_existing_file_is_replaced_only_once_the_dialog_has_asked(self):
        with open(os.path.join(self.folder, ATTACHMENT), "wb") as stream:
            stream.write(b"the user's own file")
        shell = self.start()
        chooser = self.open_dialog(shell, "link", "attachment")
        chooser.click("Save")
        confirmation = wait_until(lambda: shell.toplevel("alert"), "the dialog to ask before replacing", 30,
                                  detail=shell.describe)
        self.assertEqual(self.read(ATTACHMENT), b"the user's own file", "nothing is written before the answer")
        replace = wait_until(lambda: confirmation.find("push button", "Replace"), "the Replace button", 30)
        shell.click(replace)
        chooser.wait_closed()
        self.assertEqual(self.wait_events(shell, 1)[0]["state"], "finished")
        self.assertEqual(self.read(ATTACHMENT), download_bytes(200000))
        self.assertEqual(self.folder_names(), sorted([MARKER, ATTACHMENT]))
        self.quit(shell)

    def test_the_pages_blob_export_is_saved_and_a_plain_blob_link_leaves_the_page(self):
        shell = self.start()
        chooser = self.open_dialog(shell, "push button", "export")
        self.proposed(chooser, EXPORT)
        chooser.click("Save")
        chooser.wait_closed()
        path = os.path.join(self.folder, EXPORT)
        self.assertEqual(self.wait_events(shell, 1),
                         [{"name": EXPORT, "path": path, "state": "finished", "error": None}])
        self.assertEqual(self.read(EXPORT), EXPORTED)

        # A blob: link without `download` neither replaces the page nor asks anything.
        self.activate(shell, "push button", "blob link")
        wait_until(lambda: shell.log.page_events("blob-link-clicked"), "the page to follow its blob: link", 30)
        self.activate(shell, "push button", "ping")
        wait_until(lambda: shell.log.page_events("ping"), "the page to answer its ping", 30,
                   detail=shell.log.summary)
        self.assertIsNone(shell.toplevel("file chooser"), "a dialog opened for a link that saves nothing")
        self.assertEqual(shell.log.page_events("left"), [], "the page was replaced")
        self.assertEqual(shell.document().name, "下载测试页")
        self.assertEqual(len(self.events(shell)), 1)
        self.quit(shell)

    def test_downloads_that_come_together_get_their_dialogs_in_turn(self):
        shell = self.start()
        first = self.open_dialog(shell, "push button", "both")
        field = first.name_field()
        wait_until(lambda: field.text() in (ATTACHMENT, EXPORT), "the first proposed name", 30, detail=field.text)
        names = [field.text()]
        self.assertEqual([child.name for child in shell.accessible().children
                          if child.role == "file chooser" and child.has("showing")], [TITLE], "one dialog at a time")
        first.click("Save")
        first.wait_closed()
        second = Chooser.wait(shell, TITLE)
        wait_until(lambda: MARKER in second.listed(), "the second dialog to list the download folder", 30)
        names.append(second.name_field().text())
        self.assertEqual(sorted(names), sorted([ATTACHMENT, EXPORT]))
        second.cancel()
        events = self.wait_events(shell, 2)
        # In either order: the page's report of the first may have had to be sent again.
        self.assertEqual(sorted((event["name"], event["state"]) for event in events),
                         sorted([(names[0], "finished"), (names[1], "cancelled")]))
        self.assertEqual(self.folder_names(), sorted([MARKER, names[0]]))
        self.quit(shell)

    def test_a_sub_frames_attachment_is_not_saved(self):
        shell = self.start()
        self.activate(shell, "push button", "frame attachment")
        wait_until(lambda: shell.log.requests("/fixture/download?size=1000"), "the sub-frame's request", 30,
                   detail=shell.log.summary)
        # The next download's dialog is the first to come: the sub-frame's would have come
        # before it, dialogs coming in turn.
        chooser = self.open_dialog(shell, "link", "attachment")
        self.proposed(chooser, ATTACHMENT)
        chooser.cancel()
        self.assertEqual(self.wait_events(shell, 1),
                         [{"name": ATTACHMENT, "path": None, "state": "cancelled", "error": None}])
        self.assertEqual(self.folder_names(), [MARKER])
        self.quit(shell)

    def test_a_quit_during_a_download_ends_it_and_leaves_nothing(self):
        shell = self.start()
        chooser = self.open_dialog(shell, "link", "slow")
        chooser.click("Save")
        chooser.wait_closed()
        # The download is under way: its hidden file is in the folder and growing.
        def growing():
            hidden = [name for name in self.folder_names() if name.startswith(".")]
            sizes = [os.path.getsize(os.path.join(self.folder, name)) for name in hidden
                     if os.path.exists(os.path.join(self.folder, name))]
            return hidden if any(size > 0 for size in sizes) else None
        wait_until(growing, "the download to be written", 60, detail=lambda: repr(self.folder_names()))
        self.quit(shell)
        self.assertEqual(self.folder_names(), [MARKER], "a partial file stayed behind")
        self.assertEqual(self.events(shell), [], "the page was told something during the stop")
        self.assertEqual(shell.log.of("download-sent"), [], "the download was not cut short")

    def test_a_quit_while_the_save_dialog_is_up_closes_it(self):
        shell = self.start()
        chooser = self.open_dialog(shell, "link", "attachment")
        shell.focus(shell.dialog_window(), chooser.node)
        shell.press("ctrl+q")
        self.assert_ends(shell, 0)
        self.assertEqual(self.folder_names(), [MARKER])
        self.assertEqual(self.events(shell), [], "the page was told something during the stop")
