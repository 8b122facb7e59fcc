#!/usr/bin/env python3
"""Second start of the application while a copy runs, against a program that only starts and
exits, and the hand-off after a sign-in link given to a second start.

One copy of the benchmarks' program (tolvaren-cold-start, built for the stand-in site's port
named in the build's benchmarks/startup/cold_start.json, its update endpoint on that site too)
runs in a private desktop (Xvfb, openbox, a private session bus, a private XDG_RUNTIME_DIR) on
the loopback stand-in site. Then:

  1. Second start: the second start (no arguments) and the bare program run alternately, the
     order swapped every round; each is timed from process start (posix_spawn) to its exit as
     seen by the parent (waitpid). The second start's time holds the running copy's handling
     of the hand-over, since the second start waits for its acknowledgement.
  2. Hand-off: second starts with a sign-in link, each with its own ticket, timed from process
     start to the arrival of "/dang-nhap-app/nhan?ve=<ticket>" at the stand-in site.
  3. Where the hand-off's time goes (needs strace): more second starts with a sign-in link,
     each under strace, which notes when the message has been handed to the running copy's
     socket and when the acknowledgement came back. From these:
       handling   message handed over -> acknowledgement received: the running copy reads the
                  message, forwards it to the deep-link plugin, runs the second-instance
                  handler and acknowledges (the second start's wait);
       to request message handed over -> hand-off request at the site: the running copy's
                  share of the hand-off (its main loop, the deep-link listener, the navigation
                  and the web and network processes);
     strace slows the traced second start itself, so its own share (exec -> message) is not
     reported from these runs; part 2 times the whole untraced.

Where the hand-off's time goes, on an idle machine (about 12 ms in all): the second start's own
share, exec to message (about 6 ms: loading its libraries, then the context); the running
copy's handling (well under 1 ms: its reader thread queues the message on the main loop, which
forwards it to the deep-link plugin, runs the second-instance handler and acknowledges); then
one more turn of the main loop for the deep-link event, the navigation and its policy round
trip with the web process, and the request through the network process (about 5 ms). No step
on the main thread waits. On a loaded machine every one of these hops (two programs, the reader
thread, the web and network processes) waits for a core, which is what lengthens the figure.

Targets: the second start's median at most 3 times the bare program's; the median time from a
sign-in link to the hand-off request at most 100 ms.

The machine may be shared. The programs are measured interleaved, so that both see the same
load; each run records the 1-minute load average when it started, and every figure is printed
with the load average of its runs (median and range). A ratio is printed with its 95 % bootstrap
confidence interval, resampling whole rounds; a time with the interval of its median.

Usage: second_start.py [--build BUILD_DIR] [--runs N] [--check]
  --build   the build folder (default: ./build)
  --runs    measured runs of each kind (default 31, at least 5)
  --check   exit with status 1 when a target is missed
"""

import argparse
import json
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
sys.path.insert(0, HERE)

from cold_start import BOOTSTRAP_SAMPLES, load_text, median_ratio_interval  # noqa: E402

HANDOFF = "/dang-nhap-app/nhan"
RATIO_TARGET = 3.0
HANDOFF_TARGET = 0.100  # seconds
# How long the running copy gets after its first page has loaded before the measurement.
SETTLE = 2.0


class HandoffArrivals:
    """The route of the hand-off page: notes when each ticket's request arrives."""

    def __init__(self, site_server):
        self.site_server = site_server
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
        return self.site_server.page("Nhận vé")


def spawn(argv, env, cwd):
    # posix_spawn has no cwd argument: the working directory is this process's own.
    os.chdir(cwd)
    return os.posix_spawn(argv[0], argv, env)


def time_to_exit(argv, env, cwd):
    """(seconds from spawn to exit, 1-minute load average at the start)."""
    load = os.getloadavg()[0]
    started = time.monotonic()
    pid = spawn(argv, env, cwd)
    _, status = os.waitpid(pid, 0)
    elapsed = time.monotonic() - started
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        raise RuntimeError(f"{argv[0]} ended with code {code}")
    return elapsed, load


# The traced second start's calls: the connection to the running copy's socket, the message's
# send and the acknowledgement's receipt. strace -ttt writes wall-clock times.
TRACE_LINE = re.compile(r"^\d+\s+(\d+\.\d+) (connect|sendto|recvfrom)\((\d+), (.*)\) = (-?\d+)")


def traced_hand_over(strace, argv, env, cwd, trace_file):
    """Runs a second start under strace. (wall-clock time the message was handed over, that
    of the acknowledgement's receipt), or None when the trace does not show both."""
    subprocess.run([strace, "-f", "--seccomp-bpf", "-ttt", "-qq", "-o", trace_file,
                    "-e", "trace=connect,sendto,recvfrom", *argv], env=env, cwd=cwd,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    socket_fd = sent = acknowledged = None
    with open(trace_file, encoding="utf-8", errors="replace") as f:
        for line in f:
            m = TRACE_LINE.match(line)
            if not m:
                continue
            at, call, fd, args, result = float(m[1]), m[2], m[3], m[4], int(m[5])
            if call == "connect" and result == 0 and "-siw\"" in args:
                socket_fd = fd
            elif call == "sendto" and fd == socket_fd and result > 0:
                sent = at
            elif call == "recvfrom" and fd == socket_fd and result == 1 and sent is not None:
                acknowledged = at
    if sent is None or acknowledged is None:
        return None
    return sent, acknowledged


def median_interval(values, rng):
    """The median with a 95 % bootstrap interval."""
    estimates = sorted(statistics.median(rng.choice(values) for _ in values)
                       for _ in range(BOOTSTRAP_SAMPLES))
    return (statistics.median(values), estimates[int(0.025 * BOOTSTRAP_SAMPLES)],
            estimates[int(0.975 * BOOTSTRAP_SAMPLES) - 1])


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build")
    parser.add_argument("--runs", type=int, default=31)
    parser.add_argument("--check", action="store_true")
    options = parser.parse_args()
    if options.runs < 5:
        parser.error("--runs must be at least 5")

    # Resolved now: the programs are started from the desktop's home folder.
    build = os.path.abspath(options.build)
    config_path = os.path.join(build, "benchmarks", "startup", "cold_start.json")
    try:
        with open(config_path, encoding="utf-8") as f:
            config = json.load(f)
    except OSError:
        parser.error(f"{config_path} is missing: configure and build {build} first")
    app, bare = config["application"], config["bare_exit"]
    for path in (app, bare):
        if not os.access(path, os.X_OK):
            parser.error(f"{path} is not built")
    strace = shutil.which("strace")

    # The stand-in site serves the port the benchmark's program was built for.
    os.environ["TOLVAREN_E2E_PORT"] = str(config["port"])
    import harness  # noqa: E402  (the end-to-end tests' private desktop)
    import site_server  # noqa: E402  (the loopback stand-in site)

    # Loads replaced by the next hand-off break their connections; that is expected.
    site_server._Server.handle_error = lambda self, request, client_address: None

    workdir = tempfile.mkdtemp(prefix="tolvaren-second-start-")
    site = site_server.Site()
    arrivals = HandoffArrivals(site_server)
    site.route(HANDOFF, arrivals)
    desktop = harness.Desktop(workdir)
    first = None
    pairs = []  # One round each: {"second": (s, load), "bare": (s, load)}
    handoffs = []  # (seconds, load)
    traced = []  # (handling s, to request s, load)
    here = os.getcwd()
    began = time.time()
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
            order = [("second", second), ("bare", [bare])]
            if i % 2:
                order.reverse()
            pairs.append({name: time_to_exit(argv, env, desktop.home) for name, argv in order})

        def link(ticket):
            return [app, "tolvaren://dang-nhap?ve=" + ticket]

        for i in range(options.runs):
            ticket = f"bench-{i:03d}"
            arrived = arrivals.expect(ticket)
            started = time.monotonic()
            _, load = time_to_exit(link(ticket), env, desktop.home)
            if not arrived.wait(30):
                raise RuntimeError(f"no hand-off request for {ticket}")
            handoffs.append((arrivals.times[ticket] - started, load))
        if strace:
            trace_file = os.path.join(workdir, "second-start.strace")
            for i in range(options.runs):
                ticket = f"traced-{i:03d}"
                arrived = arrivals.expect(ticket)
                load = os.getloadavg()[0]
                # From then on the two clocks are compared.
                wall_minus_monotonic = time.time() - time.monotonic()
                marks = traced_hand_over(strace, link(ticket), env, desktop.home, trace_file)
                if not arrived.wait(30):
                    raise RuntimeError(f"no hand-off request for {ticket}")
                if marks is None:
                    raise RuntimeError("the trace of a second start shows no hand-over")
                sent, acknowledged = (t - wall_minus_monotonic for t in marks)
                traced.append((acknowledged - sent, arrivals.times[ticket] - sent, load))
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

    rng = random.Random(1609)
    second_times = [p["second"][0] for p in pairs]
    bare_times = [p["bare"][0] for p in pairs]
    pair_loads = [p[k][1] for p in pairs for k in p]
    ratio, low, high = median_ratio_interval(
        [{"second": p["second"][0], "bare": p["bare"][0]} for p in pairs], "second", "bare", rng)
    ratio_ok = ratio <= RATIO_TARGET
    handoff_times = [h for h, _ in handoffs]
    handoff, handoff_low, handoff_high = median_interval(handoff_times, rng)
    handoff_ok = handoff <= HANDOFF_TARGET

    print(f"second start with a running copy: {options.runs} runs of each kind; "
          f"{os.cpu_count()} cores; {(time.time() - began) / 60:.1f} min")
    print(f"\n[second start] process start to exit, interleaved with the bare program; "
          f"{load_text(pair_loads)}")
    print(f"  second start    {statistics.median(second_times) * 1000:7.2f} ms median   "
          f"(runs, ms: {ms(second_times)})")
    print(f"  bare program    {statistics.median(bare_times) * 1000:7.2f} ms median   "
          f"(runs, ms: {ms(bare_times)})")
    print(f"  time second start / bare program {ratio:.2f} [{low:.2f}, {high:.2f}]   "
          f"target <= {RATIO_TARGET:g}: {'met' if ratio_ok else 'missed'}")
    print(f"\n[hand-off] process start of a second start with a sign-in link to the hand-off "
          f"request; {load_text([l for _, l in handoffs])}")
    print(f"  link to hand-off request {handoff * 1000:.1f} ms median "
          f"[{handoff_low * 1000:.1f}, {handoff_high * 1000:.1f}]   target <= "
          f"{HANDOFF_TARGET * 1000:.0f} ms: {'met' if handoff_ok else 'missed'}")
    print(f"  (runs, ms: {ms(handoff_times)})")
    if traced:
        handling = [h for h, _, _ in traced]
        to_request = [r for _, r, _ in traced]
        print(f"\n[hand-off, traced] from the message handed to the running copy; "
              f"{load_text([l for _, _, l in traced])}")
        for name, values in (("handling (to acknowledgement)", handling),
                             ("to hand-off request", to_request)):
            median, low_v, high_v = median_interval(values, rng)
            print(f"  {name:30} {median * 1000:6.1f} ms median [{low_v * 1000:.1f}, "
                  f"{high_v * 1000:.1f}]   (runs, ms: {ms(values)})")
    else:
        print("\n[hand-off, traced] left out: strace is not installed")
    if options.check and not (ratio_ok and handoff_ok):
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
