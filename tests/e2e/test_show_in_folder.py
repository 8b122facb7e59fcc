"""A finished download shown in its folder, as the user sees it: the file manager's window
comes up in front of the application's, and the application goes on while the file manager
takes its time to answer."""

import re

import harness
import road_support as road
from harness import link_page, wait_until
from site_server import PRIMARY

DOWNLOAD = PRIMARY + "/__download/bai-tap.pdf?size=50000"


def stacking(desktop):
    """The managed windows from the bottom of the stack to the top."""
    out = desktop._xprop_root("_NET_CLIENT_LIST_STACKING")
    return [int(w, 16) for w in re.findall(r"0x[0-9a-fA-F]+", out)]


class ShowInFolderTest(harness.E2ETestCase):
    def download(self):
        program, window = self.land_on(link_page(DOWNLOAD))
        self.desktop.click_centre(window)
        return program, window

    def test_the_file_managers_window_comes_to_the_front(self):
        fm = harness.FakeFileManager(self.desktop, window=True)
        _, main = self.download()
        (call,) = wait_until(lambda: fm.calls("ShowItems"), message="ShowItems")
        # The X11 startup-notification form: the time of the request on the server's clock.
        self.assertRegex(call["startup_id"], r"^_TIME[1-9][0-9]*$")
        shown = self.desktop.wait_window_titled("Files: " + call["uris"][0])
        wait_until(lambda: self.desktop.active_window() == shown,
                   message="the file manager's window to have the focus")
        order = stacking(self.desktop)
        self.assertGreater(order.index(shown), order.index(main), order)

    def test_the_window_goes_on_while_the_file_manager_keeps_it_waiting(self):
        fm = harness.FakeFileManager(self.desktop, hold=True)
        program, window = self.download()
        wait_until(lambda: fm.calls("ShowItems"), message="ShowItems")
        # The file manager has not answered, and will not: the window closes as the user asks
        # and the program ends, long before it would give up on the file manager and open the
        # folder itself.
        road.close_window(self.desktop, window)
        self.assertEqual(program.wait(), 0, program.stderr())
        self.assertEqual(self.desktop.handlers.opened("files"), [])
        self.assertEqual(len(fm.calls()), 1)


if __name__ == "__main__":
    harness.main()
