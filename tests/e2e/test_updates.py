"""The update road: 4 seconds after start-up the program asks the stand-in site for
"/downloads/latest.json"; a newer signed version is offered in a question, a refused or
failed update changes nothing, a good package is installed with --passive and the program
starts anew in place of itself."""

import os
import tempfile
import time

import harness
import road_support as road
import site_server
import update_support as up
from harness import wait_until
from site_server import Response

MANIFEST_PROBE = "/manifest.webmanifest"

# After the answer that ended the check, a dialog would be on the screen within a moment; the
# tests watch this long for one that must not come.
QUIET_SPELL = 2.5


class UpdateTestCase(harness.E2ETestCase):
    def setUp(self):
        super().setUp()
        self.work = tempfile.mkdtemp(prefix="update-", dir=self.root)
        # The program's temporary folder, where the installer would be written.
        self.tmp = os.path.join(self.root, "tmp")
        os.makedirs(self.tmp)
        self.marker = os.path.join(self.work, "installer-ran")
        self.package = up.installer(self.work, self.marker)

    def start(self):
        program = self.start_program(env={"TMPDIR": self.tmp})
        window = self.wait_main_window(program)
        return program, window, time.monotonic()

    def offer(self, version="0.3.0", key=None, package_status=None):
        signature = up.sign(self.package, key or up.build_key())
        self.site.route(up.MANIFEST_PATH, up.manifest(version, signature))
        if package_status is None:
            self.site.route(up.PACKAGE_PATH, up.package(self.package))
        else:
            self.site.answer(up.PACKAGE_PATH, package_status)

    def dialog_button(self, dialog, which):
        """Clicks a button of the question as a person does: "Để sau" is the left half of the
        button row, "Cập nhật ngay" the right half."""
        _, _, width, height = self.desktop.geometry(dialog)
        x = width // 4 if which == "Để sau" else 3 * width // 4
        self.desktop.click(dialog, x, height - 14)

    def assert_quiet(self, program, extra_titles=()):
        """No dialog and no download during a short spell, and the program runs on."""
        deadline = time.monotonic() + QUIET_SPELL
        while time.monotonic() < deadline:
            titled = [w for w in self.desktop.client_windows()
                      if self.desktop.window_title(w) != "Tolvaren"]
            self.assertEqual(titled, [], "a dialog was shown")
            time.sleep(0.2)
        self.assertEqual(self.site.requests(path=up.PACKAGE_PATH), [])
        self.assertTrue(program.running(), program.stderr())
        self.assertEqual(os.listdir(self.tmp), [])
        self.assertFalse(os.path.exists(self.marker))

    def press(self, window, key):
        """Gives the window the focus and presses the key, as a person does (keys sent to a
        window directly are marked as synthetic, and GTK ignores them)."""
        self.desktop._run(["xdotool", "windowactivate", "--sync", str(window)])
        self.desktop._run(["xdotool", "key", "--clearmodifiers", key])

    def wait_closed(self, window):
        wait_until(lambda: window not in self.desktop.client_windows(),
                   message="the dialog to close")


class NoOfferTest(UpdateTestCase):
    def test_no_newer_version_or_an_unreadable_answer_shows_nothing(self):
        cases = {
            "same version": up.manifest("0.2.1", "c2ln"),
            "older version": up.manifest("v0.1.9", "c2ln"),
            "no content": Response(status=204),
            "not json": Response(body="<html>502 Bad Gateway</html>"),
            "bad version": up.manifest("0.3", "c2ln"),
            "server error": Response(status=503),
            "connection reset": site_server._Truncated(b"{\"version\": \"9.9.9\"" * 50, {}),
        }
        for name, answer in cases.items():
            with self.subTest(name):
                self.site.route(up.MANIFEST_PATH, answer)
                since = time.time()
                program, _, _ = self.start()
                self.addCleanup(program.stop)
                self.site.wait_request(up.MANIFEST_PATH, since=since)
                self.assert_quiet(program)
                self.stop_program(program)

    def test_unreachable_endpoint_shows_nothing(self):
        self.offer()
        program, _, shown = self.start()
        # The window is up; the check comes 4 seconds later and finds nobody listening.
        self.site.refuse(site_server.PRIMARY_PORT)
        wait_until(lambda: time.monotonic() - shown > 5.0, timeout=10, message="the check")
        self.assert_quiet(program)


class QuestionTest(UpdateTestCase):
    def test_newer_version_is_asked_for_after_the_delay_and_declining_downloads_nothing(self):
        ways = {
            "Để sau": lambda dialog: self.dialog_button(dialog, "Để sau"),
            "Escape": lambda dialog: self.press(dialog, "Escape"),
            # The window manager's close request.
            "closed": lambda dialog: self.press(dialog, "alt+F4"),
        }
        for way, decline in ways.items():
            with self.subTest(way):
                self.offer("v0.3.0")
                since = time.time()
                program, window, shown = self.start()
                self.addCleanup(program.stop)
                dialog = self.desktop.wait_window_titled(up.QUESTION_TITLE, timeout=30)
                waited = time.monotonic() - shown
                # The window is seen a moment after it was made: allow that moment.
                self.assertGreaterEqual(waited, 3.8, "asked before the 4-second delay")
                request = self.site.wait_request(up.MANIFEST_PATH, since=since)
                self.assertEqual(request.headers.get("accept"), "application/json")
                self.assertTrue(request.headers.get("user-agent", "").startswith("tarp-updater/"))
                # Modal to the main window, so it does not hide behind it.
                self.assertEqual(self.desktop.transient_for(dialog), window)
                decline(dialog)
                self.wait_closed(dialog)
                self.assert_quiet(program)
                self.stop_program(program)


# A page that moves on to itself every 300 ms: each move is a navigation that the program's
# handler decides on the main thread, so a new request shows that the event loop answers.
TICKING_PAGE = Response(body="<!doctype html><meta charset='utf-8'><title>Góc học tập</title>"
                             "<script>setTimeout(function () {"
                             " location.replace('/workspace?t=' + Date.now()); }, 300);</script>")


class MainLoopTest(UpdateTestCase):
    def test_event_loop_answers_while_the_check_and_the_question_are_under_way(self):
        signature = up.sign(self.package, up.build_key())
        held = road.HeldResponse(up.manifest("0.3.0", signature))
        self.addCleanup(held.release)
        self.site.route(up.MANIFEST_PATH, held)
        self.site.route("/workspace", TICKING_PAGE)
        program, _, _ = self.start()

        wait_until(held.asked.is_set, timeout=30, message="the update check")
        since = time.time()
        self.site.wait_request("/workspace", since=since)

        held.release()
        dialog = self.desktop.wait_window_titled(up.QUESTION_TITLE, timeout=30)
        since = time.time()
        self.site.wait_request("/workspace", since=since)
        self.press(dialog, "Escape")
        self.wait_closed(dialog)
        self.assertTrue(program.running(), program.stderr())


# What a hostile update server may send costs the program no more than this much memory.
PEAK_MEMORY_MB = 300


class HostileServerTest(UpdateTestCase):
    """Oversized answers of the update server: the program stays responsive and its memory
    stays flat, whatever comes."""

    def start_ticking(self):
        self.site.route("/workspace", TICKING_PAGE)
        program, window, _ = self.start()
        self.assertEqual(os.path.realpath(f"/proc/{program.pid}/exe"),
                         os.path.realpath(harness.program_path()))
        return program, window

    def assert_responsive_and_small(self, program):
        # Each move of the ticking page is a navigation decided on the main thread.
        since = time.time()
        self.site.wait_request("/workspace", since=since)
        self.assertTrue(program.running(), program.stderr())
        peak = up.peak_memory_mb(program.pid)
        self.assertLess(peak, PEAK_MEMORY_MB, f"the program's peak memory was {peak:.0f} MiB")

    def test_oversized_manifests_end_the_check_quietly(self):
        cases = {
            # Valid semantic versions: one of ten million characters (a manifest over its
            # bound) and one of 900,000 in a manifest within it.
            "10 MB version": up.manifest("1.0.0-" + "a" * 10_000_000, "c2ln"),
            "900 kB version": up.manifest("1.0.0-" + "a" * 900_000, "c2ln"),
            "300 MB manifest": up.flood(b'{"version": "0.3.0", "url": "u", "signature": "s", '
                                        b'"notes": "', 300, b'"}', "application/json"),
        }
        for name, answer in cases.items():
            with self.subTest(name):
                self.site.route(up.MANIFEST_PATH, answer)
                since = time.time()
                program, _ = self.start_ticking()
                self.addCleanup(program.stop)
                self.site.wait_request(up.MANIFEST_PATH, since=since, timeout=30)
                self.assert_quiet(program)
                self.assert_responsive_and_small(program)
                self.stop_program(program)

    def test_package_followed_by_600_mb_is_refused_with_flat_memory(self):
        signature = up.sign(self.package, up.build_key())
        self.site.route(up.MANIFEST_PATH, up.manifest("0.3.0", signature))
        with open(self.package, "rb") as f:
            self.site.route(up.PACKAGE_PATH, up.flood(f.read(), 600))
        program, _ = self.start_ticking()
        dialog = self.desktop.wait_window_titled(up.QUESTION_TITLE, timeout=30)
        self.dialog_button(dialog, "Cập nhật ngay")
        started = self.site.wait_request(up.PACKAGE_PATH)
        # The window answers while the package arrives.
        self.site.wait_request("/workspace", since=started.time)
        notice = self.desktop.wait_window_titled(up.FAILURE_TITLE, timeout=120)
        self.assert_responsive_and_small(program)
        self.press(notice, "Return")
        self.wait_closed(notice)
        self.assertFalse(os.path.exists(self.marker), "the installer was started")
        self.assertEqual(os.listdir(self.tmp), [], "the package was left behind")
        self.assertTrue(program.running(), program.stderr())


class FailedUpdateTest(UpdateTestCase):
    def accept_update(self):
        program, _, _ = self.start()
        dialog = self.desktop.wait_window_titled(up.QUESTION_TITLE, timeout=30)
        self.dialog_button(dialog, "Cập nhật ngay")
        notice = self.desktop.wait_window_titled(up.FAILURE_TITLE, timeout=30)
        self.assertEqual(self.desktop.windows_titled(up.QUESTION_TITLE), [])
        return program, notice

    def finish_notice(self, program, notice):
        self.press(notice, "Return")
        self.wait_closed(notice)
        self.assertTrue(program.running(), program.stderr())
        self.assertIsNotNone(self.desktop.find_window("main"))
        self.assertFalse(os.path.exists(self.marker), "the installer was started")
        self.assertEqual(os.listdir(self.tmp), [], "something was left in the temporary folder")

    def test_download_that_answers_404_gives_the_notice_and_the_program_runs_on(self):
        self.offer(package_status=404)
        program, notice = self.accept_update()
        request = self.site.wait_request(up.PACKAGE_PATH)
        self.assertEqual(request.headers.get("accept"), "application/octet-stream")
        self.finish_notice(program, notice)

    def test_package_cut_short_gives_the_notice_and_nothing_is_started(self):
        # A good package, long enough to be cut in the middle, signed whole.
        with open(self.package, "a", encoding="utf-8") as f:
            f.write("# padding\n" * 2000)
        self.offer()
        with open(self.package, "rb") as f:
            body = f.read()
        # The whole length is announced, half is sent, then the connection closes in order.
        self.site.route(up.PACKAGE_PATH, site_server._Truncated(body, {}, ending="close"))
        program, notice = self.accept_update()
        self.finish_notice(program, notice)

    def test_package_signed_by_another_key_is_neither_written_nor_started(self):
        other = up.make_key_pair(self.work)
        self.offer(key=other)
        program, notice = self.accept_update()
        self.assertEqual(len(self.site.requests(path=up.PACKAGE_PATH)), 1)
        self.finish_notice(program, notice)


class InstallTest(UpdateTestCase):
    def test_good_package_runs_passive_and_the_program_starts_anew(self):
        self.offer()
        program, _, _ = self.start()
        dialog = self.desktop.wait_window_titled(up.QUESTION_TITLE, timeout=30)
        # The program that starts anew finds nothing newer.
        self.site.route(up.MANIFEST_PATH, Response(status=204))
        since = time.time()
        self.dialog_button(dialog, "Cập nhật ngay")

        wait_until(lambda: os.path.exists(self.marker), timeout=30, message="the installer")
        with open(self.marker, encoding="utf-8") as f:
            ran = f.read().splitlines()
        self.assertEqual(ran[1:], ["--passive"])
        self.assertTrue(ran[0].startswith(self.tmp + os.sep), ran[0])

        # The program starts anew in the same process: its waiting page probes the site again.
        self.site.wait_request(MANIFEST_PROBE, since=since, timeout=30)
        window = self.wait_main_window(program)
        self.assertTrue(program.running(), program.stderr())
        self.assertEqual(self.desktop.windows_titled(up.QUESTION_TITLE), [])
        self.assertEqual(list(self.desktop.windows()), ["main"])
        self.assertIsNotNone(window)
        # One running copy: the program's session holds one process of the program.
        self.assertEqual(program_processes(program), [program.pid])
        self.assertEqual(os.listdir(self.tmp), [], "the installer's folder is left behind")


def program_processes(program):
    """Processes of the program's session whose executable is the program."""
    found = []
    target = os.path.realpath(harness.program_path())
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", encoding="utf-8") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            session = int(fields[3])
            exe = os.path.realpath(f"/proc/{entry}/exe")
        except OSError:
            continue
        if session == program.pid and exe == target:
            found.append(int(entry))
    return sorted(found)


if __name__ == "__main__":
    harness.main()
