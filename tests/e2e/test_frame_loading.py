"""While a slow wallet service keeps the first page waiting, the window shows its own quiet
indicator (the product name and a spinner on the window's background colour) instead of a
blank white view; it is gone once the page draws. Screenshots of the window (its pixels, as
the X server has them) before and after, in the program started directly."""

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

    @staticmethod
    def first_line(pixels, image):
        """The topmost run of rows that hold anything but the background (the name, above the
        spinner), with a margin."""
        rows = [y for y in range(image.height)
                if frame_support.share_of(pixels[y * image.width:(y + 1) * image.width], WINDOW_BACKGROUND, 2) < 1]
        if not rows:
            return image
        end = rows[0]
        while end + 1 in rows:
            end += 1
        return image.crop(0, max(0, rows[0] - 8), image.width, min(image.height, end + 9))

    def test_the_indicator_shows_while_the_first_page_waits_and_goes_when_it_draws(self):
        wallet = self.wallet_server()
        wallet.set_root(harness.html(PAGE))
        wallet.hold_root()
        app = frame_support.launch_trusting_wallet(self, wallet)
        self.window = frame_support.wait_for_window(self.x, app)
        wallet.wait_for_request("/")  # the service has the request and keeps it waiting

        # Before the first paint: the window's background with the product name on it.
        harness.wait_until(lambda: frame_support.share_of(self.band()[0], WINDOW_BACKGROUND, 2) > 0.9,
                           timeout=30, message="the indicator's background")
        pixels, image = self.band()
        self.assertEqual(frame_support.share_of(pixels, (255, 255, 255), 2), 0, "white shows through")
        self.assertIn("TALVO Wallet", harness.read_text(self.first_line(pixels, image), self.home.root))

        # The page arrives and draws: nothing of the indicator is left.
        wallet.release_root()
        harness.wait_until(lambda: frame_support.share_of(self.band()[0], PAGE_RGB) == 1, timeout=30,
                           message="the page drawn over the whole band")
        g = self.x.geometry(self.window)
        everywhere = frame_support.window_pixels(self.x, self.window, 0, 0, g["width"], g["height"])
        self.assertEqual(frame_support.share_of(everywhere, PAGE_RGB), 1)


if __name__ == "__main__":
    harness.main()
