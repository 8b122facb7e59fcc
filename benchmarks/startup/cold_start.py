#!/usr/bin/env python3
"""Cold start of the application against two bare web-view programs of the same libraries.

Measures, for each program, the time from the process start to the first request of the
waiting page ("/manifest.webmanifest") at the loopback stand-in site, the peak resident memory
(VmHWM) of the program's own process (the UI process) and the sum of the peak resident memory
of all its processes (UI, web and network processes). The programs:

  tolvaren      the application (tolvaren-cold-start, built for this benchmark's own port)
  bare inline   a bare program that loads its page as inline HTML
  bare scheme   a bare program that serves its page through a custom scheme at an address of
                the same kind as the application's built-in pages
  baseline      optional (--baseline): another build of the application for the same port,
                for instance an earlier commit's program beside its own backend module

Each is measured in two environments of the same private desktop (Xvfb, openbox, a private
session bus; Xvfb has no GPU render node, like a virtual machine or a remote desktop):

  plain         no renderer variables, as a user would run it
  disabled      WEBKIT_DISABLE_COMPOSITING_MODE=1 and WEBKIT_DISABLE_DMABUF_RENDERER=1

Runs are interleaved: every round starts each program in each environment once, in an order
rotated from round to round, each run with a fresh home folder (so an empty web-view profile)
and only after the previous run's processes are all gone. The stand-in site holds the probe
unanswered, so that every program is measured in the same state: page shown, request pending.

For each ratio the script prints the median time of the application over that of a bare
program and a 95 % bootstrap confidence interval, resampling whole rounds (so that runs made
under the same load stay together). Each run records the 1-minute load average when it
started, and every figure is printed with the load average of its runs (median and range).

Goals: in the plain environment, the application's median at most 0.80 times the bare scheme
program's, in the disabled environment at most 0.95 times, each with the upper bound of its
interval under 1.00; the application's UI peak memory at most the bare programs' + 10 MiB.

Usage: cold_start.py [--build BUILD_DIR] [--runs N] [--env plain|disabled] [--save FILE]
                     [--baseline PROGRAM] [--check]
  --build   the build folder (default: ./build)
  --runs    rounds, that is measured runs of each program in each environment (default 30,
            at least 10)
  --env     measure in one environment only (default: both)
  --save    also write every run's figures to FILE (JSON)
  --baseline  measure this program as well, as "baseline"
  --check   exit with status 1 when a goal is missed
"""

import argparse
import json
import os
import random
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

PROBE = "/manifest.webmanifest"
# How long a program gets after its first request before its memory is read.
SETTLE = 1.0
BOOTSTRAP_SAMPLES = 10000
MEMORY_MARGIN_GOAL = 10 * 1024  # KiB
TIME_RATIO_GOALS = {"plain": 0.80, "disabled": 0.95}
# The upper bound of a ratio's interval must stay under this as well.
TIME_RATIO_BOUND = 1.00

ENVIRONMENTS = {
    "plain": {},
    "disabled": {"WEBKIT_DISABLE_COMPOSITING_MODE": "1", "WEBKIT_DISABLE_DMABUF_RENDERER": "1"},
}
# Variables that choose WebKit's renderer; none reaches a program unless its environment sets it.
RENDERER_VARIABLES = ("LIBGL_ALWAYS_SOFTWARE", "WEBKIT_DISABLE_COMPOSITING_MODE",
                      "WEBKIT_DISABLE_DMABUF_RENDERER", "WEBKIT_FORCE_DMABUF_RENDERER",
                      "WEBKIT_DMABUF_RENDERER_FORCE_SHM", "WEBKIT_FORCE_COMPOSITING_MODE")


class Probe:
    """The route of the first request: notes when it arrives and holds the answer until the
    run is over."""

    def __init__(self, site_server):
        self.site_server = site_server
        self.arrived = threading.Event()
        self.released = threading.Event()
        self.at = None

    def __call__(self, request):
        if self.at is None:
            self.at = time.monotonic()
            self.arrived.set()
        self.released.wait(30)
        return self.site_server.Response(body="{}", content_type="application/json")


def session_processes(sid):
    """The processes of the session that a program leads: its own and its helpers'."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", encoding="ascii", errors="replace") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[3]) == sid:  # the session id, after state, ppid and pgrp
            found.append(int(entry))
    return found


def peak_rss_kib(pid):
    try:
        with open(f"/proc/{pid}/status", encoding="ascii") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def stop_session(proc):
    """Ends the program and waits until every process of its session is gone."""
    for sig, grace in ((signal.SIGTERM, 10.0), (signal.SIGKILL, 10.0)):
        for pid in [proc.pid, *session_processes(proc.pid)]:
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                pass
        deadline = time.monotonic() + grace
        while time.monotonic() < deadline:
            if proc.poll() is not None and not session_processes(proc.pid):
                return
            time.sleep(0.02)
    proc.wait(10)


def run_once(desktop, site, site_server, argv, extra_env, workdir):
    """One start of a program: (seconds to the first request, UI peak RSS in KiB, sum of the
    peak RSS of all its processes in KiB, 1-minute load average at the start)."""
    home = tempfile.mkdtemp(prefix="home-", dir=workdir)
    env = desktop.env()
    for name in RENDERER_VARIABLES:
        env.pop(name, None)
    env.update(extra_env)
    env.update({
        "HOME": home,
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
        "XDG_CACHE_HOME": os.path.join(home, ".cache"),
        "XDG_STATE_HOME": os.path.join(home, ".local", "state"),
    })
    probe = Probe(site_server)
    site.route(PROBE, probe)
    load = os.getloadavg()[0]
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
        ui = peak_rss_kib(proc.pid)
        total = sum(peak_rss_kib(pid) for pid in session_processes(proc.pid))
    finally:
        probe.released.set()
        stop_session(proc)
        shutil.rmtree(home, ignore_errors=True)
    return {"seconds": elapsed, "ui_kib": ui, "all_kib": total, "load": load}


def load_text(loads):
    """The load average of a figure's runs: median and range."""
    return f"load {statistics.median(loads):.1f} ({min(loads):.1f}-{max(loads):.1f})"


def median_ratio_interval(rounds, numerator, denominator, rng):
    """The ratio of the medians of two series of paired runs, with a 95 % bootstrap interval
    that resamples whole rounds."""
    def ratio(sample):
        return (statistics.median(r[numerator] for r in sample) /
                statistics.median(r[denominator] for r in sample))

    estimates = sorted(ratio([rng.choice(rounds) for _ in rounds])
                       for _ in range(BOOTSTRAP_SAMPLES))
    low = estimates[int(0.025 * BOOTSTRAP_SAMPLES)]
    high = estimates[int(0.975 * BOOTSTRAP_SAMPLES) - 1]
    return ratio(rounds), low, high


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(os.getcwd(), "build"))
    parser.add_argument("--runs", type=int, default=30)
    parser.add_argument("--env", choices=sorted(ENVIRONMENTS), action="append")
    parser.add_argument("--save")
    parser.add_argument("--baseline")
    parser.add_argument("--check", action="store_true")
    options = parser.parse_args()
    if options.runs < 10:
        parser.error("--runs must be at least 10")

    config_path = os.path.join(options.build, "benchmarks", "startup", "cold_start.json")
    try:
        with open(config_path, encoding="utf-8") as f:
            config = json.load(f)
    except OSError:
        parser.error(f"{config_path} is missing: configure and build {options.build} first")
    app, bare = config["application"], config["bare"]
    for path in (app, bare, *([options.baseline] if options.baseline else [])):
        if not path or not os.access(path, os.X_OK):
            parser.error(f"{path or 'the bare web-view program'} is not built")

    # The stand-in site serves the port the benchmark's program was built for.
    os.environ["TOLVAREN_E2E_PORT"] = str(config["port"])
    import harness  # noqa: E402  (the end-to-end tests' private desktop)
    import site_server  # noqa: E402  (the loopback stand-in site)

    programs = {
        "tolvaren": [app],
        "bare inline": [bare, site_server.PRIMARY],
        "bare scheme": [bare, "--scheme", site_server.PRIMARY],
    }
    if options.baseline:
        programs["baseline"] = [os.path.abspath(options.baseline)]
    environments = options.env or list(ENVIRONMENTS)
    combos = [(e, p) for e in environments for p in programs]

    # The held probe is answered after its program has been stopped; the broken connection
    # is expected and not worth a report.
    site_server._Server.handle_error = lambda self, request, client_address: None

    workdir = tempfile.mkdtemp(prefix="tolvaren-cold-start-")
    site = site_server.Site()
    desktop = harness.Desktop(workdir)
    rounds = []
    began = time.time()
    try:
        site.start()
        desktop.start()
        # One unmeasured start of each, so that all find the libraries in the page cache.
        for env_name, name in combos:
            run_once(desktop, site, site_server, programs[name], ENVIRONMENTS[env_name], workdir)
        for i in range(options.runs):
            # Every combination once per round, the order rotated so that none is always first.
            shift = i % len(combos)
            measured = {}
            for env_name, name in combos[shift:] + combos[:shift]:
                measured[(env_name, name)] = run_once(desktop, site, site_server, programs[name],
                                                      ENVIRONMENTS[env_name], workdir)
            rounds.append(measured)
            print(f"  round {i + 1}/{options.runs} done", file=sys.stderr, flush=True)
    finally:
        desktop.stop()
        site.stop()
        shutil.rmtree(workdir, ignore_errors=True)

    if options.save:
        with open(options.save, "w", encoding="utf-8") as f:
            json.dump([{f"{e}/{p}": run for (e, p), run in r.items()} for r in rounds], f,
                      indent=1)

    rng = random.Random(1609)
    loads = [run["load"] for r in rounds for run in r.values()]
    print(f"cold start: process start to the first request of the waiting page; "
          f"{options.runs} interleaved rounds; {os.cpu_count()} cores, 1-minute load average "
          f"median {statistics.median(loads):.1f} (range {min(loads):.1f}-{max(loads):.1f}); "
          f"{(time.time() - began) / 60:.1f} min")
    failed = []
    for env_name in environments:
        label = " ".join(f"{k}={v}" for k, v in ENVIRONMENTS[env_name].items()) or \
            "no renderer variables"
        env_loads = [r[(env_name, name)]["load"] for r in rounds for name in programs]
        print(f"\n[{env_name}] {label}; {load_text(env_loads)}")
        print(f"  {'program':12} {'median ms':>9} {'IQR ms':>13} {'UI peak MiB':>11} "
              f"{'all processes MiB':>17}  load")
        table = {}
        for name in programs:
            runs = [r[(env_name, name)] for r in rounds]
            times = sorted(run["seconds"] * 1000 for run in runs)
            q = statistics.quantiles(times, n=4)
            table[name] = {
                "ms": statistics.median(times),
                "ui": statistics.median(run["ui_kib"] for run in runs),
                "all": statistics.median(run["all_kib"] for run in runs),
            }
            print(f"  {name:12} {table[name]['ms']:9.1f} {q[0]:6.0f}-{q[2]:<6.0f} "
                  f"{table[name]['ui'] / 1024:11.1f} {table[name]['all'] / 1024:17.1f}  "
                  f"{load_text([run['load'] for run in runs])}")
        paired = [{name: r[(env_name, name)]["seconds"] for name in programs} for r in rounds]
        goal = TIME_RATIO_GOALS[env_name]
        others = ["bare scheme", "bare inline"] + (["baseline"] if options.baseline else [])
        for bare_name in others:
            ratio, low, high = median_ratio_interval(paired, "tolvaren", bare_name, rng)
            line = f"  time tolvaren / {bare_name:11} {ratio:.3f} [{low:.3f}, {high:.3f}]"
            if bare_name == "bare scheme":
                met = ratio <= goal and high < TIME_RATIO_BOUND
                line += (f"   goal <= {goal:.2f}, upper bound < {TIME_RATIO_BOUND:.2f}: "
                         f"{'met' if met else 'missed'}")
                if not met:
                    failed.append(f"{env_name} time")
            print(line)
        if options.baseline:
            for bare_name in ("bare scheme", "bare inline"):
                ratio, low, high = median_ratio_interval(paired, "baseline", bare_name, rng)
                print(f"  time baseline / {bare_name:11} {ratio:.3f} [{low:.3f}, {high:.3f}]")
        for bare_name in ("bare scheme", "bare inline"):
            margin = table["tolvaren"]["ui"] - table[bare_name]["ui"]
            all_margin = table["tolvaren"]["all"] - table[bare_name]["all"]
            met = margin <= MEMORY_MARGIN_GOAL
            if not met:
                failed.append(f"{env_name} memory")
            print(f"  UI peak tolvaren - {bare_name:11} {margin / 1024:+.1f} MiB   goal <= +10 MiB: "
                  f"{'met' if met else 'missed'}   (all processes {all_margin / 1024:+.1f} MiB)")
    if options.check and failed:
        print(f"\nmissed: {', '.join(failed)}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
