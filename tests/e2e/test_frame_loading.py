"""While a slow wallet service keeps the first page waiting, the window shows its own quiet
indicator (the product name and a spinner on the window's background colour) instead of a
blank white view; it is gone once the page draws. The window's pixels (as the X server has
them) before and after, and its accessibility tree for what the indicator holds, in the
program started directly."""

import frame_support
import harness

PAGE_RGB = (0x22, 0xAA, 0x66)
PAGE = "<!doctype html><title>wallet</title><body style='margin:0;background:#22aa66'>"
WINDOW_BACKGROUND = (0xF6, 0xF5, 0xF4)  # the default theme's window background, not the view's white


class FrameLoadingTest(harness.E2ETestCase):
    def band(self):
        """The middle fifth of the window, full width: where the product name stands."""
        g = self.x.geometry(self.window)
        top, height = g["height"] * 2 // 5, g["height"] // 5
        pixels = frame_support.window_pixels(self.x, self.window, 0, top, g["width"], height)
        return pixels, harness.Image(g["width"], height, bytes(c for p in pixels for c in p))

    def indicator(self, timeout=60):
        """The indicator's name label and spinner in the program's accessibility tree, with the
        window (which must be there: an empty tree says nothing)."""
        nodes = self.a11y.tree(self.app.pid, own=True, timeout=timeout)
        window = next((n for n in nodes if n["role"] == "frame" and n["name"] == harness.WINDOW_TITLE), None)
        if window is None:
            raise AssertionError("the window is not in the accessibility tree: %r" % nodes)
        parts = [n for n in nodes if (n["role"], n["name"]) == ("label", harness.WINDOW_TITLE)
                 or n["role"] == "animation"]
        return window, parts

    def test_the_indicator_shows_while_the_first_page_waits_and_goes_when_it_draws(self):
        wallet = self.wallet_server()
        wallet.set_root(harness.html(PAGE))
        wallet.hold_root()
        self.a11y = self.accessibility()
        self.app = frame_support.launch_trusting_wallet(self, wallet, env=self.a11y.env())
        self.window = frame_support.wait_for_window(self.x, self.app)
        wallet.wait_for_request("/")  # the service has the request and keeps it waiting

        # Before the first paint: the window's background, the product name and a spinner on it.
        harness.wait_until(lambda: frame_support.share_of(self.band()[0], WINDOW_BACKGROUND, 2) > 0.9,
                           timeout=30, message="the indicator's background")
        pixels, image = self.band()
        self.assertEqual(frame_support.share_of(pixels, (255, 255, 255), 2), 0, "white shows through")
        # Read once: the indicator holds both from the start, and while its spinner turns, an
        # accessibility reader's calls can keep the program's main loop waiting (about half a
        # second per turn, from the fourth reading or so), so polling here would be slow.
        window, parts = self.indicator(timeout=150)
        self.assertEqual(len(parts), 2, "the indicator's name and spinner: %r" % parts)
        for part in parts:
            # Laid out inside the window, in its middle: what a person sees.
            self.assertGreater(part["width"], 0, part)
            self.assertGreater(part["height"], 0, part)
            self.assertLess(abs(part["x"] + part["width"] / 2 - (window["x"] + window["width"] / 2)), 2, part)
            self.assertTrue(window["y"] < part["y"] and part["y"] + part["height"] < window["y"] + window["height"], part)
        name, spinner = sorted(parts, key=lambda n: n["y"])
        self.assertEqual((name["role"], spinner["role"]), ("label", "animation"), "the name above the spinner")
        # The name is drawn where the label lies: glyphs on the background, no white.
        g = self.x.geometry(self.window)

        def drawn():
            box = frame_support.window_pixels(self.x, self.window, name["x"] - g["x"], name["y"] - g["y"],
                                              name["width"], name["height"])
            return box if frame_support.share_of(box, WINDOW_BACKGROUND, 2) < 0.95 else None
        box = harness.wait_until(drawn, timeout=30, message="the name drawn on the background")
        self.assertGreater(frame_support.share_of(box, WINDOW_BACKGROUND, 2), 0.3, "the label's background")
        self.assertEqual(frame_support.share_of(box, (255, 255, 255), 2), 0, "white shows through the name")

        # The page arrives and draws: nothing of the indicator is left.
        wallet.release_root()
        harness.wait_until(lambda: frame_support.share_of(self.band()[0], PAGE_RGB) == 1, timeout=30,
                           message="the page drawn over the whole band")
        everywhere = frame_support.window_pixels(self.x, self.window, 0, 0, g["width"], g["height"])
        self.assertEqual(frame_support.share_of(everywhere, PAGE_RGB), 1)
        harness.wait_until(lambda: not self.indicator()[1], timeout=30,
                           message="the indicator to leave the accessibility tree")


if __name__ == "__main__":
    harness.main()
