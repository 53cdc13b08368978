"""Load from both sides: a server that floods its output, a page that floods the bridge with
dialog requests, and a page that tries every way out. The shell's memory stays bounded, its
window keeps answering, at most one dialog shows, and the web view stays on the local page."""

import json
import os
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

from harness import faults, processes  # noqa: E402
from harness.case import ShellTestCase  # noqa: E402
from harness.chooser import Chooser  # noqa: E402
from harness.standalone import StandaloneServer  # noqa: E402
from harness.waiting import wait_until  # noqa: E402

PAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pages")
NO_TIMERS = {"WENDLOW_TEST_WARNING_SECONDS": "600", "WENDLOW_TEST_DEADLINE_SECONDS": "600"}
PREPARING = "正在准备音效库…"
STOPPING = "正在停止本地服务，请稍候…"
ANSWER = "tallowby-file-dialog"
GIB = 1 << 30
# A gibibyte of output: in whole lines of the fixture's 28 bytes, so that the announcement
# after it starts a line of its own.
FLOOD_BYTES = GIB // 28 * 28
MIB = faults.MIB
# The shell's resident memory may grow by at most this much under a load.
MEMORY_BOUND = 400 * MIB
# How long one look at the window (an accessibility query) may take under a load before
# the window counts as not answering: far beyond what an idle window needs.
ANSWER_LIMIT_MS = 20000
FLOODS = {
    "without_line_feed": {"FIXTURE_MODE": "flood-no-newline"},
    "of_lines": {"FIXTURE_MODE": "flood-lines", "FIXTURE_FLOOD_BLOCK": "65536"},
}


class LoadTestCase(ShellTestCase):

    def setUp(self):
        super().setUp()
        # A window slow to answer under load would read as no answer after libatspi's short
        # default time-out: give each query the whole limit instead.
        Atspi.set_timeout(ANSWER_LIMIT_MS, ANSWER_LIMIT_MS)
        self.figures = faults.Figures(self.artifacts)

    def gate(self):
        return os.path.join(self.context.session.work, "gate")

    def look(self, read, looks):
        """One timed look at the window: read() through the accessibility tree."""
        began = time.monotonic()
        value = read()
        looks.append((time.monotonic() - began, value))
        return value

    def record_looks(self, name, looks):
        self.figures.record(name + "_looks", len(looks))
        if looks:
            self.figures.record(name + "_slowest_look_ms", round(max(seconds for seconds, _ in looks) * 1000, 1))


class OutputFlood(LoadTestCase):

    def start_flood(self, options, size):
        shell = self.launch(FIXTURE_GATE=self.gate(), FIXTURE_FLOOD_BYTES=str(size), FIXTURE_LOG_TIMES="1",
                            **dict(NO_TIMERS, **options))
        wait_until(lambda: shell.log.of("started"), "the server to start", 60)
        shell.wait_overlay_text(PREPARING)
        shell.focus_main()
        before = faults.memory(shell.pid)
        self.figures.record("rss_before_flood_bytes", before["rss"])
        sampler = faults.MemorySampler(shell.pid)
        self.addCleanup(sampler.stop)
        faults.open_gate(self.gate())
        return shell, before, sampler

    def flooded(self, shell):
        return [event for event in shell.log.of("output") if "flood_bytes" in event]

    def check_memory(self, sampler, before):
        sampler.stop()
        self.figures.record("rss_peak_during_flood_bytes", sampler.peak_rss)
        self.figures.record("hwm_after_flood_bytes", sampler.hwm)
        self.figures.record("growth_during_flood_bytes", sampler.peak - before["rss"])
        self.assertLess(sampler.peak - before["rss"], MEMORY_BOUND,
                        "the shell's memory grew by %.0f MiB under the flood" % ((sampler.peak - before["rss"]) / MIB))

    def flood_then_announce(self, options):
        """1 GiB of output, then the announcement: the window answers all along, the page
        shows after it, and Ctrl+Q ends the application."""
        shell, before, sampler = self.start_flood(options, FLOOD_BYTES)
        began = time.monotonic()
        looks = []

        def answered_until_flooded():
            self.assertEqual(self.look(shell.overlay_text_now, looks), PREPARING,
                             "the window answers while the server floods its output")
            return self.flooded(shell)

        wait_until(answered_until_flooded, "the server to write its flood", 120, interval=0,
                   detail=lambda: "the shell has read %r bytes" % faults.bytes_read(shell.pid))
        self.record_looks("flood", looks)
        shell.wait_ready(timeout=120)
        self.figures.record("seconds_from_gate_to_page", time.monotonic() - began)
        gate = shell.log.of("gate-opened")[0]["t"]
        self.figures.record("seconds_of_the_flood", self.flooded(shell)[0]["t"] - gate)
        self.check_memory(sampler, before)
        shell.focus_main()
        shell.press("ctrl+q")
        self.assert_ends(shell, 0)

    def test_gibibyte_without_line_feed(self):
        self.flood_then_announce(FLOODS["without_line_feed"])

    def test_gibibyte_of_lines(self):
        self.flood_then_announce(FLOODS["of_lines"])

    def test_ctrl_q_during_a_flood(self):
        """The server floods without end (it never looks at SIGTERM while it writes), so the
        stop ends with SIGKILL; the application ends with 0."""
        shell, before, sampler = self.start_flood(FLOODS["of_lines"], 64 * GIB)
        started = faults.bytes_read(shell.pid)
        wait_until(lambda: faults.bytes_read(shell.pid) - started > 256 * MIB, "the shell to read 256 MiB", 120,
                   interval=0.02)
        shell.press("ctrl+q")
        looks = []
        wait_until(lambda: self.look(shell.overlay_text_now, looks) in (STOPPING, None),
                   "the overlay to show the stop", 60)
        self.assertIn(STOPPING, [value for _, value in looks], "the window showed the stop")
        self.assertEqual(self.flooded(shell), [], "the flood was still under way")
        self.record_looks("stop", looks)
        self.figures.record("bytes_read_when_the_stop_showed", faults.bytes_read(shell.pid) - started)
        self.assert_ends(shell, 0)
        self.assertEqual(shell.log.of("exiting"), [], "the flooding server was killed")
        sampler.stop()
        self.figures.record("growth_during_flood_bytes", sampler.peak - before["rss"])
        self.assertLess(sampler.peak - before["rss"], MEMORY_BOUND)


BURST = 100000
FOLDER_TITLE = "选择本机音效文件夹"
FILE_TITLE = "选择新的音效文件"


def null_answer(kind):
    return {"isObject": True, "keys": ["kind", "path"], "kind": kind, "path": None, "pathType": "null"}


class DialogRequestBurst(LoadTestCase):

    def page(self):
        with open(os.path.join(PAGES, "dialog-burst.html"), encoding="utf-8") as stream:
            text = stream.read().replace("__COUNT__", str(BURST))
        path = os.path.join(self.context.session.work, "dialog-burst.html")
        with open(path, "w", encoding="utf-8") as stream:
            stream.write(text)
        return path

    def choosers(self, shell):
        return [child for child in shell.accessible().children if child.role == "file chooser" and child.has("showing")]

    def wait_burst_handled(self, shell, number, looks):
        """Until the sub-frame the page adds after burst number has been asked for: every
        request of the burst has then reached the shell. At most one dialog all along."""
        def handled():
            showing = self.look(lambda: len(self.choosers(shell)), looks)
            self.assertLessEqual(showing, 1, "at most one dialog shows")
            return shell.log.requests("/frame?after-burst=%d" % number)
        wait_until(handled, "the shell to take every request of burst %d" % number, 120, detail=shell.log.summary)
        posted = [event["detail"] for event in shell.log.page_events("burst-posted")]
        self.assertEqual(posted[number - 1]["posted"], BURST, posted)
        self.assertIsNone(posted[number - 1]["error"])
        self.figures.record("burst_%d_posting_ms" % number, round(posted[number - 1]["ms"], 1))

    def assert_one_dialog(self, shell, chooser):
        self.assertEqual([node.name for node in self.choosers(shell)], [chooser.title])
        self.assertEqual(len(shell.windows.toplevels(shell.pid)), 2, "the main window and one dialog")

    def test_a_burst_opens_one_dialog_and_the_next_request_is_served(self):
        shell = self.launch(FIXTURE_PAGE=self.page(), **NO_TIMERS)
        shell.wait_ready()
        button = wait_until(lambda: shell.document() and shell.document().find("push button", "burst"),
                            "the page's button", 30)
        before = faults.memory(shell.pid)
        self.figures.record("rss_before_burst_bytes", before["rss"])
        sampler = faults.MemorySampler(shell.pid)
        self.addCleanup(sampler.stop)
        looks = []
        button.do_action("press")
        for number in (1, 2):
            chooser = Chooser.wait(shell, FOLDER_TITLE)
            self.wait_burst_handled(shell, number, looks)
            self.assert_one_dialog(shell, chooser)
            self.figures.record("rss_after_burst_%d_bytes" % number, faults.memory(shell.pid)["rss"])
            chooser.cancel()
        # Every folder request was handled while a dialog showed: the next dialog is the
        # one the page asked for after the bursts.
        chooser = Chooser.wait(shell)
        self.assertEqual(chooser.title, FILE_TITLE, "the dialog after the bursts")
        self.assert_one_dialog(shell, chooser)
        chooser.cancel()
        answers = wait_until(lambda: len(shell.log.page_events(ANSWER)) >= 3 and shell.log.page_events(ANSWER),
                             "three answers", 60, detail=shell.log.summary)
        self.assertEqual([event["detail"] for event in answers],
                         [null_answer("directory"), null_answer("directory"), null_answer("audio_file")])
        sampler.stop()
        self.record_looks("burst", looks)
        self.figures.record("rss_peak_during_bursts_bytes", sampler.peak)
        self.figures.record("rss_after_bursts_bytes", faults.memory(shell.pid)["rss"])
        self.assertLess(sampler.peak - before["rss"], MEMORY_BOUND)
        shell.focus_main()
        shell.press("ctrl+q")
        self.assert_ends(shell, 0)


def accessible_applications():
    """Process ids of the applications on the accessibility bus."""
    desktop = Atspi.get_desktop(0)
    found = set()
    for index in range(desktop.get_child_count()):
        try:
            found.add(desktop.get_child_at_index(index).get_process_id())
        except Exception:  # noqa: BLE001 - an application that went away meanwhile
            continue
    return found


class LeavingPage(LoadTestCase):
    """Every way out, tried many times over: the web view stays on the local page and
    nothing opens outside it."""

    REPEAT = 25

    def write_page(self, plan):
        with open(os.path.join(PAGES, "leaving.html"), encoding="utf-8") as stream:
            text = stream.read().replace("__PLAN__", json.dumps(plan))
        path = os.path.join(self.context.session.work, "leaving.html")
        with open(path, "w", encoding="utf-8") as stream:
            stream.write(text)
        return path

    def test_every_way_out_is_refused(self):
        foreign = StandaloneServer(self.context.session, self.context.fixture_source, self.artifacts)
        self.addCleanup(foreign.stop)
        away = foreign.origin
        redirect = "/fixture/redirect?to=" + away
        data = "data:text/html,<p>data</p>"
        files = "file:///etc/hostname"
        plan = {
            "repeat": self.REPEAT, "settle": 300, "then": "/other",
            "gesture": [{"how": "open", "url": away + "/opened"},
                        {"how": "link", "url": away + "/blank", "target": "_blank"},
                        {"how": "form", "url": away + "/form-blank", "method": "post", "target": "_blank"},
                        {"how": "open", "url": "/other?popup"},
                        {"how": "open", "url": "about:blank"},
                        {"how": "open", "url": files},
                        {"how": "open", "url": data}],
            "frames": [redirect + "/framed", away + "/frame", files, data],
            "steps": [{"how": "link", "url": away + "/link"},
                      {"how": "script", "url": away + "/script"},
                      {"how": "form", "url": away + "/form-get"},
                      {"how": "form", "url": away + "/form-post", "method": "post"},
                      {"how": "script", "url": redirect + "/redirected"},
                      {"how": "form", "url": redirect + "/redirected-post", "method": "post"},
                      {"how": "link", "url": redirect + "/redirected-link"},
                      {"how": "link", "url": files},
                      {"how": "script", "url": "file:///"},
                      {"how": "link", "url": data},
                      {"how": "script", "url": data},
                      {"how": "form", "url": data, "method": "post"}],
        }
        shell = self.launch(FIXTURE_PAGE=self.write_page(plan), **NO_TIMERS)
        shell.wait_ready()
        button = wait_until(lambda: shell.document() and shell.document().find("push button", "leave"),
                            "the page's button", 30)
        windows = {window.id for window in shell.windows.toplevels()}
        applications = accessible_applications()
        # Everything started in this test's session so far (the run, the display, the buses).
        known = {process.pid for process in processes.descendants(os.getpid())}
        seen = {"windows": set(), "applications": set(), "processes": {}}

        def gone_on():
            seen["windows"] |= {window.id for window in shell.windows.toplevels()} - windows
            seen["applications"] |= accessible_applications() - applications
            for process in processes.descendants(os.getpid()):
                if process.pid not in known and process.alive:
                    seen["processes"][process.pid] = process
            return shell.log.page_events("page-load", "other")

        shell.focus_main()
        shell.click(button)
        wait_until(gone_on, "the page to go on to /other", 120, interval=0.05, detail=shell.log.summary)
        gesture = shell.log.page_events("leave-gesture")[0]["detail"]
        self.figures.record("windows_opened_by_script", gesture["opened"])
        self.figures.record("redirects_served", len(shell.log.requests("/fixture/redirect")))
        self.assertEqual(gesture["tried"], self.REPEAT * sum(step["how"] == "open" for step in plan["gesture"]))
        self.assertEqual(len(shell.log.page_events("leave-settled")), 1, "the page lived through every attempt")
        self.assertEqual(len(shell.log.page_events("page-load", "main")), 1, "the page was never loaded again")
        self.assertEqual([request["path"] for request in shell.log.requests() if request["path"] == "/"], ["/"])
        self.assertEqual(foreign.log.requests(), [], "nothing reached the other origin")
        self.assertGreater(len(shell.log.requests("/fixture/redirect")), 0, "the redirects were tried")
        self.assertEqual(seen["windows"], set(), "no window opened on the display")
        self.assertEqual(seen["applications"], set(), "no application came up")
        self.figures.record("new_processes", sorted(" ".join(p.cmdline)[:120] for p in seen["processes"].values()))
        self.assertEqual([p for p in seen["processes"].values() if not p.comm.startswith("WebKit")], [],
                         "nothing but WebKit's own helpers started")
        shell.focus_main()
        shell.press("ctrl+q")
        self.assert_ends(shell, 0)
