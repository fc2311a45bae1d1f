"""The main window carries the built-in 256 x 256 gradient icon."""

import math
import unittest
from fractions import Fraction

import harness


def gradient_argb(x, y):
    """The picture's formula, with exact fractions rather than the generator's integer form."""
    s = x + y
    half = Fraction(1, 2)
    red = math.floor(Fraction(168 * s, 512) + half)
    green = math.floor(255 - Fraction(170 * s, 512) + half)
    blue = math.floor(209 + Fraction(38 * s, 512) + half)
    return (0xFF << 24) | (red << 16) | (green << 8) | blue


class WindowIconTest(harness.E2ETestCase):
    def test_main_window_shows_the_default_icon(self):
        app = self.launch()
        window = app.wait_for_window()
        icons = harness.wait_until(lambda: self.x.net_wm_icon(window), message="_NET_WM_ICON")
        sizes = [(w, h) for w, h, _ in icons]
        self.assertIn((256, 256), sizes)
        pixels = next(p for w, h, p in icons if (w, h) == (256, 256))
        self.assertEqual(len(pixels), 256 * 256)

        def at(x, y):
            return pixels[y * 256 + x]
        self.assertEqual(at(0, 0), 0xFF00FFD1)        # (0, 255, 209)
        self.assertEqual(at(255, 0), 0xFF54AAE4)      # (84, 170, 228)
        self.assertEqual(at(128, 127), 0xFF54AAE4)
        self.assertEqual(at(255, 255), 0xFFA756F7)    # (167, 86, 247)
        wrong = [(x, y) for y in range(256) for x in range(256) if at(x, y) != gradient_argb(x, y)]
        self.assertEqual(wrong[:5], [], "%d pixels differ" % len(wrong))


if __name__ == "__main__":
    harness.main()
