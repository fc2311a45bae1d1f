"""The text cookie file of an earlier version: read only as far as a browser ever wrote one,
only when it is the user's own regular file, and imported once, whatever the engine kept.

The program is started directly, trusting the wallet stand-in (frame_support), so its standard
error is the test's to read; what was imported is judged by what the first load of a start
sends to the stand-in."""

import os
import shutil

import frame_support
import harness

FIXTURE = os.path.join(harness.HERE, "..", "data", "cookie_text", "cookies")
LOGIN = "login=ZmFrZS1sb2dpbi10b2tlbg"
# What the import reads at most (src/desktop/cookie_text.hpp).
MAX_LINES = 3000
GIB = 1 << 30


def line(host, name, value):
    return "%s\tFALSE\t/\tFALSE\t4102444800\t%s\t%s\n" % (host, name, value)


def sent(request):
    return sorted(part for part in request.headers.get("cookie", "").split("; ") if part)


def own_lines(app):
    """The program's lines on standard error, without the engine's and GLib's warnings (the
    page process finds no accessibility bus here)."""
    return [l for l in app.stderr().splitlines() if l.strip() and not l.startswith(("** (", "("))]


def peak_mib(pid):
    with open("/proc/%d/status" % pid) as f:
        for row in f:
            if row.startswith("VmHWM:"):
                return int(row.split()[1]) // 1024
    raise AssertionError("no VmHWM for %d" % pid)


class CookieFileTest(harness.E2ETestCase):
    def setUp(self):
        super().setUp()
        self.data = self.home.data_directory()
        os.makedirs(self.data, mode=0o700)
        self.cookies = os.path.join(self.data, "cookies")
        self.marker = os.path.join(self.data, "cookies.imported")

    def start(self, wallet, env=None):
        """A start; its first load of "/" as the stand-in saw it."""
        loads = len(wallet.requests_for("/"))
        app = frame_support.launch_trusting_wallet(self, wallet, env=env)
        first = wallet.wait_for_request("/", count=loads + 1, timeout=60)
        frame_support.wait_for_window(self.x, app)
        return app, first

    def end(self, app):
        self.x.send_wm_delete(frame_support.wait_for_window(self.x, app))
        self.assertEqual(app.wait(timeout=30), 0, app.stderr())

    def assert_one_line(self, app, *words):
        lines = own_lines(app)
        self.assertEqual(len(lines), 1, lines)
        for word in words:
            self.assertIn(word, lines[0])

    def test_a_file_longer_than_a_browser_writes_is_read_only_so_far(self):
        with open(self.cookies, "w") as f:
            f.write(line("127.0.0.1", "first", "in"))
            for i in range(1, MAX_LINES - 1):
                f.write(line("h%d.example" % i, "c%d" % i, "v"))
            f.write(line("127.0.0.1", "last", "in"))
            for i in range(MAX_LINES, 100000):
                f.write(line("127.0.0.1" if i == MAX_LINES else "h%d.example" % i, "beyond%d" % i, "out"))
        wallet = self.wallet_server()
        wallet.set_root(harness.html("<title>wallet</title>"))
        app, first = self.start(wallet)
        self.assertEqual(sent(first), ["first=in", "last=in"])
        self.assert_one_line(app, self.cookies, "too long")
        self.assertTrue(os.path.exists(self.marker))

    def test_a_link_or_a_sparse_gigabyte_is_not_read_whole(self):
        wallet = self.wallet_server()
        wallet.set_root(harness.html("<title>wallet</title>"))
        big = self.home.path("big")
        with open(big, "wb") as f:
            f.truncate(GIB)
        for what, place, words in (
                # A link is never followed: the engine wrote a file of its own there.
                ("a link", lambda: os.symlink(big, self.cookies), ("not imported", "symbolic link")),
                ("the file itself", lambda: shutil.move(big, self.cookies), ("too long",))):
            with self.subTest(what):
                place()
                app, first = self.start(wallet)
                self.assertEqual(sent(first), [])
                self.assert_one_line(app, self.cookies, *words)
                # Read whole, the gigabyte would be in the program's memory.
                self.assertLess(peak_mib(app.pid), 600)
                # Looked at once: the next start says nothing of it.
                self.assertTrue(os.path.exists(self.marker))
                self.end(app)
                os.unlink(self.marker)

    def test_a_cookie_the_engine_refuses_is_left_out_and_the_import_is_done_once(self):
        shutil.copy2(FIXTURE, self.cookies)
        rotated = "login=rotated"
        wallet = self.wallet_server({
            "/rotate": lambda req: (200, {"Content-Type": "text/plain", "Set-Cookie": rotated +
                                          "; Expires=Fri, 01 Jan 2100 00:00:00 GMT; Path=/; Secure; HttpOnly"}, "ok"),
        })
        wallet.set_root(harness.html("<title>wallet</title><script>fetch('/rotate');</script>"))
        # The test build makes the engine fail the import of the cookie named here.
        app, first = self.start(wallet, env={"TALVO_E2E_REFUSED_COOKIE": "theme"})
        wallet.wait_for_request("/rotate")
        self.assertIn(LOGIN, sent(first))
        self.assert_one_line(app, "theme", "127.0.0.1")
        self.assertTrue(os.path.exists(self.marker))
        self.end(app)

        # The next start imports nothing over the login the server has set since.
        app, again = self.start(wallet)
        self.assertIn(rotated, sent(again))
        self.assertNotIn(LOGIN, sent(again))
        self.assertEqual(own_lines(app), [])


if __name__ == "__main__":
    harness.main()
