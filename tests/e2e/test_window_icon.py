"""The main window carries the built-in 256 x 256 gradient icon."""

import re
import unittest

import harness


def net_wm_icons(x, window):
    """_NET_WM_ICON as [(width, height, [ARGB])]. xprop cuts long values short unless
    -len allows them, and a 256 x 256 icon is longer than its default."""
    out = x.run(["xprop", "-len", str(64 * 1024 * 1024), "-id", str(window), "-notype",
                 "-f", "_NET_WM_ICON", "32c", "_NET_WM_ICON"])
    if "=" not in out:
        return []
    values = [int(v) for v in re.findall(r"\d+", out.split("=", 1)[1])]
    icons = []
    while len(values) >= 2:
        w, h = values[0], values[1]
        icons.append((w, h, values[2:2 + w * h]))
        values = values[2 + w * h:]
    return icons


def gradient_argb(x, y):
    s = x + y
    red = (168 * s + 256) // 512
    green = (255 * 512 + 256 - 170 * s) // 512
    blue = (209 * 512 + 256 + 38 * s) // 512
    return (0xFF << 24) | (red << 16) | (green << 8) | blue


class WindowIconTest(harness.E2ETestCase):
    def test_main_window_shows_the_default_icon(self):
        app = self.launch()
        window = app.wait_for_window()
        icons = harness.wait_until(lambda: net_wm_icons(self.x, window), message="_NET_WM_ICON")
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
