#!/usr/bin/python3
"""Wendlow against the alternatives, side by side, in one run under a private virtual display.

    bench/compare.py [--rounds 8] [--idle-seconds 10]

Run with Debian's /usr/bin/python3 after building (cmake --build build); needs root or sudo
the first time, to install the peers' packages (python3-webview with its GTK pieces,
chromium). Prints a table and writes build/bench-results.json; logs of every run go to
build/bench-artifacts/<time>/.

Contenders, all showing the fixture server's page (tests/fixtures/server, ready mode):
  wendlow    build/wendlow, which launches the server itself
  floor      the least GTK 3 + WebKitGTK program (bench/webview_floor.c, built here with cc)
             pointed at a server started beforehand
  pywebview  bench/pywebview_shell.py: launches the server, checks the token, shows the page
  chromium   chromium --app=URL on a server started beforehand

Every contender is timed against the same event: the server's log entry for "GET /",
stamped with CLOCK_MONOTONIC (FIXTURE_LOG_TIMES=1), against the time of the exec here.

The slow-server scenario runs the contenders that launch their server (Wendlow, pywebview)
with a server that takes --slow-import seconds (default 1) to import before its main()."""

import argparse
import datetime
import json
import os
import platform
import signal
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from benchkit import contenders, measure, peers, receive, report, session  # noqa: E402

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEFAULT_GRACE_SECONDS = 2.0
STOP_MODES = ("ready", "ignore-term")


def arguments():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build-dir", default=os.path.join(REPO, "build"))
    parser.add_argument("--rounds", type=int, default=8, help="measured rounds of each contender")
    parser.add_argument("--warmup", type=int, default=1, help="unmeasured rounds of each contender first")
    parser.add_argument("--idle-seconds", type=float, default=10.0)
    parser.add_argument("--settle-seconds", type=float, default=3.0,
                        help="wait after the page's load event before the idle window")
    parser.add_argument("--wendlow-env", action="append", default=[], metavar="NAME=VALUE",
                        help="a variable set for Wendlow alone (repeatable), e.g. to force a renderer")
    parser.add_argument("--only", default="wendlow,floor,pywebview,chromium",
                        help="comma-separated contenders")
    parser.add_argument("--stop-rounds", type=int, default=None, help="default: --rounds")
    parser.add_argument("--slow-import", type=float, default=1.0,
                        help="seconds the server of the slow-server scenario takes to import (0: no scenario)")
    parser.add_argument("--slow-rounds", type=int, default=None, help="default: --rounds")
    parser.add_argument("--skip-install", action="store_true")
    parser.add_argument("--output", default=None, help="default: <build-dir>/bench-results.json")
    return parser.parse_args()


def command_output(command):
    try:
        return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                              timeout=30).stdout.strip()
    except (OSError, subprocess.SubprocessError):
        return None


def cpu_model():
    try:
        with open("/proc/cpuinfo") as stream:
            for line in stream:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return None


def load_average():
    try:
        with open("/proc/loadavg") as stream:
            return [float(value) for value in stream.read().split()[:3]]
    except OSError:
        return None


def build_type(build_dir):
    try:
        with open(os.path.join(build_dir, "CMakeCache.txt")) as stream:
            for line in stream:
                if line.startswith("CMAKE_BUILD_TYPE:"):
                    return line.split("=", 1)[1].strip() or "(default: RelWithDebInfo)"
    except OSError:
        pass
    return None


def machine(args):
    package = lambda name: command_output(["dpkg-query", "-W", "-f=${Version}", name])  # noqa: E731
    return {
        "date": datetime.datetime.now().astimezone().isoformat(timespec="seconds"),
        "command": " ".join(sys.argv),
        "kernel": platform.release(),
        "cpu": cpu_model(),
        "cpus": os.cpu_count(),
        "load_average_at_start": load_average(),
        "webkit2gtk-4.1": command_output(["pkg-config", "--modversion", "webkit2gtk-4.1"]),
        "libwebkit2gtk-4.0-37 (pywebview)": package("libwebkit2gtk-4.0-37"),
        "python3-webview": package("python3-webview"),
        "chromium": package("chromium"),
        "python": platform.python_version(),
        "build_type": build_type(args.build_dir),
        "commit": command_output(["git", "-C", REPO, "describe", "--always", "--dirty"]),
        "rounds": args.rounds,
        "warmup": args.warmup,
        "idle_seconds": args.idle_seconds,
        "settle_seconds": args.settle_seconds,
        "stop_grace_seconds": DEFAULT_GRACE_SECONDS,
    }


def make_contenders(args, floor, profile):
    available = {
        "wendlow": lambda: contenders.Wendlow(os.path.join(args.build_dir, "wendlow"),
                                              dict(setting.split("=", 1) for setting in args.wendlow_env)),
        "floor": lambda: contenders.Floor(floor),
        "pywebview": lambda: contenders.PyWebView(REPO),
        "chromium": lambda: contenders.Chromium(peers.chromium_path(), profile),
    }
    names = [name.strip() for name in args.only.split(",") if name.strip()]
    unknown = [name for name in names if name not in available]
    if unknown:
        raise SystemExit("unknown contenders: %s" % ", ".join(unknown))
    return [available[name]() for name in names]


def ended_by_signal(number, frame):
    raise SystemExit("bench: ended by signal %d" % number)


def run_round(tag, run, bench_session, artifacts, failures):
    """One round: run(its artifacts' path) gives its result; a failed round is recorded in
    failures and gives None. Whatever the round left running is ended after it."""
    print("bench: %s" % tag, flush=True)
    try:
        return run(os.path.join(artifacts, tag))
    except measure.RoundFailed as error:
        failures.append({"run": tag, "error": str(error)})
        print("bench: %s failed: %s" % (tag, error), flush=True)
        return None
    finally:
        bench_session.end_leftovers()


def run_rounds(args, bench_session, artifacts, chosen):
    env = bench_session.environment()
    shown = {contender.name: [] for contender in chosen}
    failures = []
    total = args.warmup + args.rounds
    for number in range(total):
        measured = number >= args.warmup
        for contender in chosen:
            tag = "%s-%s%d" % (contender.name, "round" if measured else "warmup", number)
            result = run_round(tag, lambda path, contender=contender: measure.shown_round(
                contender, env, REPO, path, args.settle_seconds, args.idle_seconds),
                bench_session, artifacts, failures)
            if measured and result is not None:
                shown[contender.name].append(result)

    stops = {}
    by_name = {contender.name: contender for contender in chosen}
    stop_rounds = args.rounds if args.stop_rounds is None else args.stop_rounds
    plans = []
    if "wendlow" in by_name:
        for mode in STOP_MODES:
            plans.append((mode, lambda path, mode=mode: measure.stop_round(
                by_name["wendlow"], env, REPO, path, mode, DEFAULT_GRACE_SECONDS, args.settle_seconds)))
    if "floor" in by_name:
        plans.append(("floor", lambda path: measure.plain_stop_round(by_name["floor"], env, REPO, path,
                                                                     args.settle_seconds)))
    # Round after round, each plan in turn: a change of the machine's load between rounds
    # then weighs on every plan alike.
    for name, _ in plans:
        stops[name] = []
    for number in range(stop_rounds):
        for name, run in plans:
            result = run_round("stop-%s%d" % (name, number), run, bench_session, artifacts, failures)
            if result is not None:
                stops[name].append(result)
    return shown, stops, failures


def run_slow_rounds(args, bench_session, artifacts, chosen):
    """The slow-server scenario, the contenders alternating round by round."""
    env = bench_session.environment()
    launching = [contender for contender in chosen if contender.launches_server]
    slow = {contender.name: [] for contender in launching}
    failures = []
    if args.slow_import <= 0:
        return slow, failures
    rounds = args.rounds if args.slow_rounds is None else args.slow_rounds
    for number in range(args.warmup + rounds):
        measured = number >= args.warmup
        for contender in launching:
            tag = "slow-%s-%s%d" % (contender.name, "round" if measured else "warmup", number)
            result = run_round(tag, lambda path, contender=contender: measure.slow_start_round(
                contender, env, REPO, path, args.slow_import), bench_session, artifacts, failures)
            if measured and result is not None:
                slow[contender.name].append(result)
    return slow, failures


def main():
    args = arguments()
    args.build_dir = os.path.abspath(args.build_dir)
    output = args.output or os.path.join(args.build_dir, "bench-results.json")
    if not os.access(os.path.join(args.build_dir, "wendlow"), os.X_OK):
        raise SystemExit("no %s/wendlow: build first (cmake --build %s)" % (args.build_dir, args.build_dir))
    if not args.skip_install:
        peers.install_missing()
    missing = peers.missing_packages()
    if missing:
        raise SystemExit("missing packages: %s" % " ".join(missing))

    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, ended_by_signal)
    session.become_subreaper()
    stamp = time.strftime("%Y%m%d-%H%M%S")
    artifacts = os.path.join(args.build_dir, "bench-artifacts", stamp)
    os.makedirs(artifacts, exist_ok=True)
    floor = peers.build_floor(os.path.join(args.build_dir, "bench-peers"))
    facts = machine(args)

    bench_session = session.Session(artifacts)
    try:
        bench_session.open()
        chosen = make_contenders(args, floor, os.path.join(bench_session.root, "chromium-profile"))
        print("bench: calibrating the fixture server", flush=True)
        calibration = measure.calibrate(REPO, bench_session.environment(), os.path.join(artifacts, "calibration"))
        bench_session.end_leftovers()
        shown, stops, failures = run_rounds(args, bench_session, artifacts, chosen)
        slow, slow_failures = run_slow_rounds(args, bench_session, artifacts, chosen)
        failures += slow_failures
    finally:
        bench_session.close()

    throughput = receive.run(os.path.join(args.build_dir, "bench", "receive_benchmark"))
    document = report.build(shown, stops, throughput, {contender.name: contender.label for contender in chosen},
                            calibration, args.idle_seconds)
    facts["load_average_at_end"] = load_average()
    report.add_slow_server(document, slow, args.slow_import)
    document["machine"] = facts
    document["failures"] = failures
    document["artifacts"] = artifacts
    with open(output, "w", encoding="utf-8") as stream:
        json.dump(document, stream, indent=2, ensure_ascii=False)
        stream.write("\n")

    print()
    print("Wendlow benchmark, %s, %s, %d CPUs, WebKitGTK %s, build %s, commit %s" % (
        facts["date"], facts["cpu"], facts["cpus"], facts["webkit2gtk-4.1"], facts["build_type"], facts["commit"]))
    print("%d measured rounds each after %d warm-up; idle window %.0f s after %.0f s settling; under Xvfb;"
          " load average %s at start, %s at end" % (args.rounds, args.warmup, args.idle_seconds, args.settle_seconds,
                                                   facts["load_average_at_start"], facts["load_average_at_end"]))
    print()
    print(report.table(document))
    if failures:
        print()
        print("Failed runs (%d):" % len(failures))
        for failure in failures:
            print("  %s: %s" % (failure["run"], failure["error"]))
    print()
    print("Results: %s" % output)


if __name__ == "__main__":
    main()
