"""The remembered place under the window managers of the Linux desktops: a window that comes
back maximised and is then restored goes back exactly to where the user left it, and that
place is what is saved again, so it does not creep at every round trip. Window managers differ
in how they take a position asked for before the window is first shown (with or without the
frame around it) and in what they give back on restoring."""

import json
import os
import time

import harness
import road_support as road
from harness import wait_until

STATE_FILE = os.path.join("vn.tolvaren.desktop", ".window-state.json")
PAGE = "/pages/road-invoke.html"
# The page's drag strip spans the top 52 pixels: a double click there toggles maximise.
STRIP = (300, 20)


class RoundTrip:
    """The round trip, run under the desktop's window manager."""

    def read_state(self):
        path = os.path.join(self.desktop.xdg["XDG_CONFIG_HOME"], STATE_FILE)
        with open(path, encoding="utf-8") as f:
            return json.load(f)["main"]

    def toggle_maximise(self, window, maximized):
        # On a busy machine the drag that the first press asks for can reach the window
        # manager before the second press, which it then takes: the page sees no double click
        # and nothing changes. That lost gesture is the double click's own matter (the page
        # commands test covers it); here the user simply double-clicks again.
        for attempt in range(3):
            # Apart by more than the double-click time, so that two double clicks stay two.
            time.sleep(1.0)
            road.double_click(self.desktop, window, *STRIP)
            try:
                wait_until(lambda: road.is_maximized(self.desktop, window) == maximized,
                           timeout=10, message="maximised" if maximized else "restored")
                return
            except harness.WaitTimeout:
                if attempt == 2:
                    raise

    def settle(self, window, expected=None):
        """Waits until the window's geometry is `expected`, or, without one, until it has
        stopped changing over a few readings; returns it."""
        if expected is not None:
            wait_until(lambda: self.desktop.geometry(window) == expected, timeout=10,
                       message=f"the window's geometry (x, y, width, height) {expected}")
            return expected
        readings = []

        def steady():
            readings.append(self.desktop.geometry(window))
            return len(readings) >= 5 and len(set(readings[-5:])) == 1 and readings[-1]
        return wait_until(steady, timeout=10, interval=0.2, message="the window to stay put")

    def close(self, program, window):
        road.close_window(self.desktop, window)
        self.assertEqual(program.wait(20), 0, program.stderr())

    def test_a_window_restored_from_maximised_keeps_its_place_across_runs(self):
        program, window = self.land_on(PAGE)
        road._xdotool(self.desktop, "windowsize", window, 1000, 680)
        wait_until(lambda: self.desktop.size(window) == (1000, 680), timeout=10,
                   message="the window to be 1000 × 680")
        before = self.desktop.geometry(window)
        road._xdotool(self.desktop, "windowmove", window, 300, 200)
        wait_until(lambda: self.desktop.geometry(window) != before, timeout=10,
                   message="the window to move")
        normal = self.settle(window)
        self.close(program, window)
        first = self.read_state()
        place = (first["x"], first["y"])

        # Back at that place; maximised, then quit maximised.
        program, window = self.land_on(PAGE)
        self.settle(window, normal)
        self.toggle_maximise(window, True)
        self.close(program, window)
        saved = self.read_state()
        self.assertTrue(saved["maximized"])
        self.assertEqual((saved["prev_x"], saved["prev_y"]), place)

        # Twice back maximised and restored: the window returns to the same place each time,
        # and that same place is saved.
        for trip in (1, 2):
            program, window = self.land_on(PAGE)
            wait_until(lambda: road.is_maximized(self.desktop, window), timeout=10,
                       message="the window to come back maximised")
            self.toggle_maximise(window, False)
            self.settle(window, normal)
            self.assertEqual(self.settle(window), normal, f"round trip {trip}")
            if trip == 1:
                self.toggle_maximise(window, True)
            self.close(program, window)
            saved = self.read_state()
            self.assertEqual((saved["prev_x"], saved["prev_y"]), place, f"round trip {trip}")
            self.assertEqual((saved["width"], saved["height"]), (1000, 680), f"round trip {trip}")

        # Quit restored: the next run opens there.
        self.assertFalse(saved["maximized"])
        self.assertEqual((saved["x"], saved["y"]), place)
        program, window = self.land_on(PAGE)
        self.settle(window, normal)


class OpenboxTest(RoundTrip, harness.E2ETestCase):
    window_manager = "openbox"


class MetacityTest(RoundTrip, harness.E2ETestCase):
    window_manager = "metacity"


class Xfwm4Test(RoundTrip, harness.E2ETestCase):
    window_manager = "xfwm4"


if __name__ == "__main__":
    harness.main()
