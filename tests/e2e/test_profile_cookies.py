"""Cookies survive a hard end of the whole program, and the ones an earlier version kept in
its text file come along once.

Whatever is checked, is checked by what the next start sends to the wallet stand-in, never
by reading the program's files. The WebDriver sessions only start the programs (they accept
the stand-in's certificate) and read what a page may read."""

import os
import random
import shutil
import threading

import harness
import hard_end

FIXTURE = os.path.join(harness.HERE, "..", "data", "cookie_text", "cookies")
LOGIN = "login=ZmFrZS1sb2dpbi10b2tlbg"

# Keeps 40 cookies of its own (as a wallet's page does: settings, consent, analytics), and
# asks for /rotate again and again on four paths at once: each answer sets a new session
# cookie, so the engine stores its cookies over and over.
ROTATING_PAGE = """<!doctype html><title>wallet</title><script>
for (let i = 0; i < 40; i++)
  document.cookie = 'page' + i + '=' + String(i).padStart(96, '0') + '; expires=Fri, 01 Jan 2100 00:00:00 GMT; path=/';
const rotate = async () => { for (;;) { try { await fetch('/rotate', { cache: 'no-store' }); } catch (e) {
  await new Promise((r) => setTimeout(r, 50)); } } };
for (let i = 0; i < 4; i++) rotate();
</script>"""


def cookie_names(header):
    return sorted(part.split("=", 1)[0] for part in header.split("; ") if part)


class CookieStandIn:
    """The wallet's stand-in: a login cookie on the first load, a new session cookie with
    every /rotate, and the Cookie header of every load of "/"."""

    def __init__(self, test):
        self.loads = []
        self.login = None
        self._rotations = 0
        self._lock = threading.Condition()  # reentrant: wait_for's predicates may ask again
        self.server = test.wallet_server({"/rotate": self._rotate})
        self.server.set_root(self._root)

    def _root(self, req):
        cookie = req.headers.get("cookie", "")
        headers = {"Content-Type": "text/html; charset=utf-8"}
        with self._lock:
            self.loads.append(cookie)
            if self.login is None:
                self.login = "login=%016x" % random.getrandbits(64)
                headers["Set-Cookie"] = self.login + "; Expires=Fri, 01 Jan 2100 00:00:00 GMT; Path=/; Secure; HttpOnly"
            self._lock.notify_all()
        return 200, headers, ROTATING_PAGE

    def _rotate(self, req):
        with self._lock:
            self._rotations += 1
            value = "session=%d" % self._rotations
            self._lock.notify_all()
        return 200, {"Content-Type": "text/plain",
                     "Set-Cookie": value + "; Max-Age=86400; Path=/; Secure; HttpOnly"}, "ok"

    def wait_for(self, what, predicate):
        with self._lock:
            if not self._lock.wait_for(predicate, timeout=60):
                raise AssertionError("the stand-in waited in vain for " + what)

    def load_count(self):
        with self._lock:
            return len(self.loads)

    def rotations(self):
        with self._lock:
            return self._rotations


class HardEndTest(harness.E2ETestCase):
    def start(self):
        driver = self.webdriver()
        session = self.webdriver_session(harness.e2e_binary(), accept_insecure_certs=True, driver=driver)
        return driver, session

    def test_thirty_hard_ends_while_cookies_rotate_keep_the_login(self):
        wallet = CookieStandIn(self)
        rng = random.Random(22)
        for end in range(31):
            loads = wallet.load_count()
            driver, session = self.start()
            wallet.wait_for("the start's first load", lambda: len(wallet.loads) > loads)
            first = wallet.loads[loads]
            if end > 0:
                names = cookie_names(first)
                sent = first.split("; ")
                self.assertIn(wallet.login, sent, "start %d after a hard end sent %r" % (end, names))
                self.assertEqual(len([c for c in sent if c.startswith("page")]), 40, "start %d sent %r" % (end, names))
                # The rotating cookie itself is not checked: the engine stores a changed
                # cookie as a deletion and an insertion, and an end between the two loses it
                # (README: what a hard end may still cost).
            if end == 30:
                break
            # Mid-rotation: a few answers, then the end at an arbitrary point of the next.
            target = wallet.rotations() + rng.randint(1, 12)
            wallet.wait_for("rotations", lambda: wallet.rotations() >= target)
            hard_end.end_whole_program(hard_end.program_of(session))
            driver.close()


class TextCookieImportTest(harness.E2ETestCase):
    def test_the_text_file_of_an_earlier_version_is_imported_once(self):
        data = self.home.data_directory()
        os.makedirs(data, mode=0o700)
        text_file = os.path.join(data, "cookies")
        shutil.copy2(FIXTURE, text_file)
        before = os.stat(text_file)
        with open(text_file, "rb") as f:
            text = f.read()

        wallet = self.wallet_server({
            "/account/transfer": harness.html("<title>transfer</title>"),
            "/rotate": lambda req: (200, {"Content-Type": "text/plain", "Set-Cookie": "login=rotated; Expires=Fri, 01 Jan 2100 00:00:00 GMT; Path=/; Secure; HttpOnly; SameSite=Strict"}, "ok"),
            "/probe": harness.html("<title>probe</title>"),
            "/reference": lambda req: (200, {"Content-Type": "text/html", "Set-Cookie": "reference=1; Expires=Fri, 01 Jan 2100 00:00:00 GMT; Path=/reference"}, "<title>reference</title>"),
        })
        wallet.set_root(harness.html("<title>wallet</title>"))
        session = self.webdriver_session(harness.e2e_binary(), accept_insecure_certs=True)

        # The very first load already carries the imported cookies of its host and path.
        first = wallet.wait_for_request("/")
        self.assertEqual(cookie_names(first.headers.get("cookie", "")), ["draft", "login", "theme", "tracker"])
        self.assertIn(LOGIN, first.headers["cookie"].split("; "))
        # Every flag came along: HttpOnly hides the login from the page, SameSite, Secure and
        # the expiry are as they were. The expiry is compared with that of a cookie the server
        # sets with the same date, as the driver reports it.
        session.navigate(wallet.url("/reference"))
        expiry = session._call("GET", "/cookie/reference")["expiry"]
        session.navigate(wallet.url("/"))
        self.assertEqual(session.execute("return document.cookie"), "draft=a%20b; theme=dark; tracker=t1")
        kept = {c["name"]: (c["value"], c["secure"], c["httpOnly"], c["sameSite"], c.get("expiry"))
                for c in session._call("GET", "/cookie")}
        self.assertEqual(kept, {
            "draft": ("a%20b", False, False, "None", expiry),
            "login": ("ZmFrZS1sb2dpbi10b2tlbg", True, True, "Strict", expiry),
            "theme": ("dark", False, False, "Lax", expiry),
            "tracker": ("t1", True, False, "None", expiry),
        })
        session.navigate(wallet.url("/account/transfer"))
        self.assertIn("step=2", wallet.requests_for("/account/transfer")[-1].headers["cookie"].split("; "))
        # The domain cookie reaches subdomains; the host-only one its own host alone.
        for host, expected in (("app.wallet.localhost", ["hostonly", "wide"]), ("sub.app.wallet.localhost", ["wide"])):
            session.navigate("https://%s:%d/probe" % (host, harness.WALLET_PORT))
            self.assertEqual(cookie_names(wallet.requests_for("/probe")[-1].headers.get("cookie", "")), expected, host)

        # Once: a login the server changes afterwards is the one the next start sends.
        session.navigate(wallet.url("/rotate"))
        session.delete()
        loads = len(wallet.requests_for("/"))
        self.webdriver_session(harness.e2e_binary(), accept_insecure_certs=True)
        again = wallet.wait_for_request("/", count=loads + 1)
        self.assertIn("login=rotated", again.headers["cookie"].split("; "))
        self.assertIn("theme=dark", again.headers["cookie"].split("; "))

        # The text file is as it was.
        after = os.stat(text_file)
        with open(text_file, "rb") as f:
            self.assertEqual(f.read(), text)
        self.assertEqual((after.st_mtime_ns, after.st_size), (before.st_mtime_ns, before.st_size))


if __name__ == "__main__":
    harness.main()
