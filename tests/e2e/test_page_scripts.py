"""The platform's own page scripts turn new-tab link clicks, alert and confirm into page
commands that no page is granted, so that they have no effect: nothing opens, no dialog
shows."""

import time
import urllib.parse

import harness
from harness import link_page
from site_server import PRIMARY

# How long the test waits, after the page has told that it is still shown, for anything that
# should not happen (a window, a browser).
QUIET = 2.0


class PageScriptsTest(harness.E2ETestCase):
    def test_new_tab_clicks_on_links_open_nothing(self):
        # (case, link address, link target, modifier keys held)
        cases = [
            ("target _blank, https", "https://www.example.com/bai-hoc", "_blank", ()),
            ("Ctrl, https", "https://www.example.com/bai-hoc", None, ("ctrl",)),
            ("Shift, https", "https://www.example.com/bai-hoc", None, ("shift",)),
            ("Ctrl, the service", PRIMARY + "/bai-hoc/1", None, ("ctrl",)),
            ("target _blank, the service", PRIMARY + "/bai-hoc/2", "_blank", ()),
        ]
        for name, href, target, modifiers in cases:
            with self.subTest(name):
                program, window = self.land_on(link_page(href, target))
                clicked = time.time()
                self.desktop.click_centre(window, modifiers=modifiers)
                # The page is still the one shown, and nothing opened anywhere.
                self.site.wait_report("still-here", since=clicked)
                time.sleep(QUIET)
                self.assertEqual(sorted(self.desktop.windows()), ["main"])
                self.assertEqual(self.desktop.handlers.opened(), [])
                target_path = urllib.parse.urlsplit(href).path
                self.assertEqual(self.site.requests(path=target_path), [])
                self.stop_program(program)

    def test_alert_shows_nothing_and_confirm_rejects(self):
        _, window = self.land_on("/pages/road-dialogs.html")
        # A dialog of the web view's own would hold the page's script until it is answered.
        result = self.site.wait_report("dialogs")
        self.assertEqual(result["alertReturned"], "undefined")
        self.assertEqual(result["confirmType"], "promise")
        self.assertEqual(result["confirmSettled"], "rejected", result)
        self.assertIn("plugin:dialog|confirm", result["confirmError"])
        self.assertEqual(len(self.desktop.client_windows()), 1)


if __name__ == "__main__":
    harness.main()
