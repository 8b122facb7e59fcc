#!/usr/bin/env python3
"""Cold start of the application against a bare web-view program of the same libraries.

Measures, for each program, the time from the process start to the first request of the
waiting page ("/manifest.webmanifest") at the loopback stand-in site, and the peak resident
memory (VmHWM) of the program's own process (the UI process; the web view's helper processes
are not counted for either). The two programs run alternately in one private desktop (Xvfb,
openbox, a private session bus), each run with a fresh home folder, so every run starts with
an empty web-view profile. The stand-in site holds the probe unanswered, so that both
programs are measured in the same state: page shown, request pending.

Targets: median start-up time of the application at most 1.05 times the bare program's; its
peak memory at most the bare program's + 10 MiB.

Usage: cold_start.py [--build BUILD_DIR] [--runs N] [--check]
  --build   the build folder (default: ./build) holding tolvaren-e2e and
            benchmarks/startup/bare-webview
  --runs    measured runs of each program (default 7, at least 5)
  --check   exit with status 1 when a target is missed
"""

import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

import harness  # noqa: E402  (the end-to-end tests' private desktop)
import site_server  # noqa: E402  (the loopback stand-in site)

PROBE = "/manifest.webmanifest"
TIME_RATIO_TARGET = 1.05
MEMORY_MARGIN_TARGET = 10 * 1024  # KiB
# How long a program gets after its first request before its memory is read.
SETTLE = 1.0


class Probe:
    """The route of the first request: notes when it arrives and holds the answer until the
    run is over."""

    def __init__(self):
        self.arrived = threading.Event()
        self.released = threading.Event()
        self.at = None

    def __call__(self, request):
        if self.at is None:
            self.at = time.monotonic()
            self.arrived.set()
        self.released.wait(30)
        return site_server.Response(body="{}", content_type="application/json")


def peak_rss_kib(pid):
    with open(f"/proc/{pid}/status", encoding="ascii") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise RuntimeError(f"no VmHWM for process {pid}")


def run_once(desktop, site, argv, workdir):
    """One start of a program: (seconds to the first request, peak RSS in KiB)."""
    home = tempfile.mkdtemp(prefix="home-", dir=workdir)
    env = desktop.env()
    env.update({
        "HOME": home,
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
        "XDG_CACHE_HOME": os.path.join(home, ".cache"),
        "XDG_STATE_HOME": os.path.join(home, ".local", "state"),
    })
    probe = Probe()
    site.route(PROBE, probe)
    started = time.monotonic()
    proc = subprocess.Popen(argv, env=env, cwd=home, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        if not probe.arrived.wait(60):
            raise RuntimeError(f"{argv[0]} made no request within 60 s")
        elapsed = probe.at - started
        time.sleep(SETTLE)
        if proc.poll() is not None:
            raise RuntimeError(f"{argv[0]} ended with code {proc.returncode}")
        rss = peak_rss_kib(proc.pid)
    finally:
        probe.released.set()
        try:
            os.killpg(proc.pid, signal.SIGTERM)
            proc.wait(10)
        except ProcessLookupError:
            pass
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait(10)
        shutil.rmtree(home, ignore_errors=True)
    return elapsed, rss


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(os.getcwd(), "build"))
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--check", action="store_true")
    options = parser.parse_args()
    if options.runs < 5:
        parser.error("--runs must be at least 5")

    app = os.path.join(options.build, "tolvaren-e2e")
    bare = os.path.join(options.build, "benchmarks", "startup", "bare-webview")
    for path in (app, bare):
        if not os.access(path, os.X_OK):
            parser.error(f"{path} is not built")
    programs = {
        "tolvaren": [app],
        "bare web view": [bare, site_server.PRIMARY],
    }

    # The held probe is answered after its program has been stopped; the broken connection
    # is expected and not worth a report.
    site_server._Server.handle_error = lambda self, request, client_address: None

    workdir = tempfile.mkdtemp(prefix="tolvaren-cold-start-")
    site = site_server.Site()
    desktop = harness.Desktop(workdir)
    results = {name: [] for name in programs}
    try:
        site.start()
        desktop.start()
        # One unmeasured start of each, so that both find the libraries in the page cache.
        for argv in programs.values():
            run_once(desktop, site, argv, workdir)
        for i in range(options.runs):
            # Alternate, and swap the order every run, so that neither is always first.
            order = list(programs.items())
            if i % 2:
                order.reverse()
            for name, argv in order:
                results[name].append(run_once(desktop, site, argv, workdir))
    finally:
        desktop.stop()
        site.stop()
        shutil.rmtree(workdir, ignore_errors=True)

    def medians(name):
        runs = results[name]
        return (statistics.median(t for t, _ in runs), statistics.median(r for _, r in runs))

    app_time, app_rss = medians("tolvaren")
    bare_time, bare_rss = medians("bare web view")
    print(f"cold start, {options.runs} runs each, medians "
          f"(process start to the first request; peak RSS of the UI process)")
    for name in programs:
        times = ", ".join(f"{t * 1000:.0f}" for t, _ in results[name])
        t, r = medians(name)
        print(f"  {name:14} {t * 1000:7.1f} ms   {r / 1024:7.1f} MiB   (runs, ms: {times})")
    ratio = app_time / bare_time
    margin = app_rss - bare_rss
    time_ok = ratio <= TIME_RATIO_TARGET
    memory_ok = margin <= MEMORY_MARGIN_TARGET
    print(f"  time ratio     {ratio:.3f}   (target <= {TIME_RATIO_TARGET}: "
          f"{'met' if time_ok else 'missed'})")
    print(f"  memory margin  {margin / 1024:+.1f} MiB   (target <= +10 MiB: "
          f"{'met' if memory_ok else 'missed'})")
    if options.check and not (time_ok and memory_ok):
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
