"""The test case base: a fresh home, a display server, and helpers that start the program,
WebDriver sessions and loopback servers, all cleaned up after each test."""

import os
import unittest

from .accessibility import Accessibility
from .common import Program, TempHome, binary, e2e_binary, program_env, wait_until
from .servers import FakePortal, PageServer, SessionBus, WalletServer
from .wayland import Weston
from .webdriver import WebDriver
from .x11 import Xvfb


class E2ETestCase(unittest.TestCase):
    """Gives each test: self.home (TempHome), self.x (Xvfb), and helpers that start the
    program, WebKitWebDriver sessions and loopback servers, all cleaned up after the test.
    With display_server = "wayland" the test gets self.wayland (Weston) instead, and self.x
    is None."""

    display_server = "x11"

    def setUp(self):
        super().setUp()
        # GTK and WebKit take a stray one for a flatpak sandbox (and GTK then names no window's
        # process): say so rather than time out.
        if os.path.exists("/.flatpak-info"):
            raise AssertionError("/.flatpak-info exists on this machine: something left it there; "
                                 "remove it, as GTK and WebKit now act as inside a flatpak sandbox")
        self.home = TempHome()
        self.addCleanup(self.home.cleanup)
        self.x = self.wayland = None
        if self.display_server == "wayland":
            self.wayland = Weston(self.home)
            self.addCleanup(self.wayland.close)
        else:
            self.x = Xvfb()
            self.addCleanup(self.x.close)
        self._counter = 0

    # -- environment

    def base_env(self, extra=None):
        """The environment the program sees: see program_env()."""
        if self.wayland:
            return program_env(None, self.home, dict(self.wayland.env(), **(extra or {})))
        return program_env(self.x.display, self.home, extra)

    def _log_path(self, what):
        self._counter += 1
        return self.home.path("%s-%d.log" % (what, self._counter))

    # -- the program started directly

    def launch(self, binary_path=None, args=(), env=None, **kwargs):
        """Starts the program; env entries are added to base_env() (None removes one).
        Keyword arguments: stdin, stdout, closed_fds, cwd."""
        kwargs.setdefault("cwd", self.home.root)  # a relative path must not land in the tree
        prog = Program([binary_path or binary()] + list(args), self.base_env(env), self.x,
                       stderr_path=self._log_path("program"), **kwargs)
        self.addCleanup(prog.kill)
        return prog

    # -- WebDriver

    def webdriver(self, env=None):
        """WebKitWebDriver with SHELL_WEBVIEW_AUTOMATION=true in its (and so the program's)
        environment; env entries are added to base_env() (None removes one)."""
        e = {"SHELL_WEBVIEW_AUTOMATION": "true"}
        e.update(env or {})
        driver = WebDriver(self.base_env(e), log_path=self._log_path("webdriver"), cwd=self.home.root)
        self.addCleanup(driver.close)
        return driver

    def webdriver_session(self, binary_path=None, env=None, args=(), accept_insecure_certs=None,
                          page_load_strategy=None, driver=None, timeout=60):
        driver = driver or self.webdriver(env)
        session = driver.new_session(binary_path or binary(), args=args,
                                     accept_insecure_certs=accept_insecure_certs,
                                     page_load_strategy=page_load_strategy, timeout=timeout)
        self.addCleanup(session.delete)
        return session

    # -- servers

    def page_server(self, handlers=None, lifetime=240.0):
        server = PageServer(handlers, lifetime=lifetime)
        self.addCleanup(server.close)
        return server

    def wallet_server(self, handlers=None, lifetime=240.0):
        """The WalletServer stand-in (fixed port: each suite runs in a loopback network of its
        own, so no other suite meets it there)."""
        server = WalletServer(self.home.root, handlers, lifetime=lifetime)
        self.addCleanup(server.close)
        return server

    def held_wallet_session(self):
        """(wallet, session) for tests that need a stable document of the local origin: the
        stand-in holds its answer for "/", so the fallback page's forward stays pending, and
        the e2e build's session waits for no page load (see Session.stay_on_shell_document)."""
        wallet = self.wallet_server()
        wallet.hold_root()
        session = self.webdriver_session(e2e_binary(), accept_insecure_certs=True, page_load_strategy="none")
        return wallet, session

    def session_bus(self):
        bus = SessionBus(self.home.root)
        self.addCleanup(bus.close)
        return bus

    def accessibility(self, bus=None):
        """An accessibility bus (Accessibility) on `bus` or a new SessionBus; start the program
        with its env() added."""
        a11y = Accessibility(bus or self.session_bus(), self.base_env)
        self.addCleanup(a11y.close)
        return a11y

    def fake_portal(self, bus, colour_scheme):
        portal = FakePortal(bus, colour_scheme)
        self.addCleanup(portal.close)
        return portal

    def program_window(self, session, timeout=30.0):
        """The X window of the program that a WebDriver session started (under Wayland: its
        toplevel, see Weston.toplevels())."""
        if self.wayland:
            return self.wayland.wait_for_toplevel(timeout=timeout)

        def find():
            for pid in session.browser_pids():
                ids = self.x.search(pid=pid)
                if ids:
                    return ids[0]
            return None
        return wait_until(find, timeout=timeout, message="the program's window")


def main():
    unittest.main(verbosity=2)
