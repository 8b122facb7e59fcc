"""One running copy and sign-in by deep link: a start whose only argument is a sign-in link
opens the hand-off page; a later start hands its command line to the running copy and ends
with code 0, and the running copy brings a window forward or loads the hand-off page in it.
Every start runs with the desktop's private XDG_RUNTIME_DIR, where the lock and the socket
live."""

import os
import signal
import socket
import subprocess
import time

import harness
import site_server
import road_support as road
from harness import wait_until
from site_server import PRIMARY

IDENTIFIER = "vn.tolvaren.desktop"
HANDOFF = "/dang-nhap-app/nhan"
# The system's Python, which another user may run (a Python under root's home may be closed).
OTHER_USERS_PYTHON = "/usr/bin/python3"
LANDING = "/pages/link.html?href=/workspace"
MANIFEST = "/manifest.webmanifest"


def sign_in_link(ticket):
    return "tolvaren://dang-nhap?ve=" + ticket


def handoff_url(ticket):
    return PRIMARY + HANDOFF + "?ve=" + ticket


class SecondStartCase(harness.E2ETestCase):
    def runtime_path(self, suffix):
        return os.path.join(self.desktop.xdg["XDG_RUNTIME_DIR"], IDENTIFIER + suffix)

    def second_start(self, *args, name=None, env=None, cwd=None):
        """Runs a later start to its end and checks that it handed over: exit code 0 and
        nothing on its standard streams."""
        program = self.start_program(args=args, name=name, env=env, cwd=cwd)
        code = program.wait(15)
        self.assertEqual(code, 0, program.stderr())
        self.assertEqual((program.stdout(), program.stderr()), ("", ""))
        return program

    def assert_refused(self, program, taken):
        """The start ended with the fatal code and named the path that is not the program's."""
        self.assertEqual(program.wait(15), 101, program.stderr())
        self.assertIn("không khởi động được Tolvaren", program.stderr())
        self.assertIn(taken, program.stderr())

    def tickets_requested(self):
        return [r.params.get("ve") for r in self.site.requests(path=HANDOFF)]

    def wait_focus_state(self, href, focused):
        """Waits until the page at href last reported that it has (or lacks) the focus."""
        def latest():
            states = [r["focused"] for r in self.site.reports("focus-state") if r["href"] == href]
            return bool(states) and states[-1] == focused
        wait_until(latest, message=f"{href} to report focused={focused}")

    def wait_handoff_load(self, ticket, since=0.0):
        return self.site.wait_report("load", since=since,
                                     match=lambda r: r["href"] == handoff_url(ticket))


class LaunchLinkTest(SecondStartCase):
    def test_a_valid_sign_in_link_opens_main_on_the_handoff_page_without_the_waiting_page(self):
        program = self.start_program(args=[sign_in_link("abc-DEF_123")])
        self.wait_main_window(program)
        load = self.wait_handoff_load("abc-DEF_123")
        self.assertEqual(load["shell"], "desktop")
        # The waiting page would have probed the site's manifest first.
        self.assertEqual(self.site.requests(path=MANIFEST), [])
        self.assertEqual([r.target for r in self.site.requests(path=HANDOFF)],
                         [HANDOFF + "?ve=abc-DEF_123"])
        self.assertEqual(list(self.desktop.windows()), ["main"])

    def test_other_launch_links_open_the_waiting_page(self):
        cases = [
            ("host in capitals", [sign_in_link("abc").replace("dang-nhap", "DANG-NHAP")]),
            ("ticket of 129 bytes", [sign_in_link("a" * 129)]),
            ("a ticket with a space", [sign_in_link("a+b")]),
            ("the link followed by another argument", [sign_in_link("abc"), "--x"]),
            ("another argument before the link", ["--x", sign_in_link("abc")]),
        ]
        for name, args in cases:
            with self.subTest(name):
                since = time.time()
                program = self.start_program(args=args)
                self.wait_main_window(program)
                self.site.wait_request(MANIFEST, since=since)
                self.stop_program(program)
        self.assertEqual(self.site.requests(path=HANDOFF), [])


class SecondStartTest(SecondStartCase):
    def test_second_start_without_arguments_restores_the_minimised_main_window(self):
        program, main = self.land_on(LANDING)
        self.desktop.minimize(main)
        wait_until(lambda: self.desktop.is_minimized(main), message="main to be minimised")
        self.assertTrue(os.path.exists(self.runtime_path("-siw")))

        # Without a display: a start that loaded the toolkit would fail (code 101).
        self.second_start(env={"DISPLAY": ""})
        wait_until(lambda: not self.desktop.is_minimized(main), message="main to come back")
        wait_until(lambda: self.desktop.active_window() == main, message="main to get the focus")
        self.assertEqual(list(self.desktop.windows()), ["main"])
        self.assertTrue(program.running())
        self.assertEqual(self.site.requests(path=HANDOFF), [])

    def test_second_start_with_a_sign_in_link_loads_the_handoff_page_in_main(self):
        program, main = self.land_on(LANDING)
        self.desktop.minimize(main)
        wait_until(lambda: self.desktop.is_minimized(main), message="main to be minimised")

        # A link followed by another argument raises no sign-in; the start after it does.
        self.second_start(sign_in_link("ignored"), "--more")
        since = time.time()
        self.second_start(sign_in_link("t-1"))
        self.wait_handoff_load("t-1", since=since)
        wait_until(lambda: self.desktop.active_window() == main, message="main to get the focus")
        self.assertFalse(self.desktop.is_minimized(main))
        self.assertEqual(self.tickets_requested(), ["t-1"])
        self.assertEqual(list(self.desktop.windows()), ["main"])

    def test_without_main_the_focused_window_loads_it_and_without_focus_a_new_window_opens(self):
        # The program decides by what its toolkit knows of the focus, which may lag behind the
        # window manager: the pages report when their window gains or loses the focus, and the
        # test waits for that.
        self.site.route("/focus-page", FOCUS_PAGE)
        self.site.route(HANDOFF, FOCUS_PAGE)
        program, main = self.land_on("/pages/open.html?url=" + PRIMARY + "/focus-page")
        road.activate(self.desktop, main)
        self.desktop.click_centre(main)
        other = self.desktop.wait_window("tolvaren-1")
        road.close_window(self.desktop, main)
        wait_until(lambda: "main" not in self.desktop.windows(), message="main to close")
        road.activate(self.desktop, other)
        self.wait_focus_state(PRIMARY + "/focus-page", True)

        since = time.time()
        self.second_start(sign_in_link("focused"))
        self.wait_handoff_load("focused", since=since)
        self.assertEqual(list(self.desktop.windows()), ["tolvaren-1"])

        # The user is elsewhere: no window of the program has the focus.
        self.desktop.minimize(other)
        self.wait_focus_state(handoff_url("focused"), False)
        since = time.time()
        self.second_start(sign_in_link("fresh"))
        fresh = self.desktop.wait_window("tolvaren-2")
        self.wait_handoff_load("fresh", since=since)
        self.assertEqual(sorted(self.desktop.windows()), ["tolvaren-1", "tolvaren-2"])
        self.assertTrue(self.desktop.is_minimized(other), "the other window was brought back")
        self.assertNotEqual(fresh, other)
        self.assertEqual(self.tickets_requested(), ["focused", "fresh"])

    def test_a_socket_left_by_a_killed_copy_does_not_stop_the_next_start(self):
        killed = self.start_program(name="killed")
        self.wait_main_window(killed)
        os.killpg(killed.pid, signal.SIGKILL)
        killed.wait(10)
        wait_until(lambda: not self.desktop.windows(), message="the killed copy's window to go")
        self.assertTrue(os.path.exists(self.runtime_path("-siw")), "no socket was left behind")

        # The next copy lands on the site before the hand-over, as in the other tests here: this
        # one is about the socket the killed copy left behind.
        self.land_on(LANDING)
        since = time.time()
        self.second_start(sign_in_link("after-kill"))
        self.wait_handoff_load("after-kill", since=since)

    def test_a_start_of_another_user_is_refused(self):
        if os.geteuid() != 0:
            self.skipTest("needs root to connect as another user")
        if not os.path.exists(OTHER_USERS_PYTHON):
            self.skipTest(f"no {OTHER_USERS_PYTHON} for the other user")
        program, main = self.land_on(LANDING)
        # Open the way to the socket, so that only the running copy's check of the peer stands.
        os.chmod(self.root, 0o711)
        os.chmod(self.desktop.xdg["XDG_RUNTIME_DIR"], 0o711)
        os.chmod(self.runtime_path("-siw"), 0o777)
        intruder = subprocess.run(
            [OTHER_USERS_PYTHON, "-c", INTRUDER, self.runtime_path("-siw"),
             "/", "/usr/bin/tolvaren", sign_in_link("stolen")],
            user=65534, group=65534, capture_output=True, text=True, timeout=30)
        self.assertEqual(intruder.stdout.strip(), "closed without an answer", intruder.stderr)

        since = time.time()
        self.second_start(sign_in_link("own"))
        self.wait_handoff_load("own", since=since)
        self.assertEqual(self.tickets_requested(), ["own"])
        self.assertTrue(program.running())

    def test_twenty_second_starts_in_a_row_all_hand_over_in_order(self):
        program, main = self.land_on(LANDING)
        tickets = [f"row-{i:02d}" for i in range(20)]
        for ticket in tickets:
            self.second_start(sign_in_link(ticket), name=ticket)
            wait_until(lambda t=ticket: t in self.tickets_requested(),
                       message=f"the hand-off of {ticket}")
        self.assertEqual(self.tickets_requested(), tickets)
        self.assertEqual(list(self.desktop.windows()), ["main"])

    def test_twenty_second_starts_at_once_all_end_and_the_copy_goes_on(self):
        program, main = self.land_on(LANDING)
        tickets = [f"burst-{i:02d}" for i in range(20)]
        starts = [self.start_program(args=[sign_in_link(t)], name=t) for t in tickets]
        for start in starts:
            with self.subTest(start.stdout_path):
                self.assertEqual(start.wait(30), 0, start.stderr())
        self.assertTrue(program.running())
        self.assertEqual(list(self.desktop.windows()), ["main"])
        # Loads replaced by the next hand-off may never reach the site; what does reach it is
        # one of the tickets, whole.
        wait_until(self.tickets_requested, message="a hand-off of the burst")
        self.assertLessEqual(set(self.tickets_requested()), set(tickets))
        since = time.time()
        self.second_start(sign_in_link("after-burst"))
        self.wait_handoff_load("after-burst", since=since)


class OneCopyStaysOneTest(SecondStartCase):
    def test_a_second_start_over_the_message_bound_hands_over_what_fits_and_ends(self):
        program, main = self.land_on(LANDING)
        self.desktop.minimize(main)
        wait_until(lambda: self.desktop.is_minimized(main), message="main to be minimised")
        # 10,000 arguments of 110 bytes: more than the 1 MiB a copy reads.
        arguments = [f"{i}:".ljust(110, "a") for i in range(10000)]
        start = self.start_program(args=arguments, name="oversized")
        self.assertEqual(start.wait(15), 0, start.stderr())
        self.assertIn("too long to hand over whole", start.stderr())
        wait_until(lambda: not self.desktop.is_minimized(main), message="main to come back")
        self.assertEqual(list(self.desktop.windows()), ["main"])
        self.assertTrue(program.running())

    def test_a_second_start_from_a_folder_with_a_bar_keeps_its_sign_in_link(self):
        folder = os.path.join(self.root, "Tải về|cũ")
        os.mkdir(folder)
        self.land_on(LANDING)
        since = time.time()
        self.second_start(sign_in_link("bar-folder"), cwd=folder)
        self.wait_handoff_load("bar-folder", since=since)
        self.assertEqual(self.tickets_requested(), ["bar-folder"])

    def test_two_hundred_silent_connections_do_not_hold_up_a_second_start(self):
        self.land_on(LANDING)
        silent = []
        self.addCleanup(lambda: [s.close() for s in silent])
        for _ in range(200):
            peer = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            peer.connect(self.runtime_path("-siw"))
            silent.append(peer)
        since = time.time()
        # Served one after another, the silent peers would keep this start waiting for minutes.
        self.second_start(sign_in_link("past-the-silent"))
        self.wait_handoff_load("past-the-silent", since=since)

    def test_paths_that_are_not_the_programs_refuse_the_start(self):
        elsewhere = os.path.join(self.root, "elsewhere")
        with open(elsewhere, "w", encoding="utf-8") as f:
            f.write("kept")
        cases = [
            ("a link at the lock path", "-sim", lambda p: os.symlink(elsewhere, p)),
            ("a folder at the socket path", "-siw", os.mkdir),
        ]
        for name, suffix, make in cases:
            with self.subTest(name):
                taken = self.runtime_path(suffix)
                make(taken)
                self.assert_refused(self.start_program(name=suffix), taken)
                self.assertTrue(os.path.lexists(taken))
                self.assertEqual(self.desktop.windows(), {})
                if os.path.islink(taken):
                    os.unlink(taken)
                else:
                    os.rmdir(taken)
        with open(elsewhere, encoding="utf-8") as f:
            self.assertEqual(f.read(), "kept")

    def test_a_folder_put_at_the_socket_path_of_a_running_copy_refuses_later_starts(self):
        program, main = self.land_on(LANDING)
        os.unlink(self.runtime_path("-siw"))
        os.mkdir(self.runtime_path("-siw"))
        self.assert_refused(self.start_program(name="later"), self.runtime_path("-siw"))
        self.assertEqual(list(self.desktop.windows()), ["main"])
        self.assertTrue(program.running())

    def test_a_fallback_runtime_folder_of_another_user_refuses_the_start(self):
        if os.geteuid() != 0:
            self.skipTest("needs root to make a folder of another user")
        # Without XDG_RUNTIME_DIR the lock lives under /tmp: a private /tmp of this start's own
        # mount namespace holds the other user's folder, so the machine's /tmp is left alone.
        folder = f"/tmp/tarp-runtime-{os.geteuid()}"
        prepare = (f"mount -t tmpfs tmpfs /tmp && mkdir -m 700 {folder} && "
                   f"chown 65534:65534 {folder} && exec \"$0\"")
        if subprocess.run(["unshare", "-m", "true"], capture_output=True).returncode != 0:
            self.skipTest("no mount namespace for a private /tmp")
        env = dict(self.desktop.env(), XDG_RUNTIME_DIR="")
        errors_path = os.path.join(self.root, "fallback.stderr")
        with open(errors_path, "wb") as err:
            start = subprocess.Popen(
                ["unshare", "-m", "sh", "-c", prepare, harness.program_path()], env=env,
                stdout=subprocess.DEVNULL, stderr=err, start_new_session=True)
        try:
            code = start.wait(15)
        except subprocess.TimeoutExpired:
            # It runs as a copy of its own: stopped with its web view's helpers.
            os.killpg(start.pid, signal.SIGKILL)
            start.wait(5)
            code = None
        with open(errors_path, encoding="utf-8", errors="replace") as f:
            errors = f.read()
        self.assertEqual(code, 101, errors)
        self.assertIn("không khởi động được Tolvaren", errors)
        self.assertIn(folder + " is not a private folder of this user", errors)


# A page that reports whether it has the focus, at load and whenever that changes.
FOCUS_PAGE = site_server.page("Tolvaren", body=(
    "<script>"
    "var shown = null;"
    "setInterval(function () {"
    "  var now = document.hasFocus();"
    "  if (now !== shown) { shown = now; tolvarenTest.report('focus-state', {focused: now}); }"
    "}, 50);"
    "</script>"))


# A peer that connects to the running copy's socket and sends a hand-over record (the working
# directory and the arguments, each ended by a NUL): prints what became of it.
INTRUDER = r"""
import socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.settimeout(20)
s.connect(sys.argv[1])
try:
    s.sendall(b"".join(field.encode() + b"\0" for field in sys.argv[2:]))
    s.shutdown(socket.SHUT_WR)
    answer = s.recv(1)
except (BrokenPipeError, ConnectionResetError):
    answer = b""
print("answered" if answer else "closed without an answer")
"""


if __name__ == "__main__":
    harness.main()
