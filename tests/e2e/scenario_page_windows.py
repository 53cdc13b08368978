"""The windows the web engine opens for the page never hold the application: whichever of
them is up (the print dialog, a file input's chooser, a colour chooser, a <select>'s popup,
alert, confirm, prompt, an HTTP login, the context menu), every way of quitting ends the
application within the stop, with the stop's text on the overlay meanwhile, nothing left and
status 0. The dialogs of our own work as dialogs: a chosen file reaches the page, and the
file input's chooser starts where the file panels do."""

import json
import os
import signal

from harness.case import ShellTestCase
from harness.chooser import Chooser
from harness.waiting import wait_until

PAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pages")
NO_TIMERS = {"WENDLOW_TEST_WARNING_SECONDS": "600", "WENDLOW_TEST_DEADLINE_SECONDS": "600"}
STOPPING = "正在停止本地服务，请稍候…"


def windows_page(test, links=()):
    """The page of controls that open the page's windows, with links to what it may save."""
    with open(os.path.join(PAGES, "page-windows.html"), encoding="utf-8") as stream:
        page = stream.read().replace("__LINKS__", json.dumps(list(links)))
    path = os.path.join(test.context.session.work, "page-windows.html")
    with open(path, "w", encoding="utf-8") as stream:
        stream.write(page)
    return path


def opened(control):
    """The page has reported that it is about to open the window of this control (it reports
    just before the call that blocks it: alert, confirm, prompt)."""
    def seen(shell):
        return any(event["detail"] == {"control": control} for event in shell.log.page_events("opening"))
    return seen


def popup_windows(shell):
    """Popups of the application that show now: a <select>'s list, a context menu."""
    app = shell.accessible()
    return [child for child in app.children if child.role == "window" and child.has("showing")]


def own_dialog(title):
    def up(shell):
        return shell.toplevel("dialog", title) is not None
    return up


# How each window is opened (the control to click, the button), and how to tell it is up.
WINDOWS = {
    "print": ("print", 1, own_dialog("打印")),
    "file input": ("file input", 1, lambda shell: shell.toplevel("file chooser", "选择文件") is not None),
    "colour": ("colour input", 1, own_dialog("选择颜色")),
    "select": ("choice", 1, lambda shell: bool(popup_windows(shell))),
    "alert": ("alert", 1, opened("alert")),
    "confirm": ("confirm", 1, opened("confirm")),
    "prompt": ("prompt", 1, opened("prompt")),
    "login": ("login", 1, lambda shell: bool(shell.log.of("login-asked"))),
    "context menu": ("text field", 3, lambda shell: bool(popup_windows(shell))),
}
# Windows of their own, where Ctrl+Q is pressed; inside the view, Ctrl+Q is pressed in the
# main window. A popup holds the keyboard: Ctrl+Q does not reach the window there.
OWN_WINDOWS = {"print": "打印", "file input": "选择文件", "colour": "选择颜色"}
IN_VIEW = {"alert", "confirm", "prompt", "login"}


def sigterm(shell, window):
    shell.signal(signal.SIGTERM)


def close_button(shell, window):
    shell.close_window()


def ctrl_q(shell, window):
    if window in OWN_WINDOWS:
        role = "file chooser" if window == "file input" else "dialog"
        dialog = shell.toplevel(role, OWN_WINDOWS[window])
        shell.focus(shell.dialog_window(), dialog)
    else:
        shell.focus_main()
    shell.press("ctrl+q")


class PageWindowsNeverHoldAQuit(ShellTestCase):

    def open_window(self, shell, window):
        control, button, is_up = WINDOWS[window]
        node = shell.document().find(None, control)
        self.assertIsNotNone(node, "the page's control %r" % control)
        shell.focus_main()
        shell.click(node, button=button)
        wait_until(lambda: is_up(shell), "the %s to open" % window, 60,
                   detail=lambda: shell.log.summary())

    def quit_with_window_up(self, window, route):
        # The server ignores SIGTERM, so the stop lasts its grace period: long enough to see
        # what the window shows meanwhile.
        shell = self.launch(FIXTURE_PAGE=windows_page(self), FIXTURE_MODE="ignore-term",
                            WENDLOW_TEST_STOP_GRACE_SECONDS="3", **NO_TIMERS)
        shell.wait_ready()
        wait_until(lambda: shell.log.page_events("windows-page-ready"), "the page's controls", 60)
        self.open_window(shell, window)
        route(shell, window)
        wait_until(lambda: shell.log.of("signal-ignored"), "the stop to begin", 60,
                   detail=lambda: shell.describe() + "\n" + shell.log.summary())
        # The stop's own text shows, and the page's windows have gone with the page.
        wait_until(lambda: not shell.running() or shell.overlay_text_now() == STOPPING,
                   "the overlay to read %r" % STOPPING, 30)
        if shell.running():
            others = [child.role + " " + child.name for child in shell.accessible().children
                      if child.has("showing") and child.role != "frame"]
            self.assertEqual(others, [], "windows of the page still up during the stop")
        self.assert_ends(shell, 0)
        self.assertEqual(shell.log.of("exiting"), [], "the server ignored SIGTERM and was killed")
        return shell

    def test_sigterm(self):
        for window in WINDOWS:
            with self.subTest(window=window):
                self.quit_with_window_up(window, sigterm)

    def test_close_button(self):
        for window in WINDOWS:
            with self.subTest(window=window):
                self.quit_with_window_up(window, close_button)

    def test_ctrl_q(self):
        for window in list(OWN_WINDOWS) + sorted(IN_VIEW):
            with self.subTest(window=window):
                self.quit_with_window_up(window, ctrl_q)


# Responses meant to be saved, what a browser would show of each in the page's place, and the
# name the save dialog proposes for it (WebKit adds the type's extension to a name without one).
ATTACHMENTS = [
    {"name": "csv", "href": "/fixture/attachment?type=text/csv&body=a,b%0A1,2%0A", "proposed": "saved"},
    {"name": "text", "href": "/fixture/attachment?type=text/plain;charset=utf-8&body=saved", "proposed": "saved"},
    {"name": "json", "href": "/fixture/attachment?type=application/json&body=%7B%22a%22:1%7D", "proposed": "saved"},
    {"name": "wav", "href": "/fixture/attachment?type=audio/wav&body=RIFF0000WAVEfmt%20", "proposed": "saved"},
    {"name": "unknown", "href": "/fixture/attachment?type=application/x-wendlow-unknown&body=x", "proposed": "saved"},
    {"name": "odd disposition", "href": "/fixture/attachment?type=text/plain&disposition=ATTACHMENT;filename=x.txt",
     "proposed": "x.txt"},
    {"name": "download link", "href": "/fixture/attachment?type=text/plain&disposition=inline&body=linked",
     "download": "linked.txt", "proposed": "linked.txt"},
]
DOWNLOAD_TITLE = "保存下载的文件"


class ResponsesMeantToBeSaved(ShellTestCase):

    def test_each_asks_where_to_save_and_leaves_the_page_as_it_was(self):
        home_before = set(os.listdir(self.context.session.home))
        shell = self.launch(FIXTURE_PAGE=windows_page(self, ATTACHMENTS), **NO_TIMERS)
        shell.wait_ready()
        wait_until(lambda: shell.log.page_events("windows-page-ready"), "the page's controls", 60)
        shell.focus_main()
        for number, link in enumerate(ATTACHMENTS, start=1):
            with self.subTest(link=link["name"]):
                node = wait_until(lambda: shell.document() and shell.document().find("link", link["name"]),
                                  "the link %r" % link["name"], 30)
                shell.click(node)
                wait_until(lambda: shell.log.requests(link["href"].replace("%20", " ")[:22])
                           and len([r for r in shell.log.requests("/fixture/attachment")]) >= number,
                           "the response to %r to be sent" % link["name"], 30)
                # It is saved, not shown: the save dialog asks where, with the name it suggests.
                chooser = Chooser.wait(shell, DOWNLOAD_TITLE)
                field = chooser.name_field()
                wait_until(lambda: field.text().startswith(link["proposed"]), "the proposed name", 30, detail=field.text)
                chooser.cancel()
                # The same page takes the next click: a page replaced by the response would not.
                shell.focus_main()
                shell.click(shell.document().find("push button", "ping"))
                wait_until(lambda: any(event["detail"] == {"count": number} for event in shell.log.page_events("ping")),
                           "the page to answer its ping", 30, detail=shell.log.summary)
                self.assertEqual(shell.log.page_events("left"), [], "the page was replaced")
                self.assertEqual(shell.document().name, "页面窗口测试页")
        self.assertEqual(len(shell.log.page_events("windows-page-ready")), 1, "the page was loaded again")
        downloads = os.path.join(self.context.session.home, "Downloads")
        self.assertFalse(os.path.isdir(downloads) and os.listdir(downloads), "a cancelled download was kept")
        made = set(os.listdir(self.context.session.home)) - home_before
        self.assertLessEqual(made, {".cache", ".config", ".local"}, "a cancelled download was kept")
        shell.focus_main()
        shell.press("ctrl+q")
        self.assert_ends(shell, 0)


class OurOwnDialogsWork(ShellTestCase):

    def test_a_chosen_file_reaches_the_file_input_and_the_next_chooser_starts_beside_it(self):
        open(os.path.join(self.context.session.home, "家里的文件.txt"), "w").close()
        with open(os.path.join(self.context.session.work, "雨声.wav"), "wb") as stream:
            stream.write(b"RIFF")
        shell = self.launch(FIXTURE_PAGE=windows_page(self), **NO_TIMERS)
        shell.wait_ready()
        wait_until(lambda: shell.log.page_events("windows-page-ready"), "the page's controls", 60)

        def open_chooser():
            shell.focus_main()
            shell.click(shell.document().find(None, "file input"))
            return Chooser.wait(shell, "选择文件")

        def listing(chooser, name):
            return wait_until(lambda: name in chooser.listed(), "the chooser to list %r" % name, 30,
                              detail=lambda: "listed: %r" % chooser.listed())

        chooser = open_chooser()
        listing(chooser, "家里的文件.txt")  # at first in the home folder, as the file panels
        chooser.choose_in_working_folder("雨声.wav")
        answered = wait_until(lambda: [event["detail"] for event in shell.log.page_events("answered")],
                              "the page to hear of the file", 30, detail=shell.log.summary)
        self.assertEqual(answered, [{"control": "file", "result": ["雨声.wav"]}])

        chooser = open_chooser()
        listing(chooser, "雨声.wav")  # where the last choice was made
        chooser.cancel()
        shell.focus_main()
        shell.press("ctrl+q")
        self.assert_ends(shell, 0)

    def test_the_print_dialog_can_be_cancelled_and_comes_again(self):
        shell = self.launch(FIXTURE_PAGE=windows_page(self), **NO_TIMERS)
        shell.wait_ready()
        wait_until(lambda: shell.log.page_events("windows-page-ready"), "the page's controls", 60)
        for attempt in (1, 2):
            shell.focus_main()
            shell.click(shell.document().find("push button", "print"))
            dialog = wait_until(lambda: shell.toplevel("dialog", "打印"), "the print dialog", 30)
            # The page's print() has returned while the dialog is up: nothing waits for it.
            wait_until(lambda: len([e for e in shell.log.page_events("answered")
                                    if e["detail"]["control"] == "print"]) == attempt,
                       "print() to return", 30, detail=shell.log.summary)
            shell.focus(shell.dialog_window(), dialog)
            shell.press("Escape")
            wait_until(lambda: shell.toplevel("dialog", "打印") is None, "the print dialog to close", 30)
        shell.focus_main()
        shell.press("ctrl+q")
        self.assert_ends(shell, 0)
