"""End-to-end harness: the real program in a private desktop.

Each test gets its own desktop: an Xvfb display (found with -displayfd), a window manager
(openbox, unless the test chooses another of WINDOW_MANAGERS), a private D-Bus session bus,
and a private HOME with its own XDG folders, so that no test sees another's state or the
machine's. Default handlers for web, mail and folder
addresses are .desktop files in the private XDG_DATA_HOME that record what they are asked to
open, instead of starting a real browser.

Windows are found by their X11 window role, which the program sets to the window's label
("main", "tolvaren-1", ...).

Environment:
  TOLVAREN_E2E_PROGRAM    path of the program under test (tolvaren-e2e)
  TOLVAREN_E2E_ARTIFACTS  folder for screenshots and logs of failed tests (optional)
  TOLVAREN_E2E_KEEP       keep every test's private folder (optional, for debugging)
"""

import json
import os
import urllib.parse
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import site_server  # noqa: E402  (the stand-in site, beside this file)

# Waits end on their event; this is only how long one waits before calling it missing, long
# enough for a machine whose cores are all busy.
DEFAULT_TIMEOUT = 60.0

# Environment that sends the web view's plain web traffic through the stand-in site's forward
# proxy (Site(proxy=True)), so that any host name is served from loopback.
PROXY_ENV = {
    "GIO_USE_PROXY_RESOLVER": "libproxy",
    "http_proxy": site_server.PROXY,
    "no_proxy": "",
}


class WaitTimeout(AssertionError):
    """A wait that ran out: a test failure, not an error of the harness."""


def wait_until(predicate, timeout=DEFAULT_TIMEOUT, interval=0.1, message="condition"):
    """Calls predicate until it returns something truthy, and returns that value."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise WaitTimeout(f"timed out after {timeout:.0f} s waiting for {message}")
        time.sleep(interval)


def program_path():
    path = os.environ.get("TOLVAREN_E2E_PROGRAM")
    if not path:
        raise unittest.SkipTest("TOLVAREN_E2E_PROGRAM is not set")
    if not os.access(path, os.X_OK):
        raise unittest.SkipTest(f"{path} is not an executable program")
    return path


def gi_python():
    """A Python that has GObject introspection (python3-gi is a Debian package, so the
    system's Python has it even when another Python runs the tests)."""
    for candidate in (sys.executable, "/usr/bin/python3"):
        if candidate and subprocess.run([candidate, "-c", "import gi"],
                                        capture_output=True).returncode == 0:
            return candidate
    raise unittest.SkipTest("no Python with python3-gi (GObject introspection)")


def _stop_process(proc, timeout=5.0):
    if proc is None or proc.poll() is not None:
        return
    proc.terminate()
    try:
        proc.wait(timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait(timeout)


# ---------------------------------------------------------------------------------------------
# Default handlers that record instead of opening

_RECORDER = """#!/bin/sh
# Records what the desktop asked this handler to open, one JSON line per call.
exec {python} - "$@" <<'PY'
import json, os, sys, time
with open({log!r}, "a", encoding="utf-8") as f:
    f.write(json.dumps({{"handler": {name!r}, "args": sys.argv[1:], "time": time.time()}}) + "\\n")
PY
"""

# handler name -> MIME types it is the default for
HANDLERS = {
    "browser": ["x-scheme-handler/http", "x-scheme-handler/https", "text/html"],
    "mail": ["x-scheme-handler/mailto"],
    "phone": ["x-scheme-handler/tel"],
    "files": ["inode/directory"],
    # Schemes and file types that a page must never get handed to the system.
    "other": ["x-scheme-handler/ssh", "x-scheme-handler/smb", "x-scheme-handler/steam",
              "x-scheme-handler/vscode", "x-scheme-handler/x-evil", "application/x-shellscript",
              "text/x-sh", "text/plain", "application/octet-stream"],
}


class DefaultHandlers:
    """Installs recording .desktop handlers and mimeapps.list into a private XDG tree."""

    def __init__(self, data_home, config_home, log_path):
        self.log_path = log_path
        apps = os.path.join(data_home, "applications")
        bin_dir = os.path.join(data_home, "recorders")
        os.makedirs(apps, exist_ok=True)
        os.makedirs(bin_dir, exist_ok=True)
        defaults = []
        for name, types in HANDLERS.items():
            script = os.path.join(bin_dir, f"record-{name}")
            with open(script, "w", encoding="utf-8") as f:
                f.write(_RECORDER.format(python=sys.executable, log=log_path, name=name))
            os.chmod(script, 0o755)
            desktop_id = f"tolvaren-test-{name}.desktop"
            with open(os.path.join(apps, desktop_id), "w", encoding="utf-8") as f:
                f.write(
                    "[Desktop Entry]\n"
                    "Type=Application\n"
                    f"Name=Test {name}\n"
                    f"Exec={script} %u\n"
                    "NoDisplay=true\n"
                    f"MimeType={';'.join(types)};\n"
                )
            defaults += [f"{t}={desktop_id}" for t in types]
        with open(os.path.join(config_home, "mimeapps.list"), "w", encoding="utf-8") as f:
            f.write("[Default Applications]\n" + "\n".join(defaults) + "\n")

    def calls(self, handler=None):
        """Every recorded call, oldest first: dicts with "handler" and "args"."""
        try:
            with open(self.log_path, encoding="utf-8") as f:
                entries = [json.loads(line) for line in f if line.strip()]
        except FileNotFoundError:
            return []
        return [e for e in entries if handler is None or e["handler"] == handler]

    def opened(self, handler=None):
        """The addresses that were opened, oldest first."""
        return [a for e in self.calls(handler) for a in e["args"]]

    def wait_opened(self, address, handler=None, timeout=DEFAULT_TIMEOUT):
        return wait_until(lambda: address in self.opened(handler), timeout,
                          message=f"{address} to be opened by {handler or 'any handler'}")


# ---------------------------------------------------------------------------------------------
# The desktop

# The window managers a test can choose (E2ETestCase.window_manager), each with its command.
# Every one runs without a compositor and without a session manager.
WINDOW_MANAGERS = {
    "openbox": ["openbox", "--sm-disable"],
    "metacity": ["metacity", "--sm-disable", "--no-composite"],
    "xfwm4": ["xfwm4", "--compositor=off", "--sm-client-disable"],
}


class Desktop:
    """A private X display with a window manager, a session bus and a private home."""

    def __init__(self, root, screen="1920x1080x24", window_manager="openbox"):
        self.root = root
        self.screen = screen
        self.window_manager = window_manager
        self.procs = []
        self.display = None
        self.bus_address = None
        self.home = os.path.join(root, "home")
        self.xdg = {
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_STATE_HOME": os.path.join(self.home, ".local", "state"),
            "XDG_RUNTIME_DIR": os.path.join(root, "runtime"),
            # GLib reads an empty value as unset (and falls back to /usr/share), so the system
            # folders are replaced by empty ones: only the private handlers count.
            "XDG_DATA_DIRS": os.path.join(root, "system-data"),
            "XDG_CONFIG_DIRS": os.path.join(root, "system-config"),
        }
        self.downloads = os.path.join(self.home, "Downloads")
        self.handlers = None

    # -- start and stop

    def start(self):
        for path in [self.home, self.downloads, *self.xdg.values()]:
            os.makedirs(path, exist_ok=True)
        os.chmod(self.xdg["XDG_RUNTIME_DIR"], 0o700)
        with open(os.path.join(self.xdg["XDG_CONFIG_HOME"], "user-dirs.dirs"), "w") as f:
            f.write('XDG_DOWNLOAD_DIR="$HOME/Downloads"\n')
        self.handlers = DefaultHandlers(self.xdg["XDG_DATA_HOME"], self.xdg["XDG_CONFIG_HOME"],
                                        os.path.join(self.root, "opened.jsonl"))
        self._start_xvfb()
        self._start_bus()
        self._start_window_manager()
        self._settle_keyboard()

    def stop(self):
        for proc in reversed(self.procs):
            _stop_process(proc)
        self.procs.clear()

    def _log(self, name):
        """Opens the log file of a process of the desktop. The caller closes it once the
        process has it."""
        return open(os.path.join(self.root, f"{name}.log"), "wb")

    def _start_xvfb(self):
        read_fd, write_fd = os.pipe()
        with self._log("xvfb") as log:
            proc = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", self.screen, "-nolisten",
                 "tcp", "-noreset"],
                pass_fds=[write_fd], stdout=subprocess.DEVNULL, stderr=log)
        os.close(write_fd)
        self.procs.append(proc)
        number = b""
        with os.fdopen(read_fd, "rb") as r:
            while not number.endswith(b"\n"):
                chunk = r.read(1)
                if not chunk:
                    raise RuntimeError("Xvfb ended before naming its display")
                number += chunk
        self.display = ":" + number.decode().strip()

    def _start_bus(self):
        # A bus of its own configuration: nothing of the machine's can be started on it (the
        # accessibility bus, settings services), so only what a test starts answers.
        services = os.path.join(self.root, "bus-services")
        os.makedirs(services, exist_ok=True)
        config = os.path.join(self.root, "bus.conf")
        with open(config, "w", encoding="utf-8") as f:
            f.write(
                "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                "<busconfig>\n"
                "  <type>session</type>\n"
                f"  <listen>unix:path={os.path.join(self.xdg['XDG_RUNTIME_DIR'], 'bus')}</listen>\n"
                f"  <servicedir>{services}</servicedir>\n"
                "  <policy context=\"default\">\n"
                "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                "    <allow eavesdrop=\"true\"/>\n"
                "    <allow own=\"*\"/>\n"
                "  </policy>\n"
                "</busconfig>\n")
        with self._log("dbus") as log:
            proc = subprocess.Popen(
                ["dbus-daemon", f"--config-file={config}", "--nofork", "--print-address=1"],
                stdout=subprocess.PIPE, stderr=log, env=self._base_env())
        self.procs.append(proc)
        line = proc.stdout.readline().decode().strip()
        proc.stdout.close()
        if not line:
            raise RuntimeError("dbus-daemon ended before naming its address")
        self.bus_address = line

    def _start_window_manager(self):
        argv = WINDOW_MANAGERS[self.window_manager]
        if not shutil.which(argv[0]):
            raise unittest.SkipTest(f"the window manager {argv[0]} is not installed")
        if self.window_manager == "xfwm4":
            self._provide_xfconf()
        # The system's themes and default settings, the private home for the rest, and the
        # desktop's own bus and in-memory settings for those that use them.
        env = dict(os.environ, DISPLAY=self.display, HOME=self.home,
                   DBUS_SESSION_BUS_ADDRESS=self.bus_address, GSETTINGS_BACKEND="memory")
        for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"):
            env[name] = self.xdg[name]
        with self._log(self.window_manager) as log:
            proc = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=log)
        self.procs.append(proc)
        # A window manager announces itself through _NET_SUPPORTING_WM_CHECK on the root
        # window once it manages the screen.
        wait_until(lambda: "window id" in self._xprop_root("_NET_SUPPORTING_WM_CHECK"), 10,
                   message=f"the window manager {self.window_manager}")

    def _settle_keyboard(self):
        """Presses and releases Shift once, before any program runs. The first key that xdotool
        fakes on a new display switches the keyboard over to the XTEST device, and the server
        reports that as a changed keymap: the window manager then drops and grabs again all its
        key bindings. A first Alt+F4 reached the window while that was going on, so the window
        manager never saw it. The window manager handles events in order, so once it manages a
        window mapped after this press, it has its bindings back."""
        self._run(["xdotool", "key", "shift"])

    def _provide_xfconf(self):
        """xfwm4 takes its settings, its key bindings among them, from the xfconf service: the
        desktop's bus starts it when asked, with the system's default settings."""
        system = "/usr/share/dbus-1/services/org.xfce.Xfconf.service"
        with open(system, encoding="utf-8") as f:
            daemon = re.search(r"^Exec=(\S+)", f.read(), re.M).group(1)
        services = os.path.join(self.root, "bus-services")
        with open(os.path.join(services, "org.xfce.Xfconf.service"), "w", encoding="utf-8") as f:
            f.write("[D-BUS Service]\nName=org.xfce.Xfconf\n"
                    f"Exec=/usr/bin/env XDG_CONFIG_DIRS=/etc/xdg {daemon}\n")

    def _base_env(self):
        keep = ("PATH", "LANG", "LC_ALL", "TERM", "TZ", "ASAN_OPTIONS", "UBSAN_OPTIONS")
        env = {k: v for k, v in os.environ.items() if k in keep}
        env.setdefault("LANG", "C.UTF-8")
        env.update(self.xdg)
        env["HOME"] = self.home
        return env

    def env(self):
        """The environment of a program on this desktop."""
        env = self._base_env()
        env.update({
            "DISPLAY": self.display,
            "DBUS_SESSION_BUS_ADDRESS": self.bus_address,
            # Settings from an in-memory store; schemas stay readable without the system
            # data folders.
            "GSETTINGS_BACKEND": "memory",
            "GSETTINGS_SCHEMA_DIR": "/usr/share/glib-2.0/schemas",
            # No renderer settings: the program chooses its renderer as on a user's desktop
            # without a GPU, which Xvfb is.
        })
        return env

    # -- X11 helpers

    def _run(self, argv, check=True):
        result = subprocess.run(argv, env=dict(os.environ, DISPLAY=self.display),
                                capture_output=True, text=True, timeout=15)
        if check and result.returncode != 0:
            raise RuntimeError(f"{argv[0]} failed: {result.stderr.strip()}")
        return result.stdout

    def _xprop_root(self, prop):
        return self._run(["xprop", "-root", prop], check=False)

    def client_windows(self):
        """Top-level client windows that the window manager manages, in mapping order."""
        out = self._xprop_root("_NET_CLIENT_LIST")
        return [int(w, 16) for w in re.findall(r"0x[0-9a-fA-F]+", out)]

    def window_role(self, window):
        out = self._run(["xprop", "-id", str(window), "WM_WINDOW_ROLE"], check=False)
        m = re.search(r'= "(.*)"', out)
        return m.group(1) if m else None

    def window_title(self, window):
        out = self._run(["xprop", "-id", str(window), "_NET_WM_NAME"], check=False)
        m = re.search(r'= "(.*)"', out)
        return m.group(1) if m else None

    def windows(self):
        """{label: X window id} of every managed window that has a role."""
        found = {}
        for w in self.client_windows():
            role = self.window_role(w)
            if role:
                found[role] = w
        return found

    def find_window(self, label):
        return self.windows().get(label)

    def windows_titled(self, title):
        """X window ids of the managed windows with this title (dialogs have no role)."""
        return [w for w in self.client_windows() if self.window_title(w) == title]

    def wait_window_titled(self, title, timeout=DEFAULT_TIMEOUT):
        found = wait_until(lambda: self.windows_titled(title), timeout,
                           message=f"a window titled {title!r}")
        return found[0]

    def transient_for(self, window):
        """The window that `window` is a dialog of, or None."""
        out = self._run(["xprop", "-id", str(window), "WM_TRANSIENT_FOR"], check=False)
        m = re.search(r"window id # (0x[0-9a-fA-F]+)", out)
        return int(m.group(1), 16) if m else None

    def wait_window(self, label, timeout=DEFAULT_TIMEOUT):
        return wait_until(lambda: self.find_window(label), timeout,
                          message=f"the window labelled {label!r}")

    def geometry(self, window):
        """(x, y, width, height) of the window's client area, in screen pixels."""
        out = self._run(["xwininfo", "-id", str(window)])
        values = {}
        for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"):
            m = re.search(re.escape(key) + r":\s+(-?\d+)", out)
            values[key] = int(m.group(1))
        return (values["Absolute upper-left X"], values["Absolute upper-left Y"],
                values["Width"], values["Height"])

    def size(self, window):
        return self.geometry(window)[2:]

    def active_window(self):
        """The X window that the window manager marks active, or None."""
        m = re.search(r"window id # (0x[0-9a-fA-F]+)", self._xprop_root("_NET_ACTIVE_WINDOW"))
        value = int(m.group(1), 16) if m else 0
        return value or None

    def minimize(self, window):
        self._run(["xdotool", "windowminimize", "--sync", str(window)])

    def is_minimized(self, window):
        out = self._run(["xprop", "-id", str(window), "_NET_WM_STATE"], check=False)
        return "_NET_WM_STATE_HIDDEN" in out

    def click(self, window, x, y, button=1, modifiers=()):
        """Clicks at (x, y) inside the window's client area, with modifier keys held."""
        argv = ["xdotool", "mousemove", "--window", str(window), str(x), str(y)]
        for key in modifiers:
            argv += ["keydown", key]
        argv += ["click", str(button)]
        for key in reversed(modifiers):
            argv += ["keyup", key]
        self._run(argv)

    def click_centre(self, window, **kwargs):
        _, _, w, h = self.geometry(window)
        self.click(window, w // 2, h // 2, **kwargs)

    def key(self, window, *keys):
        self._run(["xdotool", "key", "--window", str(window), *keys])

    def screenshot(self, path):
        self._run(["import", "-window", "root", path], check=False)


# ---------------------------------------------------------------------------------------------
# The program

class Program:
    """One run of the program under test on a desktop."""

    def __init__(self, desktop, args=(), env=None, cwd=None, name="program"):
        self.desktop = desktop
        self.stdout_path = os.path.join(desktop.root, f"{name}.stdout")
        self.stderr_path = os.path.join(desktop.root, f"{name}.stderr")
        run_env = desktop.env()
        run_env.update(env or {})
        with open(self.stdout_path, "wb") as out, open(self.stderr_path, "wb") as err:
            self.proc = subprocess.Popen([program_path(), *args], env=run_env,
                                         cwd=cwd or desktop.home, stdout=out, stderr=err,
                                         start_new_session=True)

    @property
    def pid(self):
        return self.proc.pid

    def running(self):
        return self.proc.poll() is None

    def wait(self, timeout=DEFAULT_TIMEOUT):
        """Waits for the program to end and returns its exit code."""
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise WaitTimeout(f"the program did not end within {timeout:.0f} s") from None

    def stop(self):
        if self.running():
            # The whole process group: the web view's helper processes go with it.
            try:
                os.killpg(self.proc.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait(5)

    def stdout(self):
        with open(self.stdout_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def stderr(self):
        with open(self.stderr_path, encoding="utf-8", errors="replace") as f:
            return f.read()


# ---------------------------------------------------------------------------------------------
# A stand-in file manager on the session bus

class FakeFileManager:
    """Owns org.freedesktop.FileManager1 on the desktop's bus and records every call; with
    `window`, shows a window for each call, and with `hold`, never answers (see
    fake_file_manager.py)."""

    def __init__(self, desktop, window=False, hold=False):
        self.log_path = os.path.join(desktop.root, "file-manager.jsonl")
        argv = [gi_python(), os.path.join(HERE, "fake_file_manager.py"), self.log_path]
        argv += ["--window"] * window + ["--hold"] * hold
        with desktop._log("file-manager") as log:
            self.proc = subprocess.Popen(argv, env=desktop.env(), stdout=subprocess.PIPE,
                                         stderr=log)
        desktop.procs.append(self.proc)
        ready = self.proc.stdout.readline().strip()
        self.proc.stdout.close()
        if ready != b"ready":
            raise RuntimeError("the stand-in file manager did not start")

    def calls(self, method=None):
        try:
            with open(self.log_path, encoding="utf-8") as f:
                entries = [json.loads(line) for line in f if line.strip()]
        except FileNotFoundError:
            return []
        return [e for e in entries if method is None or e["method"] == method]


# ---------------------------------------------------------------------------------------------
# Test case base

class E2ETestCase(unittest.TestCase):
    """A test with a fresh desktop and a fresh stand-in site.

    On failure, a screenshot of the display and the logs of the desktop's processes go to
    TOLVAREN_E2E_ARTIFACTS/<test id>/.
    """

    site_proxy = False  # Also start the site's forward proxy (see site_server.Site).
    screen = "1920x1080x24"  # The display's size and depth.
    window_manager = "openbox"  # One of WINDOW_MANAGERS.

    def setUp(self):
        program_path()  # Skips the test when there is no program.
        self.root = tempfile.mkdtemp(prefix="tolvaren-e2e-")
        self.site = site_server.Site(proxy=self.site_proxy)
        self.site.start()
        self.addCleanup(self.site.stop)
        self.desktop = Desktop(self.root, screen=self.screen, window_manager=self.window_manager)
        self.addCleanup(self._finish)
        self.desktop.start()
        self.programs = []

    def start_program(self, args=(), env=None, cwd=None, name=None):
        program = Program(self.desktop, args=args, env=env, cwd=cwd,
                          name=name or f"program{len(self.programs) + 1}")
        self.programs.append(program)
        return program

    def _failed(self):
        # The outcome's own flag stays set on newer Pythons, which record a failure straight
        # in the result: look there for this test.
        outcome = getattr(self, "_outcome", None)
        if outcome is None:
            return False
        if not getattr(outcome, "success", True):
            return True
        result = getattr(outcome, "result", None)
        failed = getattr(result, "failures", []) + getattr(result, "errors", [])
        return any(test is self for test, _ in failed)

    def _finish(self):
        if self._failed():
            self._save_artifacts()
        for program in self.programs:
            program.stop()
        self.desktop.stop()
        if not os.environ.get("TOLVAREN_E2E_KEEP"):
            shutil.rmtree(self.root, ignore_errors=True)

    def _save_artifacts(self):
        base = os.environ.get("TOLVAREN_E2E_ARTIFACTS")
        if not base:
            return
        folder = os.path.join(base, self.id())
        os.makedirs(folder, exist_ok=True)
        if self.desktop.display:
            self.desktop.screenshot(os.path.join(folder, "screen.png"))
        for name in os.listdir(self.root):
            path = os.path.join(self.root, name)
            if os.path.isfile(path):
                shutil.copy(path, folder)
        with open(os.path.join(folder, "site-requests.json"), "w", encoding="utf-8") as f:
            json.dump([r.as_dict() for r in self.site.requests()], f, indent=1)
        print(f"\nartifacts of the failed test: {folder}", file=sys.stderr)

    # -- common steps

    def land_on(self, path, env=None):
        """Starts the program and lets it land on `path` of the service origin: the waiting
        page opens "/workspace", which the site redirects there. Waits for the page's load
        report and returns (program, main window)."""
        self.site.route("/workspace", site_server.Response(302, headers={"Location": path}))
        since = time.time()
        program = self.start_program(env=env)
        window = self.wait_main_window(program)
        shown = site_server.PRIMARY + path
        self.site.wait_report("load", since=since, match=lambda r: r["href"] == shown)
        # Drawn before it is clicked.
        self.site.wait_report("drawn", since=since, match=lambda r: r["href"] == shown)
        return program, window

    def stop_program(self, program):
        """Stops the program and waits until its windows are gone."""
        program.stop()
        wait_until(lambda: not self.desktop.windows(), message="its windows to close")

    def wait_main_window(self, program=None, timeout=DEFAULT_TIMEOUT):
        window = wait_until(lambda: self._window_or_exit("main", program), timeout,
                            message="the main window")
        return window

    def _window_or_exit(self, label, program):
        if program is not None and not program.running():
            self.fail(f"the program ended with code {program.proc.returncode} before "
                      f"showing {label!r}:\n{program.stderr()}")
        return self.desktop.find_window(label)


def main():
    unittest.main(verbosity=2)


def link_page(href, target=None):
    """The stand-in page that shows one link to href (with an optional target)."""
    query = {"href": href}
    if target:
        query["target"] = target
    return "/pages/link.html?" + urllib.parse.urlencode(query)
