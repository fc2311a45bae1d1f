"""A page stuck in a loop that comes out of it by itself: the window's offer to reload it
("The page is not responding", over the top of the page) goes away, and nothing is loaded
again."""

import harness
from hung_page import HungPageCase


class FrameHungPageRecoversTest(HungPageCase):
    def test_the_offer_goes_when_the_page_recovers_by_itself(self):
        load = self.wait_for_report("show")["load"]
        self.seconds = 20  # ample beyond the engine's few seconds and the offer's grace
        self.hang()
        self.assertEqual(self.wait_for_report("out")["load"], load)
        harness.wait_until(lambda: not self.offered(), timeout=30, message="the offer to go")
        self.assertEqual(len(self.wallet.requests_for("/")), 1)


if __name__ == "__main__":
    harness.main()
