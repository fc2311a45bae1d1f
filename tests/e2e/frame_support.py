"""Helpers of the frame tests: the real program started directly (no WebDriver, no
automation) on the wallet stand-in, which it trusts because its private mount namespace
shows the stand-in's certificate as the system's only authority; xdotool input; the
window's pixels."""

import os
import threading
import time

import harness

SYSTEM_CA_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"
# The question before a link leaves the program: its title, and how long after it has the
# focus its buttons answer (one second, and room for a loaded machine).
LINK_QUESTION = "Open Link"
LINK_QUESTION_ARMS = 1.0
LINK_QUESTION_ARMED = 2.0


def launch_trusting_wallet(test, wallet, env=None):
    """Starts talvo-wallet-e2e so that it trusts `wallet` (a harness.WalletServer); returns
    the harness.Program. The bundle is replaced only inside the program's own mount
    namespace (private propagation), never on the machine."""
    script = 'mount --bind "$1" %s && exec "$2"' % SYSTEM_CA_BUNDLE
    return test.launch("unshare", args=["--mount", "--propagation", "private", "sh", "-c", script, "sh",
                                        wallet._cert, harness.e2e_binary()], env=env)


def wait_for_window(x, app, name=harness.WINDOW_TITLE, timeout=30.0):
    """The program's visible window of that name. Found by name alone: the test's X server is
    its own, and GTK leaves out the window's process id where it believes itself sandboxed."""
    def find():
        if not app.running():
            raise AssertionError("program exited with %s; stderr:\n%s" % (app.proc.returncode, app.stderr()))
        ids = x.search(name=name)
        return ids[0] if ids else None
    return harness.wait_until(find, timeout=timeout, message="the window %r" % name)


def window_pixels(x, window, left, top, width, height):
    """The window's colours in a rectangle, row by row, as (r, g, b)."""
    out = x.run([harness.tool("window_pixels"), str(window), str(left), str(top), str(width), str(height)])
    return [tuple(int(w[i:i + 2], 16) for i in (0, 2, 4)) for w in out.split()]


def share_of(pixels, colour, tolerance=8):
    """The share of pixels within `tolerance` of colour."""
    near = sum(all(abs(a - b) <= tolerance for a, b in zip(p, colour)) for p in pixels)
    return near / max(1, len(pixels))


def keys(x, window, *names):
    """Real key presses into the window (focused first), modifiers of the test's own cleared."""
    x.run(["xdotool", "windowfocus", "--sync", str(window)])
    x.run(["xdotool", "key", "--clearmodifiers"] + list(names))


class Reports:
    """What the pages told the stand-in, in order of arrival."""

    def __init__(self):
        self.items = []
        self._cond = threading.Condition()

    def handler(self, req):
        with self._cond:
            self.items.append({k: v[0] for k, v in req.query.items()})
            self._cond.notify_all()
        return 200, {"Content-Type": "text/plain"}, "ok"

    def wait_for(self, predicate, what, after=0):
        """The first report after the first `after` that satisfies predicate."""
        def find():
            with self._cond:
                return next((r for r in self.items[after:] if predicate(r)), None)
        return harness.wait_until(find, timeout=30, message=what)

    def count(self):
        with self._cond:
            return len(self.items)


def answer_link_question(x, app, keys, early=False):
    """Focuses the program's link question and, once its buttons answer (unless `early`),
    presses `keys`; returns the question's window."""
    dialog = wait_for_window(x, app, LINK_QUESTION)
    x.run(["xdotool", "windowfocus", "--sync", str(dialog)])
    if not early:
        time.sleep(LINK_QUESTION_ARMED)
    if keys:
        x.run(["xdotool", "key", "--clearmodifiers"] + list(keys))
    return dialog


def wait_for_no_link_question(x, timeout=30):
    harness.wait_until(lambda: not x.search(name=LINK_QUESTION), timeout=timeout,
                       message="the link question to close")


class OpenUriPortal:
    """tools/fake_portal on a private session bus, as the desktop's OpenURI portal: opened()
    lists the addresses the program handed it, in order."""

    def __init__(self, test, bus):
        import subprocess
        import threading
        env = dict(os.environ)
        env.update(bus.env())
        self.proc = subprocess.Popen([harness.tool("fake_portal"), "0"], env=env, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                     start_new_session=True)
        test.addCleanup(self.close)
        if self.proc.stdout.readline().strip() != "ready":
            raise RuntimeError("fake portal did not start")
        self._opened = []
        self._lock = threading.Lock()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for line in self.proc.stdout:
            if line.startswith("opened "):
                with self._lock:
                    self._opened.append(line[len("opened "):].rstrip("\n"))

    def opened(self):
        with self._lock:
            return list(self._opened)

    def close(self):
        try:
            self.proc.stdin.close()
        except OSError:
            pass
        harness.kill_group(self.proc)
        self._reader.join(timeout=5) if hasattr(self, "_reader") else None
