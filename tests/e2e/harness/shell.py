"""The application under test: its start in an isolated environment, and what can be seen
of it from outside (accessibility tree, X11 windows, process table, exit status)."""

import glob
import os
import resource
import shutil
import signal
import subprocess
import uuid

from harness import a11y, processes, x11
from harness.fixture_log import EventLog
from harness.waiting import wait_until

TITLE = "TESKAR  DUDIV"
MARKER = "WENDLOW_E2E_RUN"
EXIT_TIMEOUT = 60.0


def _allow_core_dump():
    """A crash of the application leaves a core file for its backtrace (see crash_report)."""
    resource.setrlimit(resource.RLIMIT_CORE, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))


class Shell:
    """One run of the application. env_overrides replace or add variables; a value of
    None removes one."""

    def __init__(self, session, executable, artifacts, source=None, env_overrides=None, name="app", arguments=()):
        self.session = session
        self.executable = executable
        self.arguments = list(arguments)
        self.artifacts = artifacts
        self.name = name
        self.marker = uuid.uuid4().hex
        self.log = EventLog(os.path.join(artifacts, "%s-fixture.jsonl" % name))
        self.stdout_path = os.path.join(artifacts, "%s-stdout.txt" % name)
        self.stderr_path = os.path.join(artifacts, "%s-stderr.txt" % name)
        self.env = session.base_environment()
        self.env.update({
            MARKER: self.marker,
            "TALLOWBY_LOCK_PATH": os.path.join(session.work, "%s-tallowby.lock" % name),
            "FIXTURE_LOG": self.log.path,
        })
        if source is not None:
            self.env["TALLOWBY_SOURCE"] = source
        for key, value in (env_overrides or {}).items():
            if value is None:
                self.env.pop(key, None)
            else:
                self.env[key] = value
        self.process = None
        self.windows = None

    # --- process -----------------------------------------------------------------------

    def start(self, stderr=None):
        """stderr: a descriptor for the application's standard error instead of the file of
        its artifacts (stderr_text() is empty then)."""
        with open(self.stdout_path, "wb") as stdout, open(self.stderr_path, "wb") as stderr_file:
            self.process = subprocess.Popen([self.executable, *self.arguments], cwd=self.session.work, env=self.env,
                                            stdin=subprocess.DEVNULL, stdout=stdout,
                                            stderr=stderr_file if stderr is None else stderr,
                                            preexec_fn=_allow_core_dump)
        self.windows = x11.Windows()
        return self

    @property
    def pid(self):
        return self.process.pid

    def running(self):
        return self.process.poll() is None

    def wait_exit(self, timeout=EXIT_TIMEOUT):
        """The exit status; fails the test if the application is still running at the limit."""
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError("the application was still running %.0f s later\n%s"
                                 % (timeout, self.log.summary())) from None

    def signal(self, number):
        os.kill(self.pid, number)

    def stderr_text(self):
        try:
            with open(self.stderr_path, encoding="utf-8", errors="replace") as stream:
                return stream.read()
        except FileNotFoundError:
            return ""

    def leftovers(self):
        """Live processes started by this run, the application itself included while it runs."""
        return [process for process in processes.marked(MARKER, self.marker)]

    def server_leftovers(self):
        """Live processes of the server itself: those the fixture logged as started, and any
        process of this run whose command runs the server module (an interpreter, or a
        wrapper such as a pyenv shim that becomes one). Processes the server started are
        not in this list: they end in their own time (see leftovers())."""
        found = {}
        for pid in self.log.pids(children=False):
            process = processes.info(pid)
            if process is not None and process.alive:
                found[pid] = process
        for process in self.leftovers():
            if "tallowby.server" in process.cmdline:
                found[process.pid] = process
        return list(found.values())

    def crash_report(self):
        """When the application died of a signal and left a core file in its working folder:
        the backtrace of every thread (written beside the other artifacts), or None."""
        if self.process is None or self.process.returncode is None or self.process.returncode >= 0:
            return None
        cores = glob.glob(os.path.join(self.session.work, "core*"))
        if not cores or shutil.which("gdb") is None:
            return None
        path = os.path.join(self.artifacts, "%s-backtrace.txt" % self.name)
        with open(path, "wb") as output:
            subprocess.run(["gdb", "-batch", "-nx", "-ex", "thread apply all bt", self.executable, cores[0]],
                           stdin=subprocess.DEVNULL, stdout=output, stderr=subprocess.STDOUT, timeout=120)
        for core in cores:
            os.remove(core)
        return path

    def stop(self):
        """Safety net after a test: the application and everything it started are killed."""
        if self.process is not None and self.process.poll() is None:
            self.process.kill()
            self.process.wait(timeout=30)
        processes.kill([process.pid for process in self.leftovers()])
        if self.windows is not None:
            self.windows.close()
            self.windows = None

    # --- accessibility -----------------------------------------------------------------

    def accessible(self, timeout=60):
        return wait_until(lambda: a11y.application(self.pid), "the application in the accessibility tree",
                          timeout)

    def frame(self, timeout=60):
        """The main window's accessible frame."""
        return wait_until(lambda: self._frame(), "the main window %r" % TITLE, timeout, detail=self.describe)

    def _frame(self):
        app = a11y.application(self.pid)
        if app is None:
            return None
        for child in app.children:
            if child.role == "frame" and child.name == TITLE:
                return child
        return None

    def overlay_now(self):
        """The startup overlay as it is now: (panel, label, button), or None."""
        frame = self._frame()
        button = frame and frame.find("push button", "退出", into_documents=False)
        if not button:
            return None
        panel = button.parent
        label = panel.find("label", max_depth=0) if panel else None
        return (panel, label, button) if label else None

    def overlay(self, timeout=60):
        """The startup overlay: (panel, label, button), once it can be found."""
        return wait_until(self.overlay_now, "the startup overlay with its button 退出", timeout,
                          detail=self.describe)

    def overlay_showing(self):
        panel, _, _ = self.overlay()
        return {"visible", "showing"} <= panel.states()

    def overlay_text(self):
        _, label, _ = self.overlay()
        return label.name

    def overlay_text_now(self):
        """The overlay's text, or None when it cannot be read (the application has gone)."""
        overlay = self.overlay_now()
        return overlay[1].name if overlay else None

    def wait_overlay_text(self, text, timeout=60):
        wait_until(lambda: self.overlay_text() == text, "the overlay to read %r" % text, timeout,
                   detail=lambda: "it reads %r\n%s" % (self.overlay_text(), self.log.summary()))

    def wait_ready(self, timeout=60):
        """Until the page is shown: loaded in the web view, the overlay hidden."""
        def ready():
            document = self.document()
            return document is not None and document.has("showing") and not self.overlay_showing()
        wait_until(ready, "the page to show", timeout,
                   detail=lambda: self.describe() + "\n" + self.log.summary())

    def click(self, node, button=1):
        """A click of the pointer in the middle of node, as a user's (button 3: the right one)."""
        extents = node.extents()
        if extents is None or extents[2] <= 0:
            raise AssertionError("%r has no place on the screen: %r" % (node, extents))
        x, y, width, height = extents
        x11.click_at(x + width // 2, y + height // 2, button)

    def menu_item_state(self, menu_name, item_name):
        """Opens the menu with the pointer (which has the application validate its items),
        reads whether the item is enabled, and closes the menu again with Escape."""
        frame = self.frame()
        menu = frame.find("menu", menu_name, into_documents=False)
        item = menu.find("menu item", item_name, max_depth=0)
        self.click(menu)
        wait_until(lambda: item.has("showing"), "the menu %r to open" % menu_name, 30)
        enabled = item.has("sensitive")
        self.press("Escape")
        wait_until(lambda: not item.has("showing"), "the menu %r to close" % menu_name, 30)
        return enabled

    def document(self):
        """The web page in the main window, or None."""
        frame = self._frame()
        return frame.find("document web", max_depth=8, into_documents=False) if frame else None

    def alert(self, timeout=60):
        """The alert window once it shows: (node, [texts of its labels])."""
        def find():
            app = a11y.application(self.pid)
            if app is None:
                return None
            for child in app.children:
                if child.role == "alert" and child.has("showing"):
                    return child
            return None
        node = wait_until(find, "the alert", timeout, detail=lambda: self.describe() + "\n" + self.log.summary())
        texts = [label.name for label in node.find_all("label")]
        return node, texts

    def toplevel(self, role, name=None):
        app = a11y.application(self.pid)
        if app is None:
            return None
        for child in app.children:
            if child.role == role and (name is None or child.name == name) and child.has("showing"):
                return child
        return None

    def describe(self):
        """The application's whole tree (without page contents), for failure reports."""
        app = a11y.application(self.pid) if self.process is not None else None
        if app is None:
            return "(the application has no accessible tree)"
        return "\n".join(child.dump(max_depth=25) for child in app.children)

    # --- windows and input -------------------------------------------------------------

    def main_window(self, timeout=60):
        return wait_until(lambda: self.windows.find(self.pid, TITLE), "the X window %r" % TITLE, timeout)

    def dialog_window(self, timeout=60):
        """The topmost mapped window of the application other than the main window."""
        def find():
            main = self.windows.find(self.pid, TITLE)
            others = [window for window in self.windows.toplevels(self.pid)
                      if main is None or window.id != main.id]
            return others[-1] if others else None
        return wait_until(find, "a second window of the application", timeout)

    def focus(self, window, accessible, timeout=30):
        """Gives the window keyboard focus and waits until the toolkit reports it active."""
        def focused():
            if accessible.has("active"):
                return True
            self.windows.focus(window)
            return False
        wait_until(focused, "%r to become the active window" % accessible, timeout, interval=0.2)

    def focus_main(self):
        self.focus(self.main_window(), self.frame())

    def press(self, *keys):
        x11.key(*keys)

    def close_window(self):
        self.windows.send_delete(self.main_window())

    def terminate(self):
        self.signal(signal.SIGTERM)
