#!/usr/bin/env python3
"""Second start of the application while a copy runs, against a program that only starts and
exits, and the time from a second start with a sign-in link to the hand-off request.

One copy of the application runs in a private desktop (Xvfb, openbox, a private session bus,
a private XDG_RUNTIME_DIR) on the loopback stand-in site. Then:
  1. The second start (no arguments) and the bare program run alternately, the order swapped
     every round; each is timed from process start (posix_spawn) to its exit as seen by the
     parent (waitpid).
  2. Second starts with a sign-in link, each with its own ticket, are timed from process start
     to the arrival of "/dang-nhap-app/nhan?ve=<ticket>" at the stand-in site.

Targets: median time of the second start at most 3 times the bare program's; median time from
a sign-in link to the hand-off request at most 100 ms.

The machine may be shared: the programs are measured interleaved, so that both see the same
load, and the medians are reported with every run.

Usage: second_start.py [--build BUILD_DIR] [--runs N] [--check]
  --build   the build folder (default: ./build) holding tolvaren-e2e and
            benchmarks/startup/bare-exit
  --runs    measured runs of each kind (default 31, at least 5)
  --check   exit with status 1 when a target is missed
"""

import argparse
import os
import shutil
import statistics
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

import harness  # noqa: E402  (the end-to-end tests' private desktop)
import site_server  # noqa: E402  (the loopback stand-in site)

HANDOFF = "/dang-nhap-app/nhan"
RATIO_TARGET = 3.0
HANDOFF_TARGET = 0.100  # seconds
# How long the running copy gets after its first page has loaded before the measurement.
SETTLE = 2.0


class HandoffArrivals:
    """The route of the hand-off page: notes when each ticket's request arrives."""

    def __init__(self):
        self.lock = threading.Lock()
        self.events = {}
        self.times = {}

    def expect(self, ticket):
        with self.lock:
            self.events[ticket] = threading.Event()
            return self.events[ticket]

    def __call__(self, request):
        now = time.monotonic()
        ticket = request.params.get("ve", "")
        with self.lock:
            self.times.setdefault(ticket, now)
            event = self.events.get(ticket)
        if event is not None:
            event.set()
        return site_server.page("Nhận vé")


def spawn(argv, env, cwd):
    # posix_spawn has no cwd argument: the working directory is this process's own.
    os.chdir(cwd)
    return os.posix_spawn(argv[0], argv, env)


def time_to_exit(argv, env, cwd):
    started = time.monotonic()
    pid = spawn(argv, env, cwd)
    _, status = os.waitpid(pid, 0)
    elapsed = time.monotonic() - started
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        raise RuntimeError(f"{argv[0]} ended with code {code}")
    return elapsed


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(os.getcwd(), "build"))
    parser.add_argument("--runs", type=int, default=31)
    parser.add_argument("--check", action="store_true")
    options = parser.parse_args()
    if options.runs < 5:
        parser.error("--runs must be at least 5")

    app = os.path.join(options.build, "tolvaren-e2e")
    bare = os.path.join(options.build, "benchmarks", "startup", "bare-exit")
    for path in (app, bare):
        if not os.access(path, os.X_OK):
            parser.error(f"{path} is not built")

    # Loads replaced by the next hand-off break their connections; that is expected.
    site_server._Server.handle_error = lambda self, request, client_address: None

    workdir = tempfile.mkdtemp(prefix="tolvaren-second-start-")
    site = site_server.Site()
    arrivals = HandoffArrivals()
    site.route(HANDOFF, arrivals)
    desktop = harness.Desktop(workdir)
    first = None
    second_times, bare_times, handoff_times = [], [], []
    here = os.getcwd()
    try:
        site.start()
        desktop.start()
        os.environ["TOLVAREN_E2E_PROGRAM"] = app
        first = harness.Program(desktop, name="first")
        harness.wait_until(lambda: desktop.find_window("main"), 60, message="the main window")
        # A running copy: the waiting page has opened the learning area and the load is over.
        site.wait_report("load", timeout=60,
                         match=lambda r: r["href"] == site_server.PRIMARY + "/workspace")
        time.sleep(SETTLE)
        env = desktop.env()
        second = [app]
        # Unmeasured, so that both find their libraries in the page cache.
        time_to_exit(second, env, desktop.home)
        time_to_exit([bare], env, desktop.home)
        for i in range(options.runs):
            pair = [(second_times, second), (bare_times, [bare])]
            if i % 2:
                pair.reverse()
            for times, argv in pair:
                times.append(time_to_exit(argv, env, desktop.home))
        for i in range(options.runs):
            ticket = f"bench-{i:03d}"
            arrived = arrivals.expect(ticket)
            started = time.monotonic()
            time_to_exit([app, "tolvaren://dang-nhap?ve=" + ticket], env, desktop.home)
            if not arrived.wait(30):
                raise RuntimeError(f"no hand-off request for {ticket}")
            handoff_times.append(arrivals.times[ticket] - started)
        if not first.running():
            raise RuntimeError("the running copy ended during the measurement")
    finally:
        os.chdir(here)
        if first is not None:
            first.stop()
        desktop.stop()
        site.stop()
        shutil.rmtree(workdir, ignore_errors=True)

    def ms(values):
        return ", ".join(f"{v * 1000:.1f}" for v in values)

    second_median = statistics.median(second_times)
    bare_median = statistics.median(bare_times)
    handoff_median = statistics.median(handoff_times)
    ratio = second_median / bare_median
    ratio_ok = ratio <= RATIO_TARGET
    handoff_ok = handoff_median <= HANDOFF_TARGET
    print(f"second start with a running copy, {options.runs} runs each, interleaved; medians")
    print(f"  second start    {second_median * 1000:7.2f} ms   (runs, ms: {ms(second_times)})")
    print(f"  bare program    {bare_median * 1000:7.2f} ms   (runs, ms: {ms(bare_times)})")
    print(f"  ratio           {ratio:7.2f}      (target <= {RATIO_TARGET:g}: "
          f"{'met' if ratio_ok else 'missed'})")
    print(f"  link to hand-off request {handoff_median * 1000:.1f} ms   (target <= "
          f"{HANDOFF_TARGET * 1000:.0f} ms: {'met' if handoff_ok else 'missed'}; "
          f"runs, ms: {ms(handoff_times)})")
    if options.check and not (ratio_ok and handoff_ok):
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
