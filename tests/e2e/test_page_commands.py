"""Page commands: the waiting page and the service's pages may move the window, toggle
maximise and set the background colour, and nothing else; a framed page of another origin
and a page of a listed outside host may call nothing."""

import json
import time
import urllib.parse

import harness
import road_support as road
from harness import link_page, wait_until
from site_server import Response

# How long the test waits for what must not happen (a window, a dialog, a browser).
QUIET = 2.0
RED = (200, 30, 30)


def invoke_page(calls=()):
    query = {"calls": json.dumps([[command, args] for command, args in calls])} if calls else {}
    return "/pages/road-invoke.html" + ("?" + urllib.parse.urlencode(query) if query else "")


class DragStripMixin:
    def assert_strip_moves_the_window(self, window):
        x0, y0, _, _ = self.desktop.geometry(window)
        road.press_and_drag(self.desktop, window, 300, 20, 200, 120)
        moved = wait_until(lambda: self.desktop.geometry(window)[:2] != (x0, y0) and
                           self.desktop.geometry(window)[:2], timeout=10,
                           message="the window to move")
        self.assertAlmostEqual(moved[0] - x0, 200, delta=40)
        self.assertAlmostEqual(moved[1] - y0, 120, delta=40)

    def assert_double_click_toggles_maximise(self, window):
        for maximized in (True, False):
            # Apart by more than the double-click time, so that the second double click is
            # not taken as the third and fourth press of the first.
            time.sleep(1.0)
            road.double_click(self.desktop, window, 300, 20)
            wait_until(lambda m=maximized: road.is_maximized(self.desktop, window) == m,
                       timeout=10, message="maximised" if maximized else "restored")


class WaitingPageCommandsTest(DragStripMixin, harness.E2ETestCase):
    def test_waiting_page_strip_moves_and_maximises_the_window(self):
        # The probe gets no answer for now, so the waiting page stays.
        manifest = road.HeldResponse(Response(body="{}", content_type="application/json"))
        self.addCleanup(manifest.release)
        self.site.route("/manifest.webmanifest", manifest)
        program = self.start_program()
        window = self.wait_main_window(program)
        wait_until(manifest.asked.is_set, message="the waiting page's probe")
        road.wait_for_share(self.desktop, window, road.WINDOW_BACKGROUND, 0.9,
                            message="the waiting page")
        self.assert_strip_moves_the_window(window)
        self.assert_double_click_toggles_maximise(window)
        self.assertEqual(self.site.requests(path="/workspace"), [])


class SitePageCommandsTest(DragStripMixin, harness.E2ETestCase):
    def test_site_page_may_call_the_three_window_commands_and_nothing_else(self):
        # (command, arguments, allowed)
        calls = [
            ("plugin:window|set_background_color", {"color": [*RED, 255]}, True),
            ("plugin:window|close", {}, False),
            ("plugin:window|toggle_maximize", {}, False),
            ("plugin:webview|set_webview_background_color", {"color": [0, 0, 255, 255]}, False),
            ("plugin:dialog|message", {"message": "Xin chào"}, False),
            ("plugin:opener|open_url", {"url": "https://www.example.com/"}, False),
            ("plugin:window|internal_toggle_maximize", {}, True),
        ]
        path = invoke_page([(command, args) for command, args, _ in calls])
        _, window = self.land_on(path)
        outcomes = self.site.wait_report("invoked")["outcomes"]
        self.assertEqual([o["command"] for o in outcomes], [c[0] for c in calls])
        for (command, _, allowed), outcome in zip(calls, outcomes):
            with self.subTest(command):
                self.assertEqual(outcome["ok"], allowed, outcome)
                if not allowed:
                    self.assertTrue(outcome["isError"], outcome)
                    self.assertIn(command, outcome["error"])

        # What the allowed ones did, and that the refused ones did nothing.
        road.wait_for_share(self.desktop, window, RED, 0.8, message="the new background")
        wait_until(lambda: road.is_maximized(self.desktop, window), timeout=10,
                   message="the window to be maximised")
        time.sleep(QUIET)
        self.assertEqual(sorted(self.desktop.windows()), ["main"])
        self.assertEqual(len(self.desktop.client_windows()), 1)
        self.assertEqual(self.desktop.handlers.opened(), [])

    def test_site_page_strip_moves_and_maximises_the_window(self):
        _, window = self.land_on(invoke_page())
        self.assert_strip_moves_the_window(window)
        self.assert_double_click_toggles_maximise(window)


class FramedPageCommandsTest(harness.E2ETestCase):
    """A framed page of another origin cannot reach the bridge. The frame comes from a listed
    host (another origin than the service), served from loopback through the proxy."""

    site_proxy = True
    HOST = "http://www.youtube.com"

    def test_framed_page_of_another_origin_cannot_reach_the_bridge(self):
        framed = self.HOST + "/pages/road-frame.html"
        _, window = self.land_on("/pages/road-frame-host.html?" +
                                 urllib.parse.urlencode({"src": framed}), env=harness.PROXY_ENV)
        report = self.site.wait_report("frame", match=lambda r: r["origin"] == self.HOST)
        found = report["found"]
        self.assertEqual(found["ownBridge"], "undefined")
        self.assertFalse(found["nativeHandler"])
        self.assertTrue(found["parentBridge"].startswith("blocked"), found)
        self.assertTrue(found["parentDocument"].startswith("blocked"), found)
        self.assertEqual([a for a in report["attempts"] if a["ok"]], [])
        # The framed page asked for red through every way it found; the window stays dark.
        self.assertLess(road.capture(self.desktop, window).share(RED, tolerance=60), 0.01)


class ListedHostCommandsTest(harness.E2ETestCase):
    """A page of a listed video host loads in the window but may call none of the three
    commands. Its host name is served from loopback through the site's forward proxy."""

    site_proxy = True
    HOST = "http://www.youtube.com"

    def test_listed_host_page_may_call_no_command(self):
        commands = ["plugin:window|set_background_color", "plugin:window|internal_toggle_maximize",
                    "plugin:window|start_dragging"]
        href = self.HOST + invoke_page([(c, {"color": [*RED, 255]}) for c in commands])
        _, window = self.land_on(link_page(href), env=harness.PROXY_ENV)
        clicked = time.time()
        self.desktop.click_centre(window)
        report = self.site.wait_report("invoked", since=clicked)
        self.assertEqual(report["origin"], self.HOST)
        for outcome in report["outcomes"]:
            with self.subTest(outcome["command"]):
                self.assertFalse(outcome["ok"], outcome)
                self.assertIn(outcome["command"], outcome["error"])
        self.assertFalse(road.is_maximized(self.desktop, window))
        self.assertLess(road.capture(self.desktop, window).share(RED, tolerance=60), 0.01)


if __name__ == "__main__":
    harness.main()
