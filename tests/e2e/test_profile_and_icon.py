"""What the program keeps between runs and shows of itself: the web view's profile (a cookie
and a local-storage value of the site come back in the next run, in private folders named by
the application's identifier) and the default window icon that every window carries."""

import os
import re
import stat
import subprocess
import struct
import urllib.parse

import harness
import road_support as road
from harness import wait_until
from site_server import PRIMARY, Response

IDENTIFIER = "vn.tolvaren.desktop"
ICO = os.path.join(os.path.dirname(harness.HERE), "..", "config", "icons", "icon.ico")

# A page that reports the cookie and the stored value it finds, then stores its own value.
PROFILE_PAGE = """<!doctype html><html><head><meta charset='utf-8'><title>ho so</title>
<script src='/pages/report.js'></script></head><body><script>
var found = localStorage.getItem('ghi-nho');
localStorage.setItem('ghi-nho', 'gia-tri-' + location.search.slice(1));
tolvarenTest.report('profile', {cookie: document.cookie, stored: found});
</script></body></html>"""


class WebProfileTest(harness.E2ETestCase):
    def run_once(self, run, set_cookie):
        headers = {"Cache-Control": "no-store"}
        if set_cookie:
            headers["Set-Cookie"] = "phien=dang-nhap-1; Max-Age=86400; Path=/"
        self.site.route("/ho-so", Response(body=PROFILE_PAGE, headers=headers))
        program, window = self.land_on(f"/ho-so?{run}")
        report = self.site.wait_report(
            "profile", match=lambda r: r["href"] == f"{PRIMARY}/ho-so?{run}")
        # Closed as a user closes it; the program ends on its own.
        road.close_window(self.desktop, window)
        self.assertEqual(program.wait(), 0, program.stderr())
        return report

    def test_cookie_and_local_storage_survive_a_restart(self):
        first = self.run_once(1, set_cookie=True)
        self.assertIsNone(first["stored"])
        second = self.run_once(2, set_cookie=False)
        self.assertIn("phien=dang-nhap-1", second["cookie"])
        self.assertEqual(second["stored"], "gia-tri-1")
        # The cookie went to the site with the next request as well.
        request = self.site.requests(path="/ho-so")[-1]
        self.assertIn("phien=dang-nhap-1", request.headers.get("cookie", ""))

    def test_profile_folders_are_private_and_named_by_the_identifier(self):
        self.run_once(1, set_cookie=True)
        data = os.path.join(self.desktop.xdg["XDG_DATA_HOME"], IDENTIFIER)
        cache = os.path.join(self.desktop.xdg["XDG_CACHE_HOME"], IDENTIFIER)
        for folder in (data, cache):
            with self.subTest(folder=folder):
                info = os.lstat(folder)
                self.assertTrue(stat.S_ISDIR(info.st_mode))
                self.assertEqual(stat.S_IMODE(info.st_mode), 0o700)
        self.assertTrue(os.path.isfile(os.path.join(data, "cookies.sqlite")))
        # Nothing under the program file's name.
        program_name = os.path.basename(harness.program_path())
        for base in (self.desktop.xdg["XDG_DATA_HOME"], self.desktop.xdg["XDG_CACHE_HOME"]):
            self.assertNotIn(program_name, os.listdir(base))

    def test_existing_folder_open_to_others_is_made_private(self):
        data = os.path.join(self.desktop.xdg["XDG_DATA_HOME"], IDENTIFIER)
        os.makedirs(data)
        os.chmod(data, 0o755)
        self.run_once(1, set_cookie=True)
        self.assertEqual(stat.S_IMODE(os.lstat(data).st_mode), 0o700)


def net_wm_icons(desktop, window):
    """Every image of the window's _NET_WM_ICON: {(width, height): [ARGB cardinals]}."""
    # xprop reads a property only up to a length, shorter than every size together.
    out = desktop._run(["xprop", "-notype", "-len", "4000000", "-id", str(window), "-f",
                        "_NET_WM_ICON", "32c", "_NET_WM_ICON"], check=False)
    if "=" not in out:
        return None
    values = [int(v) for v in re.findall(r"\d+", out.split("=", 1)[1])]
    images = {}
    at = 0
    while at + 2 <= len(values):
        width, height = values[at], values[at + 1]
        images[(width, height)] = values[at + 2:at + 2 + width * height]
        at += 2 + width * height
    return images


def icon_sizes():
    """The sizes of the images in the icon file the program is built with."""
    with open(ICO, "rb") as f:
        ico = f.read()
    _, _, count = struct.unpack_from("<HHH", ico, 0)
    return {(w or 256, h or 256)
            for w, h in (struct.unpack_from("<BB", ico, 6 + 16 * i) for i in range(count))}


def expected_icon_pixels(width, height):
    """The program's own icon at that size, as ARGB cardinals: the matching image of the icon
    file the program is built with, decoded by ImageMagick."""
    with open(ICO, "rb") as f:
        ico = f.read()
    _, _, count = struct.unpack_from("<HHH", ico, 0)
    for i in range(count):
        w, h, _, _, _, _, size, offset = struct.unpack_from("<BBBBHHII", ico, 6 + 16 * i)
        if (w or 256, h or 256) == (width, height):
            image = ico[offset:offset + size]
            break
    else:
        raise AssertionError(f"the icon file has no {width} x {height} image")
    rgba = subprocess.run(["convert", "-", "-depth", "8", "rgba:-"], input=image, check=True,
                          capture_output=True).stdout
    return [(rgba[i + 3] << 24) | (rgba[i] << 16) | (rgba[i + 1] << 8) | rgba[i + 2]
            for i in range(0, len(rgba), 4)]


class WindowIconTest(harness.E2ETestCase):
    def test_every_window_carries_the_program_icon_at_every_size(self):
        page = "/pages/open.html?" + urllib.parse.urlencode({"url": PRIMARY + "/workspace"})
        _, main = self.land_on(page)
        self.desktop.click_centre(main)
        second = self.desktop.wait_window("tolvaren-1")
        sizes = icon_sizes()
        self.assertEqual(sizes, {(n, n) for n in (16, 24, 32, 48, 64, 256)})
        expected = {size: expected_icon_pixels(*size) for size in sizes}
        for label, window in (("main", main), ("tolvaren-1", second)):
            with self.subTest(window=label):
                def every_size():
                    images = net_wm_icons(self.desktop, window)
                    return images if images and set(images) == sizes else None

                # The sizes beyond the first may come a moment after the window.
                images = wait_until(every_size,
                                    message=f"every size in the _NET_WM_ICON of {label}")
                for size in sorted(sizes):
                    wrong = sum(a != b for a, b in zip(images[size], expected[size]))
                    self.assertEqual((len(images[size]), wrong), (len(expected[size]), 0),
                                     f"pixels of the {size} image: (count, how many differ)")


if __name__ == "__main__":
    harness.main()
