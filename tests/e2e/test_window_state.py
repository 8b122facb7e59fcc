"""Remembered windows: every window comes back per label with the size, place and state the
user left it in; a label without saved state opens at the built-in 1320 × 860; a broken file
or a place on a monitor that is gone never stops the start or hides the window."""

import json
import os
import re
import stat
import time
import urllib.parse

import harness
import road_support as road
from harness import wait_until
from site_server import PRIMARY

STATE_FILE = os.path.join("vn.tolvaren.desktop", ".window-state.json")
BUILT_IN_SIZE = (1320, 860)
# The drag strip of the test page spans the top 52 pixels: a double click there toggles
# maximise.
STRIP = (300, 20)


def invoke_page(calls=()):
    """The test page with the drag strip; it calls the page commands `calls` when it loads
    and reports each outcome."""
    query = {"calls": json.dumps([[command, args] for command, args in calls])} if calls else {}
    return "/pages/road-invoke.html" + ("?" + urllib.parse.urlencode(query) if query else "")


def open_page(url):
    return "/pages/open.html?" + urllib.parse.urlencode({"url": url})


class StateSteps:
    """Steps of the tests below: the state file, and what a user does to a window."""

    def state_path(self):
        return os.path.join(self.desktop.xdg["XDG_CONFIG_HOME"], STATE_FILE)

    def read_state(self):
        with open(self.state_path(), encoding="utf-8") as f:
            return json.load(f)

    def write_state(self, text):
        os.makedirs(os.path.dirname(self.state_path()), exist_ok=True)
        with open(self.state_path(), "w", encoding="utf-8") as f:
            f.write(text)

    def resize(self, window, width, height):
        road._xdotool(self.desktop, "windowsize", window, width, height)
        wait_until(lambda: self.desktop.size(window) == (width, height), timeout=10,
                   message=f"the window to be {width} × {height}")

    def move(self, window, x, y):
        before = self.desktop.geometry(window)[:2]
        road._xdotool(self.desktop, "windowmove", window, x, y)
        return wait_until(lambda: self.desktop.geometry(window)[:2] != before and
                          self.desktop.geometry(window), timeout=10, message="the window to move")

    def close_last_window(self, program, window):
        road.close_window(self.desktop, window)
        self.assertEqual(program.wait(20), 0, program.stderr())

    def wait_geometry(self, window, expected):
        return wait_until(lambda: self.desktop.geometry(window) == expected, timeout=10,
                          message=f"the window's geometry (x, y, width, height) {expected}")

    def toggle_maximise(self, window, maximized):
        # Apart by more than the double-click time, so that two double clicks stay two.
        time.sleep(1.0)
        road.double_click(self.desktop, window, *STRIP)
        wait_until(lambda: road.is_maximized(self.desktop, window) == maximized, timeout=10,
                   message="maximised" if maximized else "restored")


class WindowStateTest(StateSteps, harness.E2ETestCase):
    def test_size_and_position_come_back_after_a_restart(self):
        program, window = self.land_on(invoke_page())
        self.assertEqual(self.desktop.size(window), BUILT_IN_SIZE)
        self.resize(window, 1100, 700)
        self.move(window, 230, 140)
        left = self.desktop.geometry(window)
        self.close_last_window(program, window)

        saved = self.read_state()["main"]
        self.assertEqual((saved["width"], saved["height"]), (1100, 700))
        self.assertFalse(saved["maximized"])
        self.assertTrue(saved["visible"])

        program, window = self.land_on(invoke_page())
        self.wait_geometry(window, left)
        self.assertFalse(road.is_maximized(self.desktop, window))

    def test_a_maximised_window_comes_back_maximised_and_unmaximises_to_its_place(self):
        program, window = self.land_on(invoke_page())
        self.resize(window, 1000, 680)
        self.move(window, 300, 200)
        normal = self.desktop.geometry(window)
        self.toggle_maximise(window, True)
        self.close_last_window(program, window)
        saved = self.read_state()["main"]
        self.assertTrue(saved["maximized"])
        self.assertEqual((saved["width"], saved["height"]), (1000, 680))

        program, window = self.land_on(invoke_page())
        wait_until(lambda: road.is_maximized(self.desktop, window), timeout=10,
                   message="the window to come back maximised")
        screen_width, _ = road.screen_size(self.desktop)
        wait_until(lambda: self.desktop.size(window)[0] == screen_width, timeout=10,
                   message="the maximised window to span the screen")
        self.toggle_maximise(window, False)
        self.wait_geometry(window, normal)

        # Closed unmaximised, it comes back so.
        self.close_last_window(program, window)
        self.assertFalse(self.read_state()["main"]["maximized"])

    def test_each_label_keeps_its_own_entry(self):
        second_url = PRIMARY + invoke_page() + "?opened-as=tolvaren-1"

        def open_both():
            program, main = self.land_on(open_page(second_url))
            road.activate(self.desktop, main)
            self.desktop.click_centre(main)
            return program, main, self.desktop.wait_window("tolvaren-1")

        program, main, second = open_both()
        # Neither label has saved state yet: both get the built-in size.
        self.assertEqual(self.desktop.size(main), BUILT_IN_SIZE)
        wait_until(lambda: self.desktop.size(second) == BUILT_IN_SIZE, timeout=10,
                   message="the second window at the built-in size")
        self.resize(main, 1200, 800)
        self.resize(second, 980, 660)
        self.move(second, 500, 260)
        second_left = self.desktop.geometry(second)
        road.close_window(self.desktop, second)
        wait_until(lambda: "tolvaren-1" not in self.desktop.windows(), message="tolvaren-1 to close")
        self.close_last_window(program, main)

        state = self.read_state()
        self.assertEqual(sorted(state), ["main", "tolvaren-1"])
        self.assertEqual((state["main"]["width"], state["main"]["height"]), (1200, 800))
        self.assertEqual((state["tolvaren-1"]["width"], state["tolvaren-1"]["height"]), (980, 660))

        program, main, second = open_both()
        self.assertEqual(self.desktop.size(main), (1200, 800))
        self.wait_geometry(second, second_left)
        # Only "main" closes this time: the entry of "tolvaren-1" stays as it was.
        road.close_window(self.desktop, second)
        wait_until(lambda: "tolvaren-1" not in self.desktop.windows(), message="tolvaren-1 to close")
        self.resize(main, 1000, 700)
        self.close_last_window(program, main)
        state = self.read_state()
        self.assertEqual((state["main"]["width"], state["main"]["height"]), (1000, 700))
        self.assertEqual((state["tolvaren-1"]["width"], state["tolvaren-1"]["height"]), (980, 660))

    def test_a_broken_file_does_not_stop_the_start_and_is_replaced_at_exit(self):
        for name, text in (("not JSON", '{"main": {"width": 1100, "hei'),
                           ("empty", ""),
                           ("wrong shape", '{"main": {"width": "wide", "height": null}}')):
            with self.subTest(name):
                self.write_state(text)
                program, window = self.land_on(invoke_page())
                self.assertEqual(self.desktop.size(window), BUILT_IN_SIZE)
                self.close_last_window(program, window)
                self.assertIn("window-state", program.stderr())
                state = self.read_state()
                self.assertEqual(state["main"]["width"], BUILT_IN_SIZE[0])
                self.assertEqual(len(state["main"]), 10)

    def test_a_pipe_a_device_or_a_huge_file_at_the_state_path_is_no_state(self):
        # 100 MB of well-formed entries: read whole, it would cost every start many seconds.
        entry = json.dumps({"width": 1000, "height": 700, "x": 10, "y": 10, "prev_x": 10,
                            "prev_y": 10, "maximized": False, "visible": True,
                            "decorated": True, "fullscreen": False}, separators=(",", ":"))

        def huge_file(path):
            with open(path, "w", encoding="utf-8") as f:
                f.write('{"main":' + entry)
                chunk = "".join(f',"w{i}":{entry}' for i in range(10000))
                for k in range(100_000_000 // len(chunk) + 1):
                    f.write(chunk.replace(',"w', f',"w{k}-'))
                f.write("}")

        for name, make in (("a pipe", os.mkfifo),
                           ("a link to /dev/zero", lambda path: os.symlink("/dev/zero", path)),
                           ("a 100 MB file", huge_file)):
            with self.subTest(name):
                path = self.state_path()
                os.makedirs(os.path.dirname(path), exist_ok=True)
                if os.path.lexists(path):
                    os.remove(path)
                make(path)
                # The window comes within the harness's usual wait, at the built-in size.
                program, window = self.land_on(invoke_page())
                self.assertEqual(self.desktop.size(window), BUILT_IN_SIZE)
                self.close_last_window(program, window)
                self.assertEqual(program.stderr().count("window-state:"), 1, program.stderr())
                # A file of the program's own replaced it, holding this run's window only.
                self.assertTrue(stat.S_ISREG(os.lstat(path).st_mode))
                self.assertLess(os.path.getsize(path), 4096)
                self.assertEqual(list(self.read_state()), ["main"])

    def test_a_window_left_on_a_missing_monitor_or_hidden_opens_on_the_screen(self):
        # Saved on a monitor right of this screen, larger than this screen, and hidden.
        self.write_state(json.dumps({"main": {
            "width": 2500, "height": 1500, "x": 2600, "y": 100, "prev_x": 2600, "prev_y": 100,
            "maximized": False, "visible": False, "decorated": True, "fullscreen": False}}))
        program, window = self.land_on(invoke_page())
        screen_width, screen_height = road.screen_size(self.desktop)
        x, y, width, height = self.desktop.geometry(window)
        self.assertLessEqual(width, screen_width)
        self.assertLessEqual(height, screen_height)
        self.assertGreater(width, BUILT_IN_SIZE[0], "the saved size was not applied")
        self.assertTrue(0 <= x < screen_width and 0 <= y < screen_height, (x, y))
        self.assertIn("IsViewable", self.desktop._run(["xwininfo", "-id", str(window)]))

    def test_full_screen_and_no_decorations_come_back(self):
        self.write_state(json.dumps({"main": {
            "width": 1000, "height": 700, "x": 40, "y": 30, "prev_x": 40, "prev_y": 30,
            "maximized": False, "visible": True, "decorated": False, "fullscreen": True}}))
        program, window = self.land_on(invoke_page())
        wm_state = lambda: self.desktop._run(["xprop", "-id", str(window), "_NET_WM_STATE"],
                                             check=False)
        wait_until(lambda: "_NET_WM_STATE_FULLSCREEN" in wm_state(), timeout=10,
                   message="the window to come back full screen")
        wait_until(lambda: self.desktop.size(window) == road.screen_size(self.desktop),
                   timeout=10, message="the window to fill the screen")
        # GTK asks the window manager for no decorations through the Motif hints: flags,
        # functions, decorations, ...; flag 2 says the decorations field counts.
        hints = self.desktop._run(["xprop", "-id", str(window), "_MOTIF_WM_HINTS"], check=False)
        values = [int(v, 16) for v in re.findall(r"0x[0-9a-fA-F]+", hints)]
        self.assertTrue(len(values) >= 3 and values[0] & 2 and values[2] == 0, hints)
        self.close_last_window(program, window)
        saved = self.read_state()["main"]
        self.assertTrue(saved["fullscreen"])
        self.assertFalse(saved["decorated"])
        self.assertEqual((saved["width"], saved["height"], saved["prev_x"], saved["prev_y"]),
                         (1000, 700, 40, 30))

    def test_no_page_may_call_the_plugins_commands(self):
        self.write_state(json.dumps({"main": {
            "width": 1000, "height": 700, "x": 40, "y": 30, "prev_x": 40, "prev_y": 30,
            "maximized": False, "visible": True, "decorated": True, "fullscreen": False}}))
        calls = [("plugin:window-state|filename", {}),
                 ("plugin:window-state|restore_state", {"label": "main", "flags": 63}),
                 ("plugin:window-state|save_window_state", {"flags": 63})]
        program, window = self.land_on(invoke_page(calls))
        outcomes = self.site.wait_report("invoked")["outcomes"]
        self.assertEqual([o["command"] for o in outcomes], [c[0] for c in calls])
        for outcome in outcomes:
            with self.subTest(outcome["command"]):
                self.assertFalse(outcome["ok"], outcome)
                self.assertIn("not allowed", outcome["error"])
        # The refused save wrote nothing: the file is as it was until the program ends.
        self.assertEqual(self.read_state()["main"]["width"], 1000)
        self.resize(window, 1100, 720)
        self.close_last_window(program, window)
        self.assertEqual(self.read_state()["main"]["width"], 1100)


class ScaledWindowStateTest(StateSteps, harness.E2ETestCase):
    """At a scale of 2, the file holds logical units: half the screen's pixels."""

    screen = "3840x2160x24"
    SCALED = {"GDK_SCALE": "2"}

    def test_size_and_position_come_back_after_a_restart(self):
        program, window = self.land_on(invoke_page(), env=self.SCALED)
        self.assertEqual(self.desktop.size(window), (2 * BUILT_IN_SIZE[0], 2 * BUILT_IN_SIZE[1]))
        self.resize(window, 2200, 1400)
        self.move(window, 460, 280)
        left = self.desktop.geometry(window)
        self.close_last_window(program, window)

        saved = self.read_state()["main"]
        self.assertEqual((saved["width"], saved["height"]), (1100, 700))

        program, window = self.land_on(invoke_page(), env=self.SCALED)
        self.wait_geometry(window, left)


if __name__ == "__main__":
    harness.main()
