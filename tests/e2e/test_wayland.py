"""The program on a Wayland desktop: a headless weston of its own per test (pixman renderer,
private XDG_RUNTIME_DIR), no X server and no DISPLAY, so the program can only use Wayland.

Here: the program starts with only WAYLAND_DISPLAY, its window carries the header bar as the
screen really shows it (read through the compositor's screenshot interface), titled "TALVO
Wallet" by GTK's own title label in it (read from the accessibility tree), the window's application id names the desktop entry, a page loads and gets the
bridge, and the colour scheme follows the desktop portal, header bar included.

The smallest size is read where the compositor records it: the window may not be made smaller
than 360 x 600 as the user sees it, header bar included.

Placement, WM hints, the window icon property and the side buttons stay X11 tests: a Wayland
client cannot place its window or read where it is, hints and icons are X11 window properties
(a Wayland desktop takes the icon from the desktop entry the application id names), and the
side buttons are sent with xdotool through the X server."""

import os
import re
import unittest

import hard_end
import harness
import test_bridge
import test_web_view_colour_scheme

PACKAGING = os.path.join(harness.HERE, "..", "..", "packaging")

# A page background no desktop or engine page uses: where it is, the page is.
PAGE_RGB = (32, 160, 96)
PAGE = ("<!doctype html><html><head><title>wayland page</title><script>"
        "window.early = typeof window.__SHELL_INTERNALS__;</script>"
        "<style>html, body { margin: 0; height: 100%%; background: rgb(%d, %d, %d); }</style>"
        "</head><body></body></html>" % PAGE_RGB)
ENGINE_ERROR_PAGE_RGB = (255, 255, 255)


_TOPLEVEL_OF = re.compile(r"\[proto\] client (\S+) rq xdg_surface@(\d+)\.get_toplevel\(new id xdg_toplevel@(\d+)\)")
_TITLE = re.compile(r"\[proto\] client (\S+) rq xdg_toplevel@(\d+)\.set_title\(\"(.*)\"\)$")
_SIZE = re.compile(r"\[proto\] client (\S+) rq (xdg_toplevel|xdg_surface)@(\d+)\."
                   r"(set_min_size|set_max_size|set_window_geometry)\((-?\d+(?:, -?\d+)*)\)$")


def size_requests(log, client, title):
    """What the client told the compositor about the size of its toplevel titled `title`, in
    the order received: {"set_min_size": [(w, h), ...], "set_max_size": [...],
    "set_window_geometry": [(x, y, w, h), ...]}. Sizes are in the window's geometry, the
    rectangle of its surface that the client calls the window (shadows left out)."""
    surfaces, titled = {}, set()
    for line in log.splitlines():
        m = _TOPLEVEL_OF.search(line)
        if m and m.group(1) == client:
            surfaces[m.group(3)] = m.group(2)
        m = _TITLE.search(line)
        if m and m.group(1) == client and m.group(3) == title:
            titled.add(m.group(2))
    if len(titled) != 1:
        raise AssertionError("expected one toplevel titled %r, found %r" % (title, titled))
    toplevel = titled.pop()
    ids = {"xdg_toplevel": toplevel, "xdg_surface": surfaces[toplevel]}
    found = {"set_min_size": [], "set_max_size": [], "set_window_geometry": []}
    for line in log.splitlines():
        m = _SIZE.search(line)
        if m and m.group(1) == client and ids[m.group(2)] == m.group(3):
            found[m.group(4)].append(tuple(int(v) for v in m.group(5).split(", ")))
    return found


def desktop_entry_ids():
    return [name[:-len(".desktop")] for name in os.listdir(PACKAGING) if name.endswith(".desktop")]


class WaylandCase(harness.E2ETestCase):
    display_server = "wayland"

    def window_on_screen(self, page_rgb, timeout=60.0):
        """Waits until the screen shows an area of page_rgb (the page) with a header bar right
        above it; returns (screenshot, page box, header bar box)."""
        def look():
            shot = self.wayland.screenshot()
            page = shot.box_of(page_rgb, min_run=300)
            if not page or page[1] < 10:
                return None
            left, top, right, _ = page
            # The header bar: the band above the page whose colour is that just above the
            # page's left edge, up to where the desktop (or the window's shadow) begins.
            probe_x = left + 8
            bar_rgb = shot.pixel(probe_x, top - 2)
            if bar_rgb == page_rgb:
                return None
            y = top - 2
            while y > 0 and max(abs(a - b) for a, b in zip(shot.pixel(probe_x, y - 1), bar_rgb)) <= 6:
                y -= 1
            if top - y < 24:  # no bar yet, or the page without its window's frame
                return None
            return shot, page, (left, y, right, top)
        return harness.wait_until(look, timeout=timeout, interval=0.3,
                                  message="the window with its page (%r) on screen" % (page_rgb,))

    def assertTitleBar(self, a11y, pid, bar):
        """The bar the screen shows above the page is the window's header bar, whose title is
        the product name: GTK's own title label, read from the accessibility tree, lies in the
        window's top band as high as that bar (Wayland gives windows no screen position, so
        the tree's positions are the window's own)."""
        nodes = a11y.tree(pid, own=True)
        window = next((n for n in nodes if n["role"] == "frame" and n["name"] == harness.WINDOW_TITLE), None)
        self.assertIsNotNone(window, "the window in the accessibility tree: %r" % nodes)
        titles = [n for n in nodes if n["role"] == "label" and n["name"] == harness.WINDOW_TITLE
                  and n["showing"] and n["width"] > 0 and n["height"] > 0]
        self.assertEqual(len(titles), 1, "the header bar's title among %r" % nodes)
        # The window's box holds its shadow around the frame: as wide at the sides as the box is
        # wider than the bar on the screen, and no deeper above (the shadow falls downwards).
        title, shadow = titles[0], (window["width"] - (bar[2] - bar[0])) / 2
        top = title["y"] - window["y"]
        self.assertTrue(0 <= top and top + title["height"] <= shadow + bar[3] - bar[1],
                        "title %r in window %r, bar %r (%s)" % (title, window, bar, self.wayland.last_screenshot))
        self.assertLess(abs(title["x"] + title["width"] / 2 - (window["x"] + window["width"] / 2)), 2, title)


class WaylandWindowTest(WaylandCase):
    def test_starts_with_only_wayland_display_and_shows_the_header_bar(self):
        a11y = self.accessibility()
        app = self.launch(env=a11y.env())
        window = self.wayland.wait_for_toplevel(process=app)
        with open("/proc/%d/environ" % app.pid, "rb") as f:
            names = {entry.split(b"=", 1)[0] for entry in f.read().split(b"\0") if entry}
        self.assertIn(b"WAYLAND_DISPLAY", names)
        self.assertFalse(names & {b"DISPLAY", b"GDK_BACKEND"}, names)
        # Docks and task switchers find the desktop entry through the application id.
        self.assertEqual(desktop_entry_ids(), ["com.talvo.wallet"])
        self.assertEqual(window["app_id"], "com.talvo.wallet")
        # The product build cannot reach its wallet here: the engine's error page fills the
        # window, under the header bar that names it.
        shot, page, bar = self.window_on_screen(ENGINE_ERROR_PAGE_RGB)
        self.assertTitleBar(a11y, app.pid, bar)
        self.assertEqual(page[2] - page[0], 1280, "page width on screen")
        self.assertTrue(app.running())


class WaylandMinimumSizeTest(WaylandCase):
    def test_the_compositor_keeps_the_whole_window_at_least_360_by_600(self):
        app = self.launch()
        window = self.wayland.wait_for_toplevel(process=app)
        shot, page, _ = self.window_on_screen(ENGINE_ERROR_PAGE_RGB)
        # The window's top edge on screen: the light theme's header bar runs up from the page
        # to the dark line above its top, which is no part of the window.
        x, top = page[0] + 8, page[1] - 1
        while top > 0 and min(shot.pixel(x, top - 1)) >= 150:
            top -= 1
        sizes = size_requests(self.wayland.log(), window["client"], harness.WINDOW_TITLE)
        # Every minimum the compositor was ever given, so there was no moment in which the
        # user could shrink the window further.
        self.assertEqual(set(sizes["set_min_size"]), {(360, 600)}, sizes["set_min_size"])
        self.assertEqual(set(sizes["set_max_size"]), {(0, 0)}, "no maximum")
        # The minimum counts in the window's geometry; that is the window on screen, header bar
        # and page, so 600 includes the bar and the shadows around it are no part of it.
        _, _, width, height = sizes["set_window_geometry"][-1]
        self.assertEqual(width, page[2] - page[0])
        self.assertEqual(page[3] - page[1], 800, "page height on screen")
        self.assertGreater(height - 800, 24, "the geometry holds the header bar")
        self.assertAlmostEqual(height, page[3] - top, delta=1,
                               msg="geometry height against header bar and page on screen (%s)"
                               % self.wayland.last_screenshot)


class WaylandPageTest(WaylandCase):
    def test_page_loads_and_gets_the_bridge(self):
        pages = self.page_server({"/": harness.html(PAGE)})
        a11y = self.accessibility()
        session = self.webdriver_session(env=a11y.env())
        session.navigate(pages.url("/"))
        session.wait_for_script("return document.readyState === 'complete'", message="the page")
        self.assertEqual(session.execute("return window.early"), "object")
        invoke = lambda cmd: session.execute_async(test_bridge.INVOKE, cmd, None, timeout=30)
        self.assertEqual(invoke(test_bridge.ZOOM), test_bridge.not_allowed(test_bridge.ZOOM))
        # The channel-fetch command passes the table and reaches its group.
        self.assertEqual(invoke("plugin:__SHELL_CHANNEL__|fetch"), {"error": "missing channel id header"})
        self.assertEqual(invoke("version"), test_bridge.not_allowed("version"))

        shot, page, bar = self.window_on_screen(PAGE_RGB)
        self.assertTitleBar(a11y, hard_end.program_of(session), bar)


class WaylandColourSchemeTest(WaylandCase, test_web_view_colour_scheme.ColourSchemeTest):
    """The X11 colour-scheme tests again under Wayland, and the header bar on screen."""

    def setUp(self):
        super().setUp()
        self.pages.handlers["/coloured"] = harness.html(PAGE)

    def bar_brightness(self):
        shot, _, bar = self.window_on_screen(PAGE_RGB)
        return sum(shot.crop(*bar).mean()) / 3

    def test_header_bar_turns_dark_and_back_with_the_portal(self):
        portal = self.fake_portal(self.bus, 1)
        session = self.webdriver_session(env=self.bus.env())
        session.navigate(self.pages.url("/coloured"))
        session.wait_for_script(test_web_view_colour_scheme.DARK_QUERY, message="dark colour scheme")
        harness.wait_until(lambda: self.bar_brightness() < 100, timeout=30, message="a dark header bar")
        portal.set(0)
        session.wait_for_script("return !" + test_web_view_colour_scheme.DARK_QUERY[len("return "):],
                                message="light after SettingChanged")
        harness.wait_until(lambda: self.bar_brightness() > 160, timeout=30, message="a light header bar")


if __name__ == "__main__":
    unittest.main(verbosity=2)
