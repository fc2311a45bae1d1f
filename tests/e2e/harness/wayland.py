"""A headless Wayland compositor of our own (weston) and the windows its clients open."""

import glob
import os
import re
import subprocess

from .common import WINDOW_TITLE, kill_group, wait_until
from .images import Image


class Weston:
    """A headless Wayland compositor of our own: weston with its pixman renderer and its
    socket in the test's private XDG_RUNTIME_DIR (home: a TempHome), no input devices, no
    X server. --debug lets weston-screenshooter read the screen, and the protocol log
    (the compositor's own record of every request its clients make) tells which windows
    exist and what their clients said about them."""

    SOCKET = "wayland-talvo"

    def __init__(self, home, width=1600, height=1000):
        self.home = home
        self.runtime = home.runtime
        self.socket = os.path.join(self.runtime, self.SOCKET)
        self.log_path = home.path("weston.log")
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home.home,
               "XDG_RUNTIME_DIR": self.runtime, "LANG": "C.UTF-8"}
        self.proc = subprocess.Popen(
            ["weston", "--backend=headless-backend.so", "--use-pixman", "--debug", "--no-config",
             "--socket=" + self.SOCKET, "--width=%d" % width, "--height=%d" % height,
             "--idle-time=0", "--log=" + self.log_path, "--logger-scopes=log,proto"],
            env=env, cwd=home.root, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, start_new_session=True)

        def listening():
            if self.proc.poll() is not None:
                raise RuntimeError("weston exited with %s:\n%s" % (self.proc.returncode, self.log()))
            return os.path.exists(self.socket)
        try:
            wait_until(listening, timeout=30, message="weston's socket " + self.socket)
        except BaseException:
            self.close()
            raise
        self._shots = 0

    def env(self):
        """What a client needs to reach this compositor (on top of program_env's)."""
        return {"WAYLAND_DISPLAY": self.SOCKET, "XDG_RUNTIME_DIR": self.runtime}

    def log(self):
        try:
            with open(self.log_path, encoding="utf-8", errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    _REQUEST = re.compile(r'\[proto\] client (\S+) rq xdg_toplevel@(\d+)\.(set_title|set_app_id|destroy)\((.*)\)$')

    def toplevels(self):
        """The clients' open toplevel windows, as the compositor received them, in the order
        they were made: dicts with "client" (the compositor's name for the connection),
        "title" and "app_id" (None until the client sets them)."""
        windows = {}
        for line in self.log().splitlines():
            m = self._REQUEST.search(line)
            if not m:
                continue
            key = (m.group(1), m.group(2))
            if m.group(3) == "destroy":
                windows.pop(key, None)
                continue
            entry = windows.setdefault(key, {"client": m.group(1), "title": None, "app_id": None})
            value = m.group(4)
            entry["title" if m.group(3) == "set_title" else "app_id"] = (
                value[1:-1] if value.startswith('"') and value.endswith('"') else value)
        return list(windows.values())

    def wait_for_toplevel(self, title=WINDOW_TITLE, process=None, timeout=60.0):
        """The toplevel window titled `title` (see toplevels()); `process`, a Program, must
        keep running meanwhile."""
        def find():
            if process is not None and process.proc.poll() is not None:
                raise AssertionError("program exited with %s before showing its window; stderr:\n%s"
                                     % (process.proc.returncode, process.stderr()))
            return next((w for w in self.toplevels() if w["title"] == title), None)
        return wait_until(find, timeout=timeout, message="a Wayland window titled %r" % title)

    def screenshot(self):
        """What the compositor shows right now, read through its screenshot interface."""
        self._shots += 1
        directory = self.home.path("screenshot-%d" % self._shots)
        os.mkdir(directory)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin")}
        env.update(self.env())
        r = subprocess.run(["weston-screenshooter"], cwd=directory, env=env,
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
        shots = glob.glob(os.path.join(directory, "*.png"))
        if r.returncode != 0 or len(shots) != 1:
            raise RuntimeError("weston-screenshooter failed (%d, %r): %s"
                               % (r.returncode, shots, r.stderr.decode(errors="replace")))
        self.last_screenshot = shots[0]
        return Image.from_png(shots[0])

    def close(self):
        kill_group(self.proc)
