"""Open With: files and folders named on the command line (relative ones against the folder
it was started in), by a later launch or through D-Bus org.freedesktop.Application.Open reach
the page as 'tallowby-open', in their order, once it has loaded; what does not exist is named
on standard error and left out; a later launch brings the window forward, ends with status 0
and starts nothing."""

import os
import subprocess
import urllib.parse

from harness.case import ShellTestCase
from harness.waiting import wait_until

NO_TIMERS = {"WENDLOW_TEST_WARNING_SECONDS": "600", "WENDLOW_TEST_DEADLINE_SECONDS": "600"}


def opened(shell):
    return [event["detail"] for event in shell.log.page_events("tallowby-open")]


class OpenWith(ShellTestCase):

    def sounds(self, *names):
        paths = []
        for name in names:
            path = os.path.join(self.context.session.work, name)
            if name.endswith("/"):
                os.makedirs(path, exist_ok=True)
                path = path.rstrip("/")
            else:
                with open(path, "wb") as stream:
                    stream.write(b"RIFF")
            paths.append(path)
        return paths

    def test_the_command_line_names_them_in_order_relative_ones_too(self):
        rain, folder = self.sounds("雨 声.wav", "音效库/")
        shell = self.launch(arguments=["雨 声.wav", folder, "missing.wav"], **NO_TIMERS)
        shell.wait_ready()
        events = wait_until(lambda: opened(shell), "the page to hear of the files", 60, detail=shell.log.summary)
        self.assertEqual(events, [{"paths": [rain, folder]}])
        missing = os.path.join(self.context.session.work, "missing.wav")
        self.assertIn("wendlow: not opening %s: it does not exist" % missing, shell.stderr_text())
        shell.focus_main()
        shell.press("ctrl+q")
        self.assert_ends(shell, 0)

    def test_a_later_launch_hands_its_files_to_the_running_window(self):
        first, second = self.sounds("a.wav", "b.flac")
        shell = self.launch(**NO_TIMERS)
        shell.wait_ready()
        wait_until(lambda: shell.log.page_events("page-load"), "the page to load", 60)
        later = self.launch(arguments=[first, second], **NO_TIMERS)
        self.assertEqual(later.wait_exit(), 0, "the later launch ends at once")
        self.assertEqual(later.log.of("started"), [], "the later launch starts no server")
        events = wait_until(lambda: opened(shell), "the running page to hear of the files", 60)
        self.assertEqual(events, [{"paths": [first, second]}])
        self.assertTrue(shell.frame().has("active"), "the window came forward")
        shell.focus_main()
        shell.press("ctrl+q")
        self.assert_ends(shell, 0)

    def test_the_desktops_open_over_d_bus(self):
        (path,) = self.sounds("名字 需要 编码 #1.wav")
        shell = self.launch(**NO_TIMERS)
        shell.wait_ready()
        wait_until(lambda: shell.log.page_events("page-load"), "the page to load", 60)
        uri = "file://" + urllib.parse.quote(path)
        call = subprocess.run(["gdbus", "call", "--session", "--dest", "com.teskar.Wendlow", "--object-path",
                               "/com/teskar/Wendlow", "--method", "org.freedesktop.Application.Open",
                               "['%s']" % uri, "@a{sv} {}"],
                              env=shell.env, capture_output=True, text=True, timeout=60)
        self.assertEqual(call.returncode, 0, call.stderr)
        events = wait_until(lambda: opened(shell), "the page to hear of the file", 60)
        self.assertEqual(events, [{"paths": [path]}])
        shell.focus_main()
        shell.press("ctrl+q")
        self.assert_ends(shell, 0)
