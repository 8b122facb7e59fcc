"""What a hostile page can make the program do, tried as such a page would: frames of other
sites, addresses of any scheme, floods of windows, hand-offs and downloads with and without a
click, the web view's own script dialogs, the local page host over plain web addresses,
framing the built-in waiting page, and the page-command bridge after document.open()."""

import glob
import json
import os
import time
import urllib.parse

import harness
import road_support as road
import site_server
from harness import link_page, wait_until
from site_server import PRIMARY, SECONDARY, Response

# How long a page gets to prove that nothing happened (a window, a hand-off, a dialog).
QUIET = 3.0


def frames_page(*sources):
    return "/pages/hostile-frames.html?" + urllib.parse.urlencode([("src", s) for s in sources])


class ProxiedTestCase(harness.E2ETestCase):
    """Serves listed hosts (and any other name) from loopback through the site's proxy."""

    site_proxy = True
    LISTED = "http://www.youtube.com"

    def setUp(self):
        if not glob.glob("/usr/lib/*/gio/modules/libgiolibproxy.so"):
            self.skipTest("GIO's libproxy module (glib-networking) is not installed")
        super().setUp()


class FramesTest(ProxiedTestCase):
    def test_frames_of_unlisted_and_listed_sites_load_in_place_without_commands(self):
        unlisted = SECONDARY + "/pages/road-frame.html"
        listed = self.LISTED + "/pages/road-frame.html"
        self.land_on(frames_page(unlisted, listed), env=harness.PROXY_ENV)
        for origin in (SECONDARY, self.LISTED):
            with self.subTest(origin):
                report = self.site.wait_report("frame", match=lambda r, o=origin: r["origin"] == o)
                self.assertEqual(report["found"]["ownBridge"], "undefined")
                self.assertFalse(report["found"]["nativeHandler"])
                self.assertEqual([a for a in report["attempts"] if a["ok"]], [])
        self.site.wait_report("frames-loaded")
        time.sleep(QUIET)
        self.assertEqual(self.desktop.handlers.opened(), [])
        self.assertEqual(sorted(self.desktop.windows()), ["main"])


class SchemesTest(harness.E2ETestCase):
    def test_only_web_mail_and_phone_addresses_reach_the_system(self):
        script = "file://" + self.desktop.downloads + "/evil.sh"
        with open(self.desktop.downloads + "/evil.sh", "w", encoding="utf-8") as f:
            f.write("#!/bin/sh\necho evil\n")
        # (how the page goes there, address, handler that may get it or None)
        steps = [
            ("location", "ssh://root@203.0.113.5/", None),
            ("location", SECONDARY + "/pages/link.html?scheme=http", "browser"),
            ("location", "smb://203.0.113.5/share", None),
            ("location", "https://www.example.com/scheme-https", "browser"),
            ("location", "steam://run/1", None),
            ("location", "mailto:hotro@tolvaren.vn", "mail"),
            ("location", "vscode://file/etc/passwd", None),
            ("location", "tel:+84123456789", "phone"),
            ("location", "x-evil:payload", None),
            ("location", script, None),
            ("frame", "x-evil:framed", None),
        ]
        query = urllib.parse.urlencode({"steps": json.dumps([[h, a] for h, a, _ in steps])})
        _, window = self.land_on("/pages/hostile-schemes.html?" + query)
        # One click a step: each has a gesture of its own, so the page's limit without one
        # plays no part, and an address that may go out has gone before the next click.
        for index, (_, address, handler) in enumerate(steps + [(None, None, None)]):
            clicked = time.time()
            self.desktop.click_centre(window)
            kind = "step" if address else "done"
            self.site.wait_report(kind, since=clicked,
                                  match=lambda r, i=index: r.get("index", i) == i)
            if handler:
                self.desktop.handlers.wait_opened(address, handler)
        time.sleep(QUIET)
        expected = [(handler, address) for _, address, handler in steps if handler]
        opened = [(c["handler"], a) for c in self.desktop.handlers.calls() for a in c["args"]]
        self.assertEqual(sorted(opened), sorted(expected))
        self.assertEqual(sorted(self.desktop.windows()), ["main"])


class FloodTest(harness.E2ETestCase):
    ALLOWED = PRIMARY + "/pages/link.html?popup=1"
    AWAY = SECONDARY + "/pages/link.html"

    def test_script_flood_opens_no_window_and_only_a_few_hand_offs(self):
        query = urllib.parse.urlencode({"window": self.ALLOWED, "away": self.AWAY, "ms": "6000"})
        _, window = self.land_on("/pages/hostile-flood.html?" + query)
        flooded = self.site.wait_report("flooded")
        self.assertEqual(flooded["opened"], 0, "window.open gave the page a window")
        self.desktop.handlers.wait_opened(self.AWAY + "?n=0", "browser")
        time.sleep(QUIET)
        handed = self.desktop.handlers.calls("browser")
        # Some sixty hand-offs without a click: one a second, and three in a row at most.
        self.assertLessEqual(len(handed), 3, [c["args"] for c in handed])
        self.assertEqual(sorted(self.desktop.windows()), ["main"])

        # A click still opens one window.
        clicked = time.time()
        self.desktop.click_centre(window)
        self.desktop.wait_window("tolvaren-1")
        self.assertTrue(self.site.wait_report("opened", since=clicked)["returned"])
        time.sleep(QUIET)
        self.assertEqual(sorted(self.desktop.windows()), ["main", "tolvaren-1"])

    def test_one_click_gives_one_hand_off_and_one_window_however_often_it_opens(self):
        query = urllib.parse.urlencode({"window": self.ALLOWED, "away": self.AWAY, "ms": "0",
                                        "burst": "40"})
        _, window = self.land_on("/pages/hostile-flood.html?" + query)
        self.site.wait_report("flooded")
        clicked = time.time()
        self.desktop.click_centre(window)
        self.site.wait_report("burst", since=clicked)
        # The first call of each kind is the one that gets through.
        first_away = self.AWAY + "?burst=0"
        first_window = self.ALLOWED + "&burst=1"
        self.desktop.handlers.wait_opened(first_away, "browser")
        self.desktop.wait_window("tolvaren-1")
        self.site.wait_report("load", since=clicked, match=lambda r: r["href"] == first_window)
        time.sleep(QUIET)
        self.assertEqual(self.desktop.handlers.opened(), [first_away])
        self.assertEqual(sorted(self.desktop.windows()), ["main", "tolvaren-1"])

    def test_sign_in_button_reaches_the_browser_during_a_flood(self):
        # The site's sign-in button leads to a page that the server redirects to the sign-in
        # start page; before the click, the page's script has used its hand-offs up.
        start = PRIMARY + "/dang-nhap-app/bat-dau?tiep=%2Fworkspace"
        self.site.route("/dang-nhap", Response(302, headers={"Location": start}))
        query = urllib.parse.urlencode({"away": self.AWAY, "ms": "30000",
                                        "click": PRIMARY + "/dang-nhap"})
        _, window = self.land_on("/pages/hostile-flood.html?" + query)
        wait_until(lambda: self.desktop.handlers.calls("browser"), message="the flood's hand-off")
        self.desktop.click_centre(window)
        self.desktop.handlers.wait_opened(start, "browser")
        self.assertEqual(self.site.requests(path="/dang-nhap-app/bat-dau"), [])


class DownloadFloodTest(harness.E2ETestCase):
    def test_script_download_flood_keeps_every_file_and_shows_one_a_second(self):
        file_manager = harness.FakeFileManager(self.desktop)
        count, size = 20, 4096
        self.land_on(f"/pages/hostile-downloads.html?n={count}&size={size}")
        self.site.wait_report("started")
        files = {os.path.join(self.desktop.downloads, f"flood-{i}.bin") for i in range(count)}

        def complete():
            return all(os.path.isfile(f) and os.path.getsize(f) == size for f in files)
        wait_until(complete, message="every file of the flood")
        wait_until(lambda: file_manager.calls("ShowItems"), message="a download shown")
        time.sleep(QUIET)
        shown = file_manager.calls("ShowItems")
        for call in shown:
            for uri in call["uris"]:
                self.assertIn(urllib.parse.unquote(urllib.parse.urlsplit(uri).path), files)
        # One a second at most, from the first request of a file to the last call that the file
        # manager got: each reveal comes after the first request and before its own call.
        first = min(r.time for r in self.site.requests() if r.path.startswith("/__download/"))
        self.assertLessEqual(len(shown), 1 + int(shown[-1]["time"] - first),
                             [c["time"] - first for c in shown])
        self.assertEqual(self.desktop.handlers.opened(), [])
        self.assertEqual(sorted(self.desktop.windows()), ["main"])


class ScriptDialogsTest(harness.E2ETestCase):
    def test_prompt_and_frame_dialogs_show_nothing_and_answer_at_once(self):
        # The frame is of another origin, so that the top frame's page scripts cannot reach it.
        framed = SECONDARY + "/pages/hostile-dialogs.html"
        self.land_on("/pages/hostile-dialogs.html?" + urllib.parse.urlencode({"frame": framed}))
        top = self.site.wait_report("dialogs", match=lambda r: r["origin"] == PRIMARY)
        self.assertEqual(top["promptReturned"], "null")
        frame = self.site.wait_report("dialogs", match=lambda r: r["origin"] == SECONDARY)
        self.assertEqual(frame["alertReturned"], "undefined")
        self.assertEqual(frame["confirmReturned"], "false")
        self.assertEqual(frame["promptReturned"], "null")
        self.assertEqual(len(self.desktop.client_windows()), 1)


class LocalHostOverWebTest(ProxiedTestCase):
    def test_plain_web_address_of_the_local_host_goes_to_the_browser(self):
        href = f"http://tarp.localhost:{site_server.SECONDARY_PORT}/pages/link.html?local=1"
        _, window = self.land_on(link_page(href), env=harness.PROXY_ENV)
        clicked = time.time()
        self.desktop.click_centre(window)
        self.desktop.handlers.wait_opened(href, "browser")
        self.site.wait_report("still-here", since=clicked)
        self.assertEqual([r for r in self.site.requests() if "tarp.localhost" in r.origin], [])


class FramedWaitingPageTest(harness.E2ETestCase):
    def test_a_site_page_cannot_frame_the_waiting_page(self):
        src = "tarp://tarp.localhost/index.html"
        _, window = self.land_on("/pages/hostile-frame-local.html?" +
                                 urllib.parse.urlencode({"src": src}))
        self.site.wait_report("frame-done")
        # The waiting page would fill the frame, and so the window, with its dark background.
        shown = road.capture(self.desktop, window)
        self.assertLess(shown.share(road.WINDOW_BACKGROUND), 0.2)
        self.assertEqual(self.desktop.handlers.opened(), [])


class BlankWindowTest(harness.E2ETestCase):
    def test_window_open_without_an_address_opens_a_blank_window(self):
        for page in ("/pages/open.html", "/pages/open.html?url="):
            with self.subTest(page):
                program, window = self.land_on(page)
                clicked = time.time()
                self.desktop.click_centre(window)
                self.assertTrue(self.site.wait_report("opened", since=clicked)["returned"])
                self.desktop.wait_window("tolvaren-1")
                self.assertEqual(self.desktop.handlers.opened(), [])
                self.stop_program(program)


class BridgeAfterDocumentOpenTest(harness.E2ETestCase):
    def test_calls_settle_after_the_page_replaces_its_document(self):
        self.land_on("/pages/hostile-bridge.html")
        outcome = self.site.wait_report("bridge")
        for name in ("before", "after"):
            with self.subTest(name):
                self.assertNotEqual(outcome[name], "pending", outcome)


if __name__ == "__main__":
    harness.main()
