"""Where addresses go: inside the window, to the default browser or another handler, or into a
new application window; and downloads shown in their folder."""

import glob
import hashlib
import os
import time
import urllib.parse

import harness
import road_support as road
from harness import link_page, wait_until
from site_server import PRIMARY, SECONDARY, Response, page

# How long a page gets to prove that nothing happened (a window, a load, a reveal).
QUIET = 4.0


def open_page(url, features=""):
    return "/pages/open.html?" + urllib.parse.urlencode({"url": url, "features": features})


class NavigationTest(harness.E2ETestCase):
    def assert_still_shown(self, since):
        """The clicked page is still the one in the window a while after the click."""
        self.site.wait_report("still-here", since=since)

    def test_refused_addresses_go_to_their_handler_and_the_window_stays(self):
        cases = [
            ("an outside address", SECONDARY + "/pages/link.html?from=app", "browser"),
            ("the sign-in start page", PRIMARY + "/dang-nhap-app/bat-dau?tiep=%2Fworkspace",
             "browser"),
            ("a mail address", "mailto:hotro@tolvaren.vn?subject=Xin%20ch%C3%A0o", "mail"),
        ]
        for name, href, handler in cases:
            with self.subTest(name):
                program, window = self.land_on(link_page(href))
                since = time.time()
                self.desktop.click_centre(window)
                self.desktop.handlers.wait_opened(href, handler)
                self.assert_still_shown(since)
                self.assertEqual(self.desktop.find_window("main"), window)
                # Nothing of the refused address was loaded.
                target = urllib.parse.urlsplit(href)
                origin = f"{target.scheme}://{target.netloc}"
                self.assertEqual(self.site.requests(origin, target.path), [])
                self.assertEqual(self.desktop.handlers.opened(handler).count(href), 1)
                self.stop_program(program)

    def test_sign_in_path_with_trailing_slash_loads_inside(self):
        href = PRIMARY + "/dang-nhap-app/bat-dau/"
        self.site.route("/dang-nhap-app/bat-dau/", page("Đăng nhập /"))
        _, window = self.land_on(link_page(href))
        since = time.time()
        self.desktop.click_centre(window)
        self.site.wait_report("load", since=since, match=lambda r: r["href"] == href)
        self.assertEqual(self.desktop.handlers.opened(), [])

    def test_new_window_for_an_allowed_address_is_an_application_window(self):
        # (requested features, expected inner size): never below the minimum 960 x 640.
        cases = [
            ("width=1100,height=700", (1100, 700)),
            ("width=500,height=400", (960, 640)),
        ]
        for features, size in cases:
            with self.subTest(features):
                url = PRIMARY + "/pages/link.html?popup=" + features.replace(",", "-")
                program, window = self.land_on(open_page(url, features))
                since = time.time()
                self.desktop.click_centre(window)
                popup = self.desktop.wait_window("tolvaren-1")
                self.site.wait_report("load", since=since, match=lambda r: r["href"] == url)
                wait_until(lambda: self.desktop.size(popup) == size, 10,
                           message=f"the new window to be {size[0]} x {size[1]}")
                self.assertEqual(self.desktop.window_title(popup), "Tolvaren")
                self.assertEqual(self.desktop.handlers.opened(), [])
                self.stop_program(program)

    def test_new_window_for_another_address_goes_to_the_browser(self):
        url = SECONDARY + "/pages/link.html?popup"
        _, window = self.land_on(open_page(url, "width=1000,height=700"))
        since = time.time()
        self.desktop.click_centre(window)
        self.desktop.handlers.wait_opened(url, "browser")
        opened = self.site.wait_report("opened", since=since)
        self.assertFalse(opened["returned"], "window.open gave the page a window")
        self.assert_still_shown(since)
        self.assertEqual(sorted(self.desktop.windows()), ["main"])
        self.assertEqual(self.site.requests(SECONDARY), [])


class ListedHostTest(harness.E2ETestCase):
    """A listed video host stays inside the window. Its name is served from loopback through
    the site's forward proxy, which the web view uses through the desktop's proxy setting."""

    site_proxy = True
    HOST = "http://www.youtube.com"

    def setUp(self):
        # The proxy setting reaches the web view through GIO's libproxy resolver.
        if not glob.glob("/usr/lib/*/gio/modules/libgiolibproxy.so"):
            self.skipTest("GIO's libproxy module (glib-networking) is not installed")
        super().setUp()

    def test_listed_host_loads_inside(self):
        href = self.HOST + "/embed/tolvaren"
        self.site.route("/embed/tolvaren", page("video"), origin=self.HOST)
        _, window = self.land_on(link_page(href), env=harness.PROXY_ENV)
        clicked = time.time()
        self.desktop.click_centre(window)
        report = self.site.wait_report("load", since=clicked, match=lambda r: r["href"] == href)
        self.assertEqual(report["origin"], self.HOST)
        self.assertTrue(self.site.requests(self.HOST, "/embed/tolvaren")[0].via_proxy)
        self.assertEqual(self.desktop.handlers.opened(), [])


class DownloadTest(harness.E2ETestCase):
    def start_download(self, query, file_manager):
        self.fm = harness.FakeFileManager(self.desktop) if file_manager else None
        href = PRIMARY + "/__download/bai-tap.pdf?" + query
        _, window = self.land_on(link_page(href))
        self.desktop.click_centre(window)
        self.site.wait_request("/__download/bai-tap.pdf")
        return window

    def downloaded(self):
        return [os.path.join(self.desktop.downloads, n) for n in os.listdir(self.desktop.downloads)
                if not n.startswith(".")]

    def test_finished_download_is_shown_selected_in_its_folder(self):
        self.start_download("size=50000", file_manager=True)
        calls = wait_until(lambda: self.fm.calls("ShowItems"), message="ShowItems")
        self.assertEqual(len(calls), 1)
        (uri,) = calls[0]["uris"]
        self.assertTrue(uri.startswith("file://"), uri)
        path = urllib.parse.unquote(urllib.parse.urlsplit(uri).path)
        self.assertEqual(os.path.dirname(path), self.desktop.downloads)
        self.assertEqual(os.path.getsize(path), 50000)
        self.assertEqual(self.desktop.handlers.opened("files"), [])

    def test_without_a_file_manager_the_folder_is_opened(self):
        self.start_download("size=50000", file_manager=False)
        opened = wait_until(lambda: self.desktop.handlers.opened("files"),
                            message="the folder to be opened")
        self.assertEqual([urllib.parse.unquote(o).removeprefix("file://") for o in opened],
                         [self.desktop.downloads])
        self.assertEqual([os.path.getsize(p) for p in self.downloaded()], [50000])

    def test_failed_download_reveals_nothing(self):
        self.start_download("size=200000&fail=1", file_manager=True)
        time.sleep(QUIET)
        self.assertEqual(self.fm.calls(), [])
        self.assertEqual(self.desktop.handlers.opened(), [])
        # Nothing that looks finished is left behind.
        self.assertNotIn(200000, [os.path.getsize(p) for p in self.downloaded()])

    def test_download_cut_short_by_an_orderly_close_reveals_nothing(self):
        # The connection ends in good order before the announced length: still a failure.
        self.start_download("size=200000&fail=close", file_manager=True)
        time.sleep(QUIET)
        self.assertEqual(self.fm.calls(), [])
        self.assertEqual(self.desktop.handlers.opened(), [])

    def wait_for_no_download_files(self):
        """Waits for a file of the download to appear in the folder and then for every file
        there to go: what a cut-short download must leave behind is nothing."""
        wait_until(lambda: os.listdir(self.desktop.downloads), message="the download's file")
        wait_until(lambda: not os.listdir(self.desktop.downloads),
                   message="the incomplete file to be removed")

    def test_cut_short_download_leaves_no_file_under_its_name(self):
        # Reset or closed in good order, and reset while gzip-encoded (whose decoded bytes
        # outnumber the encoded length it announced). An encoded body closed in good order
        # before its length is one the engine reports as finished, and nothing tells it apart.
        cases = ["fail=1", "fail=close", "fail=1&encoding=gzip&body=text"]
        self.fm = harness.FakeFileManager(self.desktop)
        for query in cases:
            with self.subTest(query):
                href = PRIMARY + f"/__download/bai-tap.pdf?size=400000&pause=2&{query}"
                program, window = self.land_on(link_page(href))
                since = time.time()
                self.desktop.click_centre(window)
                self.site.wait_request("/__download/bai-tap.pdf", since=since)
                self.wait_for_no_download_files()
                self.assertEqual(self.fm.calls(), [])
                self.stop_program(program)

    def test_download_still_running_when_the_program_ends_leaves_no_file(self):
        href = PRIMARY + "/__download/bai-tap.pdf?size=100000&pause=60"
        program, window = self.land_on(link_page(href))
        self.desktop.click_centre(window)
        wait_until(lambda: os.listdir(self.desktop.downloads), message="the download's file")
        road.close_window(self.desktop, window)
        self.assertEqual(program.wait(), 0, program.stderr())
        self.assertEqual(os.listdir(self.desktop.downloads), [])

    def test_complete_gzip_encoded_download_is_shown(self):
        # Incompressible: the encoded length it announces is more than the file's.
        self.start_download("size=300000&body=random&encoding=gzip", file_manager=True)
        calls = wait_until(lambda: self.fm.calls("ShowItems"), message="ShowItems")
        (uri,) = calls[0]["uris"]
        path = urllib.parse.unquote(urllib.parse.urlsplit(uri).path)
        with open(path, "rb") as f:
            self.assertEqual(hashlib.sha256(f.read()).hexdigest(), hashlib.sha256(b"".join(
                hashlib.sha256(b"%d" % i).digest() for i in range(9376))[:300000]).hexdigest())

    def test_downloads_of_one_name_at_once_each_get_a_file_of_their_own(self):
        self.fm = harness.FakeFileManager(self.desktop)
        # Each download sends nothing of its body for a while: all five choose their file
        # before any of them writes a byte.
        href = PRIMARY + "/__download/bai-tap.pdf?size=100000&pause=4&hold=1"
        _, window = self.land_on(link_page(href))
        for started in range(1, 6):
            self.desktop.click_centre(window)
            # A download has its file from the moment its name is chosen. The next click comes
            # only then, or it would cancel this load.
            wait_until(lambda: len(os.listdir(self.desktop.downloads)) >= started,
                       message=f"download {started} to have a file")
        calls = wait_until(lambda: len(self.fm.calls("ShowItems")) >= 5 and
                           self.fm.calls("ShowItems"), message="five downloads shown")
        shown = sorted(urllib.parse.unquote(urllib.parse.urlsplit(c["uris"][0]).path)
                       for c in calls)
        expected = sorted(os.path.join(self.desktop.downloads, n) for n in
                          ["bai-tap.pdf"] + [f"bai-tap ({i}).pdf" for i in range(1, 5)])
        self.assertEqual(shown, expected)
        self.assertEqual(sorted(self.downloaded()), expected)
        body = bytes((i * 7) % 251 for i in range(100000))
        for path in expected:
            with open(path, "rb") as f:
                self.assertEqual(f.read(), body, path)

    def test_links_planted_in_the_folder_are_not_written_through(self):
        outside = os.path.join(self.root, "outside")
        os.makedirs(outside)
        kept = os.path.join(outside, "kept.txt")
        with open(kept, "w") as f:
            f.write("giu nguyen")
        planted = {"bai-tap.pdf": kept,  # to a file that exists
                   "bai-tap (1).pdf": os.path.join(outside, "new.pdf")}  # to none
        for name, target in planted.items():
            os.symlink(target, os.path.join(self.desktop.downloads, name))
        self.start_download("size=50000", file_manager=True)
        calls = wait_until(lambda: self.fm.calls("ShowItems"), message="ShowItems")
        (uri,) = calls[0]["uris"]
        path = urllib.parse.unquote(urllib.parse.urlsplit(uri).path)
        self.assertEqual(path, os.path.join(self.desktop.downloads, "bai-tap (2).pdf"))
        self.assertFalse(os.path.islink(path))
        self.assertEqual(os.path.getsize(path), 50000)
        with open(kept) as f:
            self.assertEqual(f.read(), "giu nguyen")
        self.assertEqual(os.listdir(outside), ["kept.txt"])
        for name, target in planted.items():
            self.assertEqual(os.readlink(os.path.join(self.desktop.downloads, name)), target)

    def test_name_too_long_for_the_file_system_is_shortened(self):
        self.fm = harness.FakeFileManager(self.desktop)
        name = "Bài tập tiếng Việt " * 20 + ".pdf"  # 500 bytes of UTF-8
        href = PRIMARY + "/__download/x?" + urllib.parse.urlencode({"name": name, "size": 5000})
        _, window = self.land_on(link_page(href))
        self.desktop.click_centre(window)
        calls = wait_until(lambda: self.fm.calls("ShowItems"), message="ShowItems")
        (uri,) = calls[0]["uris"]
        path = urllib.parse.unquote(urllib.parse.urlsplit(uri).path)
        saved = os.path.basename(path)
        self.assertEqual(self.downloaded(), [path])
        self.assertTrue(saved.endswith(".pdf"), saved)
        self.assertTrue(name.startswith(saved[:-4]), saved)
        self.assertLessEqual(len(saved.encode()) + len(".wkdownload"), 255)
        self.assertGreater(len(saved.encode()), 200)
        self.assertEqual(os.path.getsize(path), 5000)


if __name__ == "__main__":
    harness.main()
