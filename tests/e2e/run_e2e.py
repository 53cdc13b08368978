"""Runs the end-to-end tests of the built application.

    /usr/bin/python3 tests/e2e/run_e2e.py --app build/wendlow --source . [selector ...]

A selector is a scenario module (scenario_quit), a class in it (scenario_quit.QuitRoutes)
or one test (scenario_quit.QuitRoutes.test_ctrl_q); without selectors every scenario_*.py
beside this file runs. Each test runs in a process of its own with its own virtual display,
session bus, home and runtime folder, so tests neither see nor disturb each other and may
run in parallel (--jobs). Artifacts (logs, the application's output, a screenshot and the
accessibility tree of a failure) go to --artifacts/<test id>/.
"""

import argparse
import faulthandler
import json
import os
import shutil
import signal
import subprocess
import sys
import time
import unittest
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from harness.session import SESSION_MARKER  # noqa: E402


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--app", required=True, help="the built application")
    parser.add_argument("--source", required=True, help="the source tree (holds tallowby/ and tests/)")
    parser.add_argument("--artifacts", help="folder for logs and failure reports "
                                            "(default: e2e-artifacts beside the application)")
    parser.add_argument("--jobs", "-j", type=int, default=1, help="tests run at the same time")
    parser.add_argument("--timeout", type=float, default=300.0, help="seconds one test may take")
    parser.add_argument("--repeat", type=int, default=1, help="runs of each test (to find unsteady ones)")
    parser.add_argument("--list", action="store_true", help="list the tests and stop")
    parser.add_argument("--child", help=argparse.SUPPRESS)
    parser.add_argument("--session-id", help=argparse.SUPPRESS)
    parser.add_argument("--run-name", help=argparse.SUPPRESS)
    parser.add_argument("selectors", nargs="*")
    arguments = parser.parse_args()
    arguments.app = os.path.abspath(arguments.app)
    arguments.source = os.path.abspath(arguments.source)
    if arguments.artifacts is None:
        arguments.artifacts = os.path.join(os.path.dirname(arguments.app), "e2e-artifacts")
    arguments.artifacts = os.path.abspath(arguments.artifacts)
    return arguments


def test_ids(selectors):
    loader = unittest.TestLoader()
    if selectors:
        suite = unittest.TestSuite(loader.loadTestsFromName(selector) for selector in selectors)
    else:
        suite = loader.discover(HERE, pattern="scenario_*.py", top_level_dir=HERE)
    ids = []

    def walk(item):
        if isinstance(item, unittest.TestSuite):
            for each in item:
                walk(each)
        elif isinstance(item, unittest.loader._FailedTest):
            raise SystemExit("cannot load %s: %s" % (item.id(), item._exception))
        else:
            ids.append(item.id())

    walk(suite)
    return ids


# --- one test, in its own process ----------------------------------------------------------

def iterate(suite):
    """The tests of a suite, however deeply nested."""
    for item in suite:
        if isinstance(item, unittest.TestSuite):
            yield from iterate(item)
        else:
            yield item


def run_child(arguments):
    from harness import context, processes
    from harness.session import Session

    processes.become_subreaper()
    # A test that hangs is killed by the driver; shortly before, show where it hung.
    faulthandler.dump_traceback_later(max(1.0, arguments.timeout - 15), exit=False)
    os.environ[SESSION_MARKER] = arguments.session_id
    folder = os.path.join(arguments.artifacts, arguments.run_name or arguments.child)
    suite = unittest.TestLoader().loadTestsFromName(arguments.child)
    # A test class may ask for a screen of its own size (SCREEN = (width, height)) and for a
    # window manager (WINDOW_MANAGER = True).
    test = next(iterate(suite), None)
    session = Session(folder, screen=getattr(test, "SCREEN", None),
                      window_manager=getattr(test, "WINDOW_MANAGER", False))
    result = {"status": "error", "detail": ""}
    try:
        session.open()
        context.current = context.Context(arguments.app, arguments.source, folder, session)
        outcome = unittest.TextTestRunner(stream=sys.stderr, verbosity=2).run(suite)
        if outcome.errors or outcome.failures:
            result["status"] = "fail"
            result["detail"] = "\n".join(text for _, text in outcome.errors + outcome.failures)
        elif outcome.skipped:
            result = {"status": "skip", "detail": outcome.skipped[0][1]}
        elif outcome.testsRun == 1:
            result = {"status": "pass", "detail": ""}
        else:
            result["detail"] = "%d tests ran instead of one" % outcome.testsRun
    except Exception as error:
        result["detail"] = "the session could not be set up: %r" % error
        raise
    finally:
        session.close()
        with open(os.path.join(folder, "result.json"), "w", encoding="utf-8") as stream:
            json.dump(result, stream, ensure_ascii=False)
    return 0 if result["status"] in ("pass", "skip") else 1


# --- the driver ----------------------------------------------------------------------------

class Running:
    def __init__(self, arguments, test_id, run_name):
        self.test_id = test_id
        self.run_name = run_name
        self.folder = os.path.join(arguments.artifacts, run_name)
        shutil.rmtree(self.folder, ignore_errors=True)
        os.makedirs(self.folder)
        self.session_id = uuid.uuid4().hex
        self.output = open(os.path.join(self.folder, "runner.txt"), "wb")
        command = [sys.executable, os.path.abspath(__file__), "--app", arguments.app,
                   "--source", arguments.source, "--artifacts", arguments.artifacts,
                   "--timeout", str(arguments.timeout), "--child", test_id, "--run-name", run_name,
                   "--session-id", self.session_id]
        self.started = time.monotonic()
        self.deadline = self.started + arguments.timeout
        self.process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=self.output,
                                        stderr=subprocess.STDOUT, start_new_session=True)
        self.timed_out = False

    def poll(self):
        if self.process.poll() is None and time.monotonic() > self.deadline:
            self.timed_out = True
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()
        return self.process.poll()

    def finish(self):
        self.output.close()
        kill_session(self.session_id)
        try:
            with open(os.path.join(self.folder, "result.json"), encoding="utf-8") as stream:
                result = json.load(stream)
        except (OSError, ValueError):
            result = {"status": "error", "detail": "the test process left no result"}
        if self.timed_out:
            result = {"status": "fail", "detail": "the test took longer than its limit and was killed"}
        result["seconds"] = time.monotonic() - self.started
        return result

    def log_text(self):
        with open(os.path.join(self.folder, "runner.txt"), encoding="utf-8", errors="replace") as stream:
            return stream.read()


def kill_session(session_id):
    """Whatever a test process left behind (it was killed, or its clean-up failed)."""
    from harness import processes
    left = processes.marked(SESSION_MARKER, session_id)
    processes.kill([process.pid for process in left])
    return left


def run_all(arguments):
    from harness import processes
    ids = test_ids(arguments.selectors)
    if arguments.list:
        print("\n".join(ids))
        return 0
    if not ids:
        print("no tests selected")
        return 1
    os.makedirs(arguments.artifacts, exist_ok=True)
    # What a killed test process leaves behind comes to us, to be ended and reaped.
    processes.become_subreaper()
    began = time.monotonic()
    ids = list(dict.fromkeys(ids))
    runs = [(test_id, test_id if arguments.repeat == 1 else "%s.run%d" % (test_id, number))
            for number in range(1, max(1, arguments.repeat) + 1) for test_id in ids]
    waiting, running, results = list(runs), [], {}
    width = len(str(len(runs)))
    while waiting or running:
        while waiting and len(running) < max(1, arguments.jobs):
            running.append(Running(arguments, *waiting.pop(0)))
        for each in list(running):
            if each.poll() is None:
                continue
            running.remove(each)
            result = each.finish()
            processes.reap_orphans(exclude={other.process.pid for other in running})
            results[each.run_name] = result
            print("[%*d/%d] %-4s %s (%.1f s)" % (width, len(results), len(runs), result["status"].upper(),
                                                each.run_name, result["seconds"]), flush=True)
            if result["status"] not in ("pass", "skip"):
                print(each.log_text().rstrip(), flush=True)
                if each.timed_out or result["status"] == "error":
                    print(result["detail"], flush=True)
                print(flush=True)
            elif result["status"] == "skip":
                print("       skipped: %s" % result["detail"], flush=True)
        time.sleep(0.1)
    failed = [name for _, name in runs if results[name]["status"] not in ("pass", "skip")]
    print("\n%d tests, %d passed, %d skipped, %d failed in %.0f s; artifacts in %s" % (
        len(runs), sum(r["status"] == "pass" for r in results.values()),
        sum(r["status"] == "skip" for r in results.values()), len(failed), time.monotonic() - began,
        arguments.artifacts))
    for test_id in failed:
        print("FAILED: %s" % test_id)
    return 1 if failed else 0


def main():
    arguments = parse_arguments()
    if arguments.child:
        return run_child(arguments)
    return run_all(arguments)


if __name__ == "__main__":
    sys.exit(main())
