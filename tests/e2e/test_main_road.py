"""The main road: the program opens the window "main" on the built-in waiting page, which finds
the site and opens its learning area; the pages that the window shows are marked as the
desktop application's; windows are labelled in the order they open; the program ends when its
last window closes."""

import time
import urllib.parse

import harness
import road_support as road
import site_server
from harness import link_page, wait_until
from site_server import PRIMARY, Response

MANIFEST = "/manifest.webmanifest"
WORKSPACE = PRIMARY + "/workspace"
USER_AGENT_TAIL = "TolvarenDesktop/0.2.1"


def open_page(url):
    return "/pages/open.html?" + urllib.parse.urlencode({"url": url})


class WaitingPageTest(harness.E2ETestCase):
    def test_waiting_page_probes_the_site_and_replaces_itself_with_the_learning_area(self):
        manifest = road.HeldResponse(Response(body="{}", content_type="application/json"))
        self.addCleanup(manifest.release)
        self.site.route(MANIFEST, manifest)
        self.site.route("/workspace", road.page_file("road-workspace.html"))
        program = self.start_program()
        window = self.wait_main_window(program)
        wait_until(manifest.asked.is_set, message="the probe of the manifest")

        # While the probe is under way, the window shows the waiting page: its own dark
        # background, the spinner and not the offline panel; nothing else of the site was
        # asked for, so the page came from inside the program.
        self.assertEqual([r.path for r in self.site.requests()], [MANIFEST])
        self.assertEqual(self.desktop.window_title(window), "Tolvaren")
        shown = road.wait_for_share(self.desktop, window, road.WINDOW_BACKGROUND, 0.9,
                                    message="the waiting page's background")
        self.assertLess(shown.count(road.ACCENT), 1000, "the offline panel is shown")

        manifest.release()
        history = self.site.wait_report("history", match=lambda r: r["href"] == WORKSPACE)
        # The waiting page replaced itself: the learning area is the only history entry, and
        # going back stays there.
        self.assertEqual(history["length"], 1)
        self.site.wait_report("still-here", match=lambda r: r["href"] == WORKSPACE)
        self.assertEqual(len(self.site.requests(path=MANIFEST)), 1)
        self.assertEqual(len(self.site.requests(path="/workspace")), 1)

        for request in self.site.requests(path=MANIFEST) + self.site.requests(path="/workspace"):
            with self.subTest(request.path):
                self.assertTrue(request.headers.get("user-agent", "").endswith(USER_AGENT_TAIL),
                                request.headers.get("user-agent"))
        load = self.site.wait_report("load", match=lambda r: r["href"] == WORKSPACE)
        self.assertEqual((load["shell"], load["os"], load["serviceUrl"]),
                         ("desktop", "win", PRIMARY))

    def test_probe_answered_with_an_error_status_still_opens_the_learning_area(self):
        for status in (404, 500):
            with self.subTest(status=status):
                self.site.answer(MANIFEST, status)
                since = time.time()
                program = self.start_program()
                self.wait_main_window(program)
                self.site.wait_report("load", since=since, match=lambda r: r["href"] == WORKSPACE)
                self.stop_program(program)

    def test_unreachable_site_shows_the_offline_panel_until_it_answers(self):
        self.site.refuse(site_server.PRIMARY_PORT)
        program = self.start_program()
        window = self.wait_main_window(program)
        # The "Thử lại" button is the only large area of the accent colour.
        road.wait_for_colour(self.desktop, window, road.ACCENT, 3000,
                             message="the offline panel")
        self.assertEqual(self.site.reports(), [])

        # Once the site is back, the page finds it by itself.
        self.site.accept(site_server.PRIMARY_PORT)
        back = time.time()
        self.site.wait_request(MANIFEST, since=back, timeout=15)
        self.site.wait_report("load", since=back, match=lambda r: r["href"] == WORKSPACE)

    def test_offline_page_tries_every_five_seconds_and_at_once_on_the_button(self):
        self.site.refuse(site_server.PRIMARY_PORT)
        listener = road.ResettingListener()
        self.addCleanup(listener.stop)
        program = self.start_program()
        window = self.wait_main_window(program)
        panel = road.wait_for_colour(self.desktop, window, road.ACCENT, 3000,
                                     message="the offline panel")

        attempts = listener.wait_attempts(3, timeout=30)
        gaps = [b - a for a, b in zip(attempts, attempts[1:])]
        for gap in gaps:
            self.assertGreater(gap, 4.0, f"tries again too soon: {gaps}")
            self.assertLess(gap, 9.0, f"tries again too late: {gaps}")

        # A press of "Thử lại" a moment after a failed try starts the next one at once, and
        # the pending timer is cancelled: the next automatic try comes 5 s after the
        # button's. A try that comes before the pending timer could have fired (tries are
        # more than 4 s apart) is the button's; on a machine too slow to press in time, the
        # press is made again after the next try.
        for _ in range(5):
            last = listener.attempts()[-1]
            wait_until(lambda: time.monotonic() > last + 1.0, message="a moment after a try")
            panel = road.wait_for_colour(self.desktop, window, road.ACCENT, 3000,
                                         message="the offline panel")
            # The button is the only area of the accent colour wider than the picture.
            left, top, right, bottom = panel.band(road.ACCENT, min_width=100)
            self.desktop.click(window, (left + right) // 2, (top + bottom) // 2)
            wait_until(lambda: listener.attempts()[-1] > last, timeout=15,
                       message="the next try")
            pressed = [t for t in listener.attempts() if t > last][0]
            if pressed < last + 4.0:
                break
        else:
            self.fail("the button never tried before the pending timer")
        # The timer pending at the press would have fired at last + 5 s, that is between 1
        # and 4 s after the button's try; the button's own failure sets one for 5 s after it.
        wait_until(lambda: time.monotonic() > pressed + 5.5, timeout=15,
                   message="the next timer")
        early = [t for t in listener.attempts() if pressed + 0.5 < t < pressed + 4.5]
        self.assertEqual(early, [], "the timer that was pending at the press still fired")
        self.assertTrue(program.running())


class ServicePagesTest(harness.E2ETestCase):
    def test_root_page_is_replaced_by_the_learning_area_before_its_scripts_run(self):
        program, window = self.land_on(link_page("/"))
        self.site.route("/", road.page_file("road-root.html"))
        self.site.route("/workspace", road.page_file(
            "road-workspace.html", {'name="go-back" content="yes"': 'name="go-back" content="no"'}))
        clicked = time.time()
        self.desktop.click_centre(window)
        history = self.site.wait_report("history", since=clicked,
                                        match=lambda r: r["href"] == WORKSPACE)
        self.assertTrue(self.site.requests(path="/"), "the root page was never asked for")
        self.assertEqual(self.site.reports("root-script-ran"), [])
        self.assertEqual([r for r in self.site.reports("load") if r["href"] == PRIMARY + "/"], [])
        # A replacement: the root page left no history entry (the link page and the learning
        # area remain).
        self.assertEqual(history["length"], 2)

    def test_pages_are_marked_as_shown_by_the_desktop_application(self):
        # A page whose document element arrives only after a pause, when the page scripts
        # have long run on the empty document.
        self.site.route("/bai-hoc/cham", site_server.Streamed([
            (0, "<!doctype html>" + " " * 2048),
            (1.5, "<html><head><meta charset='utf-8'><title>late</title>"
                  "<script src='/pages/report.js'></script></head><body>late</body></html>"),
        ]))
        program, window = self.land_on(link_page("/bai-hoc/cham"))
        link = self.site.wait_report(
            "load", match=lambda r: r["href"] == PRIMARY + link_page("/bai-hoc/cham"))
        clicked = time.time()
        self.desktop.click_centre(window)
        late = self.site.wait_report("load", since=clicked,
                                     match=lambda r: r["href"] == PRIMARY + "/bai-hoc/cham")
        for name, load in (("another path of the service", link),
                           ("a page whose document element comes late", late)):
            with self.subTest(name):
                self.assertEqual(load["shell"], "desktop")
                self.assertEqual(load["os"], "win")
                self.assertEqual(load["serviceUrl"], PRIMARY)


class WindowsTest(harness.E2ETestCase):
    def test_windows_are_labelled_in_order_and_the_last_one_closing_ends_the_program(self):
        # main opens tolvaren-1, which opens tolvaren-2, which opens tolvaren-3 after main has
        # closed.
        final = PRIMARY + "/pages/link.html?opened-as=tolvaren-3"
        third = PRIMARY + open_page(final)
        second = PRIMARY + open_page(third)
        program, main = self.land_on(open_page(second))

        opened = {"main": main}
        for opener, label, url in (("main", "tolvaren-1", second),
                                   ("tolvaren-1", "tolvaren-2", third)):
            since = time.time()
            window = opened[opener]
            road.activate(self.desktop, window)
            self.desktop.click_centre(window)
            opened[label] = self.desktop.wait_window(label)
            load = self.site.wait_report("load", since=since, match=lambda r, u=url: r["href"] == u)
            self.assertEqual((load["shell"], load["serviceUrl"]), ("desktop", PRIMARY))
        self.assertEqual(sorted(self.desktop.windows()), ["main", "tolvaren-1", "tolvaren-2"])
        for window in self.desktop.windows().values():
            self.assertEqual(self.desktop.window_title(window), "Tolvaren")

        # Closing the first window does not end the program, and no later window is "main".
        road.close_window(self.desktop, main)
        wait_until(lambda: "main" not in self.desktop.windows(), message="main to close")
        self.assertTrue(program.running())
        since = time.time()
        road.activate(self.desktop, opened["tolvaren-2"])
        self.desktop.click_centre(opened["tolvaren-2"])
        opened["tolvaren-3"] = self.desktop.wait_window("tolvaren-3")
        self.site.wait_report("load", since=since, match=lambda r: r["href"] == final)
        self.assertEqual(sorted(self.desktop.windows()), ["tolvaren-1", "tolvaren-2", "tolvaren-3"])

        for label in ("tolvaren-1", "tolvaren-2", "tolvaren-3"):
            self.assertTrue(program.running(), f"the program ended before {label} closed")
            road.close_window(self.desktop, opened[label])
            wait_until(lambda label=label: label not in self.desktop.windows(),
                       message=f"{label} to close")
        self.assertEqual(program.wait(20), 0, program.stderr())


if __name__ == "__main__":
    harness.main()
