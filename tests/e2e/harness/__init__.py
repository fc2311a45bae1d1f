"""Browser-test harness: the real talvo-wallet in an X server of its own, driven by
WebKitWebDriver, with loopback servers standing in for remote pages and the wallet service.

Python 3 standard library only. Typical use:

    import harness

    class T(harness.E2ETestCase):
        def test_title(self):
            pages = self.page_server({"/": harness.html("<title>t</title>")})
            s = self.webdriver_session()          # program started by WebKitWebDriver
            s.navigate(pages.url("/"))
            self.assertEqual(s.title(), "t")

        def test_window(self):
            app = self.launch()                   # program started directly
            win = app.wait_for_window()
            self.assertEqual(self.x.wm_name(win), "TALVO Wallet")

Every test gets a fresh HOME / XDG_* tree under a temporary directory (self.home), its own
Xvfb display (self.x) and cleans up every process it started, by process group.

A test class with display_server = "wayland" gets a headless Wayland compositor (self.wayland,
see Weston) and no X server at all: the program then sees WAYLAND_DISPLAY and no DISPLAY.

Also here: self.program_window(session) (the X window of a session's program),
self.wallet_server() (TLS stand-in for the wallet service on its fixed port; see
WalletServer), self.session_bus() and self.fake_portal(bus, value) (a private session bus
with a desktop-portal stand-in), self.x.send_wm_delete(window) (closing as a window manager
does), self.accessibility() (what the program shows, from its accessibility tree), and
tool(name) for the C helpers in tools/.

Each suite runs in a network namespace of its own with only loopback (own_network.sh, as
root), so fixed ports are the suite's own; in_own_network() puts a benchmark there too.

Environment (set by ctest): TALVO_BINARY (product build), TALVO_E2E_BINARY (built with the
loopback wallet address TALVO_E2E_WALLET_URL), TALVO_BUILD_DIR, TALVO_PACKAGING_TREE (see
packaging_tree()).

The package's parts: common (paths, waiting, processes, the program started directly, the
throwaway HOME, tools), accessibility (AT-SPI), servers (loopback pages, the wallet stand-in,
a private session bus and portal), x11 (Xvfb and xdotool), wayland (weston), webdriver, images (PNG, screenshots,
text recognition) and case (E2ETestCase). Everything is reachable as harness.NAME.
"""

from .accessibility import Accessibility
from .common import (HERE, PRODUCT_WALLET_URL, WALLET_PORT, WINDOW_TITLE, Program, TempHome,
                     binary, build_dir, children_of, deb_arch, e2e_binary, e2e_wallet_url, exe_of,
                     free_port, image_arch, in_own_network, kill_group, multiarch, packaging_tree, program_env,
                     tool, wait_until)
from .images import Image, read_png
from .servers import (FakePortal, PageServer, Request, SessionBus, WalletServer, html,
                      make_certificate)
from .wayland import Weston
from .webdriver import Session, WebDriver, WebDriverError
from .x11 import Xvfb
from .case import E2ETestCase, main
