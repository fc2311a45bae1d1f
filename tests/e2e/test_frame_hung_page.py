"""A page stuck in a loop, in the program started directly: the window offers "The page is not
responding" with Wait and Reload (a bar over the top of the page: the window's pixels, and
the bar's text and buttons in its accessibility tree); Reload (pressed for real) brings the
page back, as often as the user asks, without counting as the crashes that stop the
reloading. (A page that comes out of its loop by itself: test_frame_hung_page_recovers.)"""

import frame_support
import harness
from hung_page import HungPageCase


class FrameHungPageTest(HungPageCase):
    def test_reload_brings_a_hung_page_back_each_time(self):
        loads = [self.wait_for_report("show")["load"]]
        self.assertNotIn(("label", "The page is not responding"), self.showing())
        # As many ends within a minute as would stop the reloading, were they counted as crashes.
        for round in range(1, 4):
            with self.subTest(round=round):
                self.hang()
                shown = self.showing()
                for part in (("label", "The page is not responding"), ("push button", "Reload"),
                             ("push button", "Wait")):
                    self.assertIn(part, shown)
                frame_support.keys(self.x, self.window, "alt+r")  # the offer's "Reload"
                loads.append(self.wait_for_report("show", round + 1)["load"])
                harness.wait_until(lambda: not self.offered(), timeout=30, message="the offer to go")
        self.assertEqual(len(set(loads)), 4, "each Reload is a new document")
        self.assertEqual(len(self.wallet.requests_for("/")), 4)


if __name__ == "__main__":
    harness.main()
