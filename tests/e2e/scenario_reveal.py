"""Files and folders of the page shown in the file manager ("tallowby-reveal"), with
stand-ins for the desktop's services on the test's own bus (harness/desktop_services.py):
the file manager gets every item's URI, percent-encoded exactly, and a startup id; without
one the desktop portal gets the first item as a file descriptor and the main window as
its parent; without either the default application for folders opens the first item's
folder. The page hears "tallowby-reveal" with the paths and whether they were shown.
Requests from a sub-frame, an opaque origin, with another member, a relative, missing or
kernel path ask nothing and get no answer; a quit while the file manager withholds its
answer ends the application at once."""

import json
import os
import re
import subprocess
import time
import urllib.parse

from harness.case import ShellTestCase
from harness.desktop_services import FileManager, FolderHandler, Portal
from harness.waiting import wait_until

PAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pages")
NO_TIMERS = {"WENDLOW_TEST_WARNING_SECONDS": "600", "WENDLOW_TEST_DEADLINE_SECONDS": "600"}
# <program>-<pid>-<host>-<sequence>_TIME<X server time of the user's last input>
STARTUP_ID = re.compile(r"^\S+-[0-9]+-\S+-[0-9]+_TIME[0-9]+$")
# How long the application gives one call to a service before it tries the next.
CALL_TIMEOUT_SECONDS = 10


def file_uri(path):
    return "file://" + urllib.parse.quote(path)


def reveal(paths):
    return {"paths": paths}


class Reveal(ShellTestCase):

    def setUp(self):
        super().setUp()
        work = self.context.session.work
        self.folder = os.path.join(work, "音效 库")
        os.makedirs(self.folder)
        # Each name needs percent-encoding in a URI: a space, "%", "#", "?", Chinese.
        self.sounds = [os.path.join(self.folder, name) for name in ("a b.wav", "100% 音效.wav", "#1 take?.wav")]
        for sound in self.sounds:
            open(sound, "wb").close()

    def service(self, kind, **options):
        service = kind(self.context.session, self.artifacts, **options)
        self.addCleanup(service.stop)
        return service

    def start(self, at_load=(), frames=(), on_click=None):
        plan = {"atLoad": list(at_load), "frames": list(frames), "onClick": on_click}
        with open(os.path.join(PAGES, "reveal.html"), encoding="utf-8") as stream:
            text = stream.read().replace("__PLAN__", json.dumps(plan))
        page = os.path.join(self.context.session.work, "reveal.html")
        with open(page, "w", encoding="utf-8") as stream:
            stream.write(text)
        shell = self.launch(**dict(NO_TIMERS, FIXTURE_PAGE=page))
        shell.wait_ready()
        return shell

    def answers(self, shell, count=1):
        def found():
            events = [event["detail"] for event in shell.log.page_events("tallowby-reveal")]
            return len(events) >= count and events
        return wait_until(found, "%d reveal answers" % count, 60, detail=shell.log.summary)

    def test_the_file_manager_shows_every_item_with_its_uri_encoded_exactly(self):
        manager = self.service(FileManager)
        portal = self.service(Portal)
        items = self.sounds + [self.folder]
        shell = self.start(on_click=reveal(items))
        button = wait_until(lambda: shell.document() and shell.document().find("push button", "reveal"),
                            "the page's reveal button", 30)
        shell.focus_main()
        shell.click(button)

        self.assertEqual(self.answers(shell), [{"paths": items, "shown": True}])
        calls = manager.calls()
        self.assertEqual(len(calls), 1, calls)
        self.assertEqual(calls[0]["event"], "ShowItems")
        self.assertEqual(calls[0]["uris"], [file_uri(item) for item in items])
        self.assertEqual(calls[0]["uris"][1], file_uri(self.folder) + "/100%25%20%E9%9F%B3%E6%95%88.wav")
        self.assertEqual(calls[0]["uris"][2], file_uri(self.folder) + "/%231%20take%3F.wav")
        self.assertRegex(calls[0]["startup_id"], STARTUP_ID)
        self.assertNotEqual(calls[0]["startup_id"].split("_TIME")[-1], "0", "the time of the user's click")
        self.assertEqual(portal.calls(), [], "the portal is not asked once the file manager has shown them")

    def test_without_a_file_manager_the_portal_gets_the_first_item_and_the_window(self):
        portal = self.service(Portal)
        handler = FolderHandler(self.context.session, self.artifacts)
        shell = self.start(at_load=[reveal(self.sounds[2:] + self.sounds[:1])])

        self.assertEqual(self.answers(shell), [{"paths": self.sounds[2:] + self.sounds[:1], "shown": True}])
        calls = portal.calls()
        self.assertEqual(len(calls), 1, calls)
        self.assertEqual(calls[0]["event"], "OpenDirectory")
        self.assertEqual(calls[0]["path"], self.sounds[2], "the descriptor names the first item")
        self.assertEqual(calls[0]["parent_window"], "x11:%x" % shell.main_window().id)
        self.assertRegex(calls[0]["options"]["activation_token"], STARTUP_ID)
        self.assertEqual(handler.launches(), [])

    def test_without_either_the_default_application_opens_the_first_item_s_folder(self):
        handler = FolderHandler(self.context.session, self.artifacts)
        shell = self.start(at_load=[reveal(self.sounds[1:]), reveal([self.folder])])

        answers = self.answers(shell, 2)
        self.assertCountEqual(answers, [{"paths": self.sounds[1:], "shown": True},
                                        {"paths": [self.folder], "shown": True}])
        launches = wait_until(lambda: len(handler.launches()) >= 2 and handler.launches(), "two launches", 30)
        # A folder, too, is shown in the folder that holds it. (GIO hands a local folder's
        # URI to the application as its path.)
        self.assertCountEqual([launch["arguments"] for launch in launches],
                              [[self.folder], [self.context.session.work]])
        for launch in launches:
            self.assertTrue(launch["startup_id"], "launched with the display's startup notification: %r" % launch)

    def test_with_nothing_to_show_them_the_page_hears_they_were_not_shown(self):
        found = subprocess.run(["gio", "mime", "inode/directory"], env=self.context.session.base_environment(),
                               capture_output=True, text=True)
        if "Default application" in found.stdout:
            self.skipTest("this machine has a default application for folders: %s" % found.stdout.strip())
        shell = self.start(at_load=[reveal(self.sounds[:1])])
        self.assertEqual(self.answers(shell), [{"paths": self.sounds[:1], "shown": False}])

    def test_refused_requests_ask_nothing_and_get_no_answer(self):
        manager = self.service(FileManager)
        portal = self.service(Portal)
        handler = FolderHandler(self.context.session, self.artifacts)
        valid = reveal(self.sounds[:1])
        kernel = "/proc/self/status"
        frames = [{"id": "same-origin", "body": valid, "sandboxed": False},
                  {"id": "opaque-origin", "body": valid, "sandboxed": True}]
        refused = [dict(valid, extra=1), reveal(["音效 库/a b.wav"]), reveal([self.sounds[0] + ".missing"]),
                   reveal([kernel]), reveal(self.sounds + [self.folder + "/"]), {"path": self.sounds[0]}]
        last = reveal([self.folder])
        shell = self.start(at_load=refused + [last], frames=frames)

        posted = wait_until(lambda: len(shell.log.page_events("posted")) >= len(frames) + len(refused) + 1
                            and shell.log.page_events("posted"), "every request posted", 60,
                            detail=shell.log.summary)
        self.assertTrue(all(event["detail"]["ok"] for event in posted), "every frame has the handler: %r" % posted)
        # The last request is answered after every earlier one was handled: they asked nothing.
        self.assertEqual(self.answers(shell), [{"paths": [self.folder], "shown": True}])
        self.assertEqual([call["uris"] for call in manager.calls()], [[file_uri(self.folder)]])
        self.assertEqual(portal.calls(), [])
        self.assertEqual(handler.launches(), [])
        self.assertEqual(len(shell.log.page_events("tallowby-reveal")), 1)

    def test_a_quit_while_the_file_manager_withholds_its_answer_ends_at_once(self):
        manager = self.service(FileManager, answers=False)
        portal = self.service(Portal)
        shell = self.start(at_load=[reveal(self.sounds[:1])])
        wait_until(manager.calls, "the file manager to be asked", 60)

        shell.focus_main()
        asked = time.monotonic()
        shell.press("ctrl+q")
        self.assert_ends(shell, 0)
        self.assertLess(time.monotonic() - asked, CALL_TIMEOUT_SECONDS - 2,
                        "the end waits neither for the answer nor for the call's time-out")
        self.assertEqual(shell.log.page_events("tallowby-reveal"), [])
        self.assertEqual(portal.calls(), [], "a cancelled reveal tries nothing else")
