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
does), and tool(name) for the C helpers in tools/.

Environment (set by ctest): TALVO_BINARY (product build), TALVO_E2E_BINARY (built with the
loopback wallet address TALVO_E2E_WALLET_URL), TALVO_BUILD_DIR.
"""

import errno
import glob
import http.server
import json
import os
import re
import shutil
import signal
import socket
import socketserver
import ssl
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.parse
import urllib.request
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

WINDOW_TITLE = "TALVO Wallet"
PRODUCT_WALLET_URL = "https://wallet.talvo.app/"
WALLET_PORT = 48443  # fixed: the e2e build's wallet address names it


def binary():
    """The product build."""
    return _env_path("TALVO_BINARY", "talvo-wallet")


def e2e_binary():
    """The build whose wallet address is the loopback stand-in (see WalletServer)."""
    return _env_path("TALVO_E2E_BINARY", "talvo-wallet-e2e")


def e2e_wallet_url():
    return os.environ.get("TALVO_E2E_WALLET_URL", "https://127.0.0.1:%d/" % WALLET_PORT)


def build_dir():
    return os.environ.get("TALVO_BUILD_DIR") or os.path.join(HERE, "..", "..", "build")


def _env_path(var, name):
    value = os.environ.get(var)
    if value:
        return value
    return os.path.join(build_dir(), name)


def free_port():
    """A TCP port on 127.0.0.1 that was free a moment ago."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_until(predicate, timeout=20.0, interval=0.1, message="condition"):
    """Polls predicate() until it returns a true value, which is returned."""
    deadline = time.monotonic() + timeout
    last_error = None
    while True:
        try:
            value = predicate()
            if value:
                return value
        except Exception as e:  # keep polling; report the last failure on timeout
            last_error = e
        if time.monotonic() >= deadline:
            raise TimeoutError("timed out after %.1fs waiting for %s%s" % (
                timeout, message, "" if last_error is None else " (last error: %r)" % last_error))
        time.sleep(interval)


# ---------------------------------------------------------------------------------------
# Processes


def kill_group(proc, timeout=5.0):
    """Ends a process started with its own session: SIGTERM to its group, then SIGKILL."""
    if proc is None:
        return
    try:
        pgid = os.getpgid(proc.pid)
    except ProcessLookupError:
        pgid = None
    if proc.poll() is None or pgid is not None:
        for sig in (signal.SIGTERM, signal.SIGKILL):
            try:
                if pgid is not None and pgid == proc.pid:
                    os.killpg(pgid, sig)
                else:
                    proc.send_signal(sig)
            except (ProcessLookupError, PermissionError):
                pass
            try:
                proc.wait(timeout=timeout)
                break
            except subprocess.TimeoutExpired:
                continue
        # Children of the group (web processes) may outlive the leader briefly.
        if pgid is not None and pgid == proc.pid:
            try:
                os.killpg(pgid, signal.SIGKILL)
            except (ProcessLookupError, PermissionError):
                pass
    try:
        proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        pass


def children_of(pid):
    """Process ids whose parent is pid (from /proc)."""
    result = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue
        # Field 4 (ppid) follows the parenthesised command name, which may hold spaces.
        fields = stat[stat.rfind(")") + 2:].split()
        if len(fields) > 1 and int(fields[1]) == pid:
            result.append(int(entry))
    return result


def exe_of(pid):
    try:
        return os.readlink("/proc/%d/exe" % pid)
    except OSError:
        return None


class Program:
    """The program started directly (not through WebDriver)."""

    def __init__(self, argv, env, x, stdin=None, stdout=None, closed_fds=(), cwd=None,
                 stderr_path=None):
        self.argv = argv
        self.x = x
        self.stderr_path = stderr_path
        self._stderr_file = open(stderr_path, "wb") if stderr_path else None
        closed = list(closed_fds)

        def prepare():
            for fd in closed:
                try:
                    os.close(fd)
                except OSError:
                    pass

        self.proc = subprocess.Popen(
            argv, env=env, cwd=cwd,
            stdin=subprocess.DEVNULL if stdin is None else stdin,
            stdout=subprocess.DEVNULL if stdout is None else stdout,
            stderr=self._stderr_file if self._stderr_file else subprocess.DEVNULL,
            start_new_session=True,
            preexec_fn=prepare if closed else None)
        self.pid = self.proc.pid

    def wait_for_window(self, timeout=30.0):
        """The id of the program's visible top-level window named "TALVO Wallet"."""
        def find():
            if self.proc.poll() is not None:
                raise AssertionError("program exited with %s before showing its window; stderr:\n%s"
                                     % (self.proc.returncode, self.stderr()))
            ids = self.x.search(pid=self.pid, name=WINDOW_TITLE)
            return ids[0] if ids else None
        return wait_until(find, timeout=timeout, message="the program's window")

    def wait(self, timeout=30.0):
        """Exit status (negative: killed by that signal)."""
        return self.proc.wait(timeout=timeout)

    def running(self):
        return self.proc.poll() is None

    def stderr(self):
        if not self.stderr_path:
            return ""
        if self._stderr_file:
            self._stderr_file.flush()
        with open(self.stderr_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def kill(self):
        kill_group(self.proc)
        if self._stderr_file:
            self._stderr_file.close()
            self._stderr_file = None


# ---------------------------------------------------------------------------------------
# X server and X11 facts


class Xvfb:
    """An X server of our own: -displayfd picks a free display; 1920x1080x24, no window
    manager."""

    def __init__(self, width=1920, height=1080, depth=24):
        read_fd, write_fd = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0",
             "%dx%dx%d" % (width, height, depth), "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_fd,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, start_new_session=True)
        os.close(write_fd)
        number = b""
        deadline = time.monotonic() + 30
        os.set_blocking(read_fd, False)
        try:
            while not number.endswith(b"\n"):
                if time.monotonic() > deadline or self.proc.poll() is not None:
                    raise RuntimeError("Xvfb did not start")
                try:
                    chunk = os.read(read_fd, 32)
                except BlockingIOError:
                    time.sleep(0.05)
                    continue
                if not chunk:
                    raise RuntimeError("Xvfb closed -displayfd without a display number")
                number += chunk
        finally:
            os.close(read_fd)
        self.display = ":" + number.decode().strip()

    def env(self):
        return {"DISPLAY": self.display}

    def run(self, argv, check=True, timeout=30):
        env = dict(os.environ)
        env["DISPLAY"] = self.display
        r = subprocess.run(argv, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                           timeout=timeout)
        if check and r.returncode != 0:
            raise RuntimeError("%s failed (%d): %s" % (" ".join(argv), r.returncode,
                                                      r.stderr.decode(errors="replace")))
        return r.stdout.decode("utf-8", "replace")

    # -- windows

    def search(self, pid=None, name=None, visible=True):
        """Window ids matching all the given criteria (xdotool search)."""
        argv = ["xdotool", "search"]
        if visible:
            argv.append("--onlyvisible")
        if pid is not None:
            argv += ["--pid", str(pid)]
        if name is not None:
            argv += ["--name", "^%s$" % re.escape(name)]
        if pid is not None and name is not None:
            argv.insert(2, "--all")
        if pid is None and name is None:
            argv += ["--name", "."]
        # A window destroyed while xdotool walks the tree makes it stop with an X error
        # (and print nothing); that says nothing about the windows asked for, so ask again.
        for attempt in range(10):
            env = dict(os.environ)
            env["DISPLAY"] = self.display
            r = subprocess.run(argv, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                               timeout=30)
            if b"X Error" not in r.stderr:
                break
            time.sleep(0.1)
        return [int(w) for w in r.stdout.decode().split()]

    def xprop(self, window, prop, fmt=None, length=None):
        """One property of the window as xprop prints it; length raises xprop's cut-off
        (by default it prints only the first few thousand bytes of a value)."""
        argv = ["xprop", "-id", str(window)]
        if length:
            argv += ["-len", str(length)]
        if fmt:
            argv += ["-notype", "-f", prop, fmt]
        argv.append(prop)
        return self.run(argv).strip()

    def wm_name(self, window):
        """The window's WM_NAME text, or None when not set."""
        out = self.xprop(window, "WM_NAME")
        m = re.search(r'=\s*"(.*)"\s*$', out, re.S)
        return m.group(1) if m else None

    def normal_hints(self, window):
        """WM_NORMAL_HINTS as a dict: e.g. {"minimum size": (360, 600)}."""
        out = self.xprop(window, "WM_NORMAL_HINTS")
        hints = {}
        for line in out.splitlines()[1:]:
            m = re.match(r"\s*(?:program specified |user specified )?(.+?):\s*(-?\d+) by (-?\d+)", line)
            if m:
                hints[m.group(1)] = (int(m.group(2)), int(m.group(3)))
                continue
            m = re.match(r"\s*(.+?):\s*(.+)$", line)
            if m:
                hints[m.group(1)] = m.group(2)
        return hints

    def net_wm_icon(self, window):
        """_NET_WM_ICON as a list of (width, height, [ARGB pixels]) images. A 256 x 256
        icon alone is 256 KiB, so xprop is asked for up to 64 MiB of the value."""
        out = self.xprop(window, "_NET_WM_ICON", "32c", length=64 * 1024 * 1024)
        if "=" not in out:
            return []
        values = [int(v) for v in re.findall(r"-?\d+", out.split("=", 1)[1])]
        icons = []
        i = 0
        while i + 2 <= len(values):
            w, h = values[i], values[i + 1]
            pixels = values[i + 2:i + 2 + w * h]
            icons.append((w, h, [p & 0xFFFFFFFF for p in pixels]))
            i += 2 + w * h
        return icons

    def geometry(self, window):
        """xwininfo: dict with x, y (absolute), width, height, map_state."""
        out = self.run(["xwininfo", "-id", str(window)])
        def num(label):
            m = re.search(r"%s:\s*(-?\d+)" % re.escape(label), out)
            return int(m.group(1)) if m else None
        m = re.search(r"Map State:\s*(\w+)", out)
        return {"x": num("Absolute upper-left X"), "y": num("Absolute upper-left Y"),
                "width": num("Width"), "height": num("Height"),
                "map_state": m.group(1) if m else None}

    # -- pointer

    def mouse_move(self, x, y, window=None):
        """Moves the pointer to (x, y): screen coordinates, or relative to window."""
        argv = ["xdotool", "mousemove"]
        if window is not None:
            argv += ["--window", str(window)]
        self.run(argv + ["--sync", str(x), str(y)])

    def click(self, button, window=None):
        argv = ["xdotool", "click"]
        if window is not None:
            argv += ["--window", str(window)]
        self.run(argv + [str(button)])

    def mouse_down(self, button):
        self.run(["xdotool", "mousedown", str(button)])

    def mouse_up(self, button):
        self.run(["xdotool", "mouseup", str(button)])

    def key(self, keys, window=None):
        argv = ["xdotool", "key"]
        if window is not None:
            argv += ["--window", str(window)]
        self.run(argv + list(keys if isinstance(keys, (list, tuple)) else [keys]))

    def send_wm_delete(self, window):
        """Asks the window to close as a window manager would: a WM_PROTOCOLS client
        message carrying WM_DELETE_WINDOW."""
        self.run([tool("wm_delete"), str(window)])

    def close(self):
        kill_group(self.proc)


# ---------------------------------------------------------------------------------------
# Pictures: PNG files and screenshots


def read_png(path):
    """(width, height, RGBA bytes) of an 8-bit RGB or RGBA PNG. Raises ValueError for anything
    that is not a well-formed PNG: the signature, every chunk's CRC, the header, the chunk
    order, the compressed data and every scanline's filter are checked."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("%s: no PNG signature" % path)
    pos, chunks = 8, []
    while pos < len(data):
        if pos + 12 > len(data):
            raise ValueError("%s: truncated chunk at %d" % (path, pos))
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        (crc,) = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
        if len(body) != length or zlib.crc32(kind + body) != crc:
            raise ValueError("%s: bad %r chunk at %d" % (path, kind, pos))
        chunks.append((kind, body))
        pos += 12 + length
    if not chunks or chunks[0][0] != b"IHDR" or chunks[-1][0] != b"IEND":
        raise ValueError("%s: chunks do not start with IHDR and end with IEND" % path)
    width, height, depth, colour, compression, filtering, interlace = struct.unpack(">IIBBBBB", chunks[0][1])
    if depth != 8 or colour not in (2, 6) or (compression, filtering, interlace) != (0, 0, 0):
        raise ValueError("%s: not an 8-bit RGB(A) PNG without interlace" % path)
    channels = 4 if colour == 6 else 3
    raw = zlib.decompress(b"".join(body for kind, body in chunks if kind == b"IDAT"))
    stride = width * channels
    if len(raw) != height * (stride + 1):
        raise ValueError("%s: %d bytes of image data for %dx%d" % (path, len(raw), width, height))
    out, previous = bytearray(), bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        if kind > 4:
            raise ValueError("%s: unknown filter %d in row %d" % (path, kind, y))
        for i in range(stride) if kind else ():
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + ((left + up) >> 1)) & 0xFF
            else:
                corner = previous[i - channels] if i >= channels else 0
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 0xFF
        previous = line
        if channels == 4:
            out += line
        else:
            for i in range(0, stride, 3):
                out += line[i:i + 3] + b"\xff"
    return width, height, bytes(out)


class Image:
    """An RGB picture (from a screenshot): width, height and 3 bytes a pixel, row by row."""

    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, rgb

    @classmethod
    def from_png(cls, path):
        """Decoded by netpbm's pngtopnm, which is fast enough for whole screens."""
        ppm = subprocess.run(["pngtopnm", path], check=True, capture_output=True, timeout=30).stdout
        m = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", ppm)
        if not m:
            raise ValueError("pngtopnm gave no 8-bit PPM for %s" % path)
        width, height = int(m.group(1)), int(m.group(2))
        return cls(width, height, ppm[m.end():m.end() + width * height * 3])

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.rgb[i:i + 3])

    def crop(self, left, top, right, bottom):
        rows = [self.rgb[(y * self.width + left) * 3:(y * self.width + right) * 3] for y in range(top, bottom)]
        return Image(right - left, bottom - top, b"".join(rows))

    def enlarged(self, factor):
        """Each pixel as a factor x factor block (text recognition wants large letters)."""
        rows = []
        for y in range(self.height):
            row = self.rgb[y * self.width * 3:(y + 1) * self.width * 3]
            wide = b"".join(row[i:i + 3] * factor for i in range(0, len(row), 3))
            rows.extend([wide] * factor)
        return Image(self.width * factor, self.height * factor, b"".join(rows))

    def mean(self):
        n = self.width * self.height
        return tuple(sum(self.rgb[c::3]) / n for c in range(3))

    def box_of(self, colour, min_run=100):
        """(left, top, right, bottom) of the rows and columns that hold at least min_run
        pixels of exactly this colour: a filled area of it, such as a page background."""
        target = bytes(colour)
        rows = [y for y in range(self.height)
                if self.rgb[y * self.width * 3:(y + 1) * self.width * 3].count(target) >= min_run]
        if not rows:
            return None
        top, bottom = rows[0], rows[-1] + 1
        columns = [x for x in range(self.width)
                   if sum(self.rgb[(y * self.width + x) * 3:(y * self.width + x) * 3 + 3] == target
                          for y in range(top, bottom, 4)) * 4 >= min_run]
        if not columns:
            return None
        return columns[0], top, columns[-1] + 1, bottom

    def save_ppm(self, path):
        with open(path, "wb") as f:
            f.write(b"P6\n%d %d\n255\n" % (self.width, self.height))
            f.write(self.rgb)


def read_text(image, directory):
    """The text tesseract reads in the picture, as one line."""
    fd, path = tempfile.mkstemp(prefix="ocr-", suffix=".ppm", dir=directory)
    os.close(fd)
    image.enlarged(3).save_ppm(path)
    r = subprocess.run(["tesseract", path, "-", "--psm", "7"], capture_output=True, timeout=60,
                       env=dict(os.environ, OMP_THREAD_LIMIT="1"))
    os.unlink(path)
    if r.returncode != 0:
        raise RuntimeError("tesseract failed: " + r.stderr.decode(errors="replace"))
    return " ".join(r.stdout.decode("utf-8", "replace").split())


# ---------------------------------------------------------------------------------------
# Wayland compositor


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


# ---------------------------------------------------------------------------------------
# Small C helpers (tests/e2e/tools/*.c), built with the program.


def tool(name):
    path = os.path.join(build_dir(), "tests", "e2e", "tools", name)
    if not os.access(path, os.X_OK):
        raise RuntimeError("%s is missing: build the project first (cmake --build)" % path)
    return path


# ---------------------------------------------------------------------------------------
# Per-test user files


class TempHome:
    """A throwaway HOME with the XDG base directories inside it."""

    def __init__(self):
        self._dir = tempfile.TemporaryDirectory(prefix="talvo-e2e-")
        self.root = self._dir.name
        self.home = os.path.join(self.root, "home")
        self.data = os.path.join(self.home, ".local", "share")
        self.config = os.path.join(self.home, ".config")
        self.cache = os.path.join(self.home, ".cache")
        self.runtime = os.path.join(self.root, "runtime")
        for d in (self.home, self.runtime):
            os.makedirs(d, mode=0o700)
        os.chmod(self.runtime, 0o700)

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def env(self):
        """HOME and XDG_RUNTIME_DIR only; XDG_DATA_HOME etc. fall back to HOME."""
        return {"HOME": self.home, "XDG_RUNTIME_DIR": self.runtime}

    def data_directory(self, data_home=None):
        """Where the program keeps its site data for the given XDG_DATA_HOME."""
        return os.path.join(data_home or self.data, "com.talvo.wallet")

    def cleanup(self):
        self._dir.cleanup()


# ---------------------------------------------------------------------------------------
# Session bus (private) for tests that need one


class SessionBus:
    def __init__(self, directory):
        self.socket = os.path.join(directory, "bus-%d" % free_port())
        read_fd, write_fd = os.pipe()
        self.proc = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile",
             "--address=unix:path=" + self.socket, "--print-address=%d" % write_fd],
            pass_fds=(write_fd,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, start_new_session=True)
        os.close(write_fd)
        with os.fdopen(read_fd, "rb") as f:
            line = f.readline().decode().strip()
        if not line:
            kill_group(self.proc)
            raise RuntimeError("dbus-daemon did not start")
        self.address = line

    def env(self):
        return {"DBUS_SESSION_BUS_ADDRESS": self.address}

    def close(self):
        kill_group(self.proc)


class FakePortal:
    """tools/fake_portal.c on a SessionBus: the desktop portal's Settings interface with a
    color-scheme value that set() changes (emitting SettingChanged). The portal reports each
    answer it has sent; wait_for_answer() waits for those."""

    def __init__(self, bus, colour_scheme):
        env = dict(os.environ)
        env.update(bus.env())
        self.proc = subprocess.Popen([tool("fake_portal"), str(colour_scheme)], env=env,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True, start_new_session=True)
        line = self.proc.stdout.readline().strip()
        if line != "ready":
            self.close()
            raise RuntimeError("fake portal did not start (%r)" % line)
        # Answers to the program come whenever it asks, between the lines set() waits for,
        # so one reader takes every line.
        self._lines = []
        self._cond = threading.Condition()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        try:
            for line in self.proc.stdout:
                with self._cond:
                    self._lines.append(line.strip())
                    self._cond.notify_all()
        except (OSError, ValueError):  # closed by close()
            pass
        with self._cond:
            self._lines.append(None)  # the portal is gone
            self._cond.notify_all()

    def _count(self, wanted):
        return sum(1 for l in self._lines if l is not None and wanted(l))

    def _wait_for_line(self, wanted, count=1, timeout=20.0, what="line"):
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                if self._count(wanted) >= count:
                    return
                left = deadline - time.monotonic()
                if None in self._lines or left <= 0:
                    raise RuntimeError("fake portal: no %d %s line(s) (saw %r)" % (count, what, self._lines))
                self._cond.wait(left)

    def set(self, colour_scheme):
        changed = "changed %d" % colour_scheme
        with self._cond:
            seen = self._count(lambda l: l == changed)
        self.proc.stdin.write("%d\n" % colour_scheme)
        self.proc.stdin.flush()
        self._wait_for_line(lambda l: l == changed, count=seen + 1, what=repr(changed))

    def wait_for_answer(self, count=1, timeout=20.0):
        """Waits until the portal has sent `count` answers to Read or ReadOne calls (written
        to the bus, not only queued)."""
        self._wait_for_line(lambda l: l.startswith("answered "), count=count, timeout=timeout,
                            what="answer")

    def close(self):
        try:
            self.proc.stdin.close()  # the portal ends when its input closes
        except OSError:
            pass
        kill_group(self.proc)
        # The reader holds standard output until the portal's end closes it.
        reader = getattr(self, "_reader", None)
        if reader is not None:
            reader.join(timeout=5)
        try:
            self.proc.stdout.close()
        except OSError:
            pass


# ---------------------------------------------------------------------------------------
# WebDriver


class WebDriverError(Exception):
    def __init__(self, status, error, message):
        super().__init__("%s (%s): %s" % (error, status, message))
        self.status = status
        self.error = error
        self.message = message


class WebDriver:
    """WebKitWebDriver on a free port. Its environment is what the program started for a
    session inherits."""

    def __init__(self, env, log_path=None, cwd=None):
        self._log = open(log_path, "wb") if log_path else None
        # The free port may be taken by another test before the driver binds it: then the
        # driver exits at once, and another port is tried.
        for attempt in range(3):
            self.port = free_port()
            self.base = "http://127.0.0.1:%d" % self.port
            self.proc = subprocess.Popen(
                ["WebKitWebDriver", "--port=%d" % self.port],
                env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                stdout=self._log or subprocess.DEVNULL, stderr=self._log or subprocess.DEVNULL,
                start_new_session=True)
            try:
                wait_until(self._ready_or_gone, timeout=20,
                           message="WebKitWebDriver on port %d" % self.port)
            except TimeoutError:
                kill_group(self.proc)
                raise
            if self.proc.poll() is None:
                return
            if attempt == 2:
                raise RuntimeError("WebKitWebDriver exited with %s" % self.proc.returncode)

    def _ready_or_gone(self):
        if self.proc.poll() is not None:
            return True
        self.request("GET", "/status", timeout=2)
        return True

    def request(self, method, path, body=None, timeout=60):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json; charset=utf-8"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as r:
                payload = json.loads(r.read().decode() or "{}")
                status = r.status
        except urllib.error.HTTPError as e:
            text = e.read().decode(errors="replace")
            try:
                payload = json.loads(text)
            except ValueError:
                raise WebDriverError(e.code, "http error", text)
            status = e.code
        value = payload.get("value") if isinstance(payload, dict) else None
        if status >= 400 or (isinstance(value, dict) and "error" in value and status != 200):
            v = value if isinstance(value, dict) else {}
            raise WebDriverError(status, v.get("error", "unknown"), v.get("message", ""))
        return value

    def new_session(self, binary_path, args=(), accept_insecure_certs=None,
                    page_load_strategy=None, timeout=60):
        caps = {"webkitgtk:browserOptions": {"binary": binary_path, "args": list(args)}}
        if accept_insecure_certs is not None:
            caps["acceptInsecureCerts"] = accept_insecure_certs
        if page_load_strategy is not None:
            caps["pageLoadStrategy"] = page_load_strategy
        value = self.request("POST", "/session", {"capabilities": {"alwaysMatch": caps}},
                             timeout=timeout)
        return Session(self, value["sessionId"], value.get("capabilities", {}))

    def close(self):
        kill_group(self.proc)
        if self._log:
            self._log.close()
            self._log = None


class Session:
    def __init__(self, driver, session_id, capabilities):
        self.driver = driver
        self.id = session_id
        self.capabilities = capabilities
        self.deleted = False

    def _call(self, method, path, body=None, timeout=60):
        return self.driver.request(method, "/session/%s%s" % (self.id, path), body, timeout)

    def navigate(self, url, timeout=60):
        """Navigates and waits until the new document has replaced the blank one.

        The program's own start-up load (the fallback page's forward to the wallet, which
        fails here) can end after this navigation began. The driver then now and then reports
        the navigation as failed, or the engine's error page for the start-up load takes the
        navigation's place and the driver reports that page's end as the navigation's. Either
        way the navigation is made again, once the start-up load is over."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                self._call("POST", "/url", {"url": url}, timeout=timeout)
            except WebDriverError:
                if time.monotonic() >= deadline:
                    raise
                time.sleep(0.2)
                continue
            if url.startswith("about:"):
                return
            try:
                self.wait_for_script("return location.href !== 'about:blank'",
                                     timeout=min(10.0, max(0.0, deadline - time.monotonic())),
                                     message="the document of " + url)
                return
            except TimeoutError:
                if time.monotonic() >= deadline:
                    raise TimeoutError("timed out after %.1fs waiting for the document of %s "
                                       "(the view shows %s)" % (timeout, url, self.current_url()))

    def current_url(self):
        return self._call("GET", "/url")

    def title(self):
        return self._call("GET", "/title")

    def back(self):
        self._call("POST", "/back", {})

    def execute(self, script, *args, timeout=60):
        """Execute Script: `script` is a function body; `return` gives the result."""
        return self._call("POST", "/execute/sync", {"script": script, "args": list(args)},
                          timeout=timeout)

    def execute_async(self, script, *args, timeout=60):
        """Execute Async Script: the last argument (arguments[arguments.length - 1]) is the
        callback that delivers the result."""
        return self._call("POST", "/execute/async", {"script": script, "args": list(args)},
                          timeout=timeout)

    def set_timeouts(self, script_ms=None, page_load_ms=None, implicit_ms=None):
        body = {}
        if script_ms is not None:
            body["script"] = script_ms
        if page_load_ms is not None:
            body["pageLoad"] = page_load_ms
        if implicit_ms is not None:
            body["implicit"] = implicit_ms
        self._call("POST", "/timeouts", body)

    def window_handles(self):
        return self._call("GET", "/window/handles")

    def wait_for_script(self, script, timeout=20.0, message=None):
        """Polls a script until it returns a true value, which is returned."""
        return wait_until(lambda: self.execute(script, timeout=10), timeout=timeout,
                          message=message or script)

    # Signs to wait for before checking that something did NOT happen: a later event that
    # has arrived, where an earlier one would have arrived first.

    def later_command(self, cmd="version"):
        """Sends a page command through the page bridge and returns what the page got back
        ({"ok": value} or {"error": text}). The engine hands the page's messages to the
        program in order and the program's answers reach the page in order, so once this
        answer is back, whatever the program did for an earlier message of this page has
        reached the page too."""
        return self.execute_async("""
          const [cmd, done] = arguments;
          window.__SHELL_INTERNALS__.invoke(cmd).then(
            (value) => done({ ok: value }), (error) => done({ error: String(error) }));""",
                                  cmd, timeout=30)

    def painted_frames(self, count=2):
        """Waits in the page for `count` animation frames: the layout and style read after
        this have been brought up to date with everything the engine had applied before."""
        self.execute_async("""
          let [left, done] = arguments;
          const next = () => (left-- > 0 ? requestAnimationFrame(next) : done(true));
          next();""", count, timeout=30)

    def stay_on_shell_document(self, address, condition="true"):
        """Navigates to a shell:// address and keeps the document it answers with: once it is
        there (and `condition`, a script expression, holds), window.stop() cancels the fallback
        page's forward. Needs a session made by E2ETestCase.held_wallet_session()."""
        self.navigate(address)
        self.wait_for_script("return location.protocol === 'shell:' && document.readyState !== 'loading' && (%s)"
                             % condition, message="a shell: document for " + address)
        self.execute("window.stop()")

    def browser_pids(self):
        """Processes the driver started for this session (the program)."""
        return children_of(self.driver.proc.pid)

    def delete(self):
        if not self.deleted:
            self.deleted = True
            try:
                self._call("DELETE", "", timeout=20)
            except (WebDriverError, OSError):
                pass


# ---------------------------------------------------------------------------------------
# Loopback servers


def html(body, status=200, headers=None):
    """A handler answering with an HTML page."""
    def handler(request):
        h = {"Content-Type": "text/html; charset=utf-8"}
        h.update(headers or {})
        return status, h, body
    return handler


class Request:
    def __init__(self, method, path, headers, body):
        self.method = method
        self.path = path                      # with the query
        parsed = urllib.parse.urlsplit(path)
        self.route = parsed.path              # without the query
        self.query = urllib.parse.parse_qs(parsed.query)
        self.headers = headers                # dict, lower-case names
        self.body = body

    def __repr__(self):
        return "Request(%s %s)" % (self.method, self.path)


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):  # keep test output quiet
        pass

    def _serve(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        req = Request(self.command, self.path, {k.lower(): v for k, v in self.headers.items()}, body)
        server = self.server.owner
        server._record(req)
        handler = server.handlers.get(req.route) or server.handlers.get("*")
        if handler is None:
            status, headers, payload = 404, {"Content-Type": "text/plain"}, "not found"
        else:
            status, headers, payload = handler(req)
        if isinstance(payload, str):
            payload = payload.encode("utf-8")
        self.send_response(status)
        for k, v in (headers or {}).items():
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(payload)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(payload)

    do_GET = do_POST = do_HEAD = do_PUT = do_DELETE = do_OPTIONS = _serve


class _ThreadingServer(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        # Clients (the engine) drop connections and abort TLS handshakes at will; that is
        # not a test failure, so keep it out of the output.
        exc = sys.exc_info()[1]
        if isinstance(exc, (ConnectionError, ssl.SSLError, socket.timeout, TimeoutError)):
            return
        super().handle_error(request, client_address)


class PageServer:
    """Plain HTTP on 127.0.0.1 (free port unless given). handlers: path -> function(Request)
    returning (status, headers, body); "*" matches any path. Stops by itself after
    `lifetime` seconds."""

    scheme = "http"

    def __init__(self, handlers=None, port=0, lifetime=240.0):
        self.handlers = dict(handlers or {})
        self.requests = []
        self._lock = threading.Lock()
        self._cond = threading.Condition(self._lock)
        self.httpd = self._bind(port)
        self.httpd.owner = self
        self._wrap(self.httpd)
        self.port = self.httpd.server_address[1]
        self._thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self._thread.start()
        self._timer = threading.Timer(lifetime, self.close)
        self._timer.daemon = True
        self._timer.start()

    def _wrap(self, httpd):
        pass

    @staticmethod
    def _bind(port, wait=0.0):
        """Binds 127.0.0.1:port; a fixed port still held by another test is waited for."""
        deadline = time.monotonic() + wait
        while True:
            try:
                return _ThreadingServer(("127.0.0.1", port), _Handler)
            except OSError as e:
                if e.errno != errno.EADDRINUSE or time.monotonic() >= deadline:
                    raise
                time.sleep(0.25)

    @property
    def origin(self):
        return "%s://127.0.0.1:%d" % (self.scheme, self.port)

    def url(self, path="/"):
        return self.origin + path

    def _record(self, req):
        with self._cond:
            self.requests.append(req)
            self._cond.notify_all()

    def requests_for(self, route):
        with self._lock:
            return [r for r in self.requests if r.route == route]

    def wait_for_request(self, route, timeout=20.0, count=1):
        """Waits until `count` requests for route have arrived; returns the last."""
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                hits = [r for r in self.requests if r.route == route]
                if len(hits) >= count:
                    return hits[count - 1]
                left = deadline - time.monotonic()
                if left <= 0:
                    raise TimeoutError("no request for %s at %s within %.0fs (saw %r)" % (
                        route, self.origin, timeout, self.requests))
                self._cond.wait(left)

    def close(self):
        self._timer.cancel()
        if self.httpd is not None:
            httpd, self.httpd = self.httpd, None
            httpd.shutdown()
            httpd.server_close()


def make_certificate(directory):
    """A throwaway self-signed certificate for 127.0.0.1 (openssl); returns (cert, key)."""
    cert = os.path.join(directory, "wallet-cert.pem")
    key = os.path.join(directory, "wallet-key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-sha256",
                    "-days", "1", "-subj", "/CN=127.0.0.1", "-keyout", key, "-out", cert,
                    "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"],
                   check=True, stdin=subprocess.DEVNULL, capture_output=True)
    return cert, key


class WalletServer(PageServer):
    """The wallet service's stand-in: TLS on 127.0.0.1:48443 (the e2e build's wallet
    address) with a self-signed certificate. Sessions need acceptInsecureCerts.

    hold_root() makes requests for "/" wait (up to the server's lifetime) until
    release_root(); the held requests are still logged when they arrive."""

    scheme = "https"

    def __init__(self, directory, handlers=None, lifetime=240.0):
        self._cert, self._key = make_certificate(directory)
        self._released = threading.Event()
        self._released.set()
        handlers = dict(handlers or {})
        if "/" not in handlers:
            handlers["/"] = html("<!doctype html><title>wallet</title><p>wallet stand-in</p>")
        self._root = handlers["/"]
        handlers["/"] = self._serve_root
        self._lifetime = lifetime
        super().__init__(handlers, port=WALLET_PORT, lifetime=lifetime)

    @staticmethod
    def _bind(port, wait=0.0):
        # ctest runs the tests that name this class one at a time; should two still meet,
        # the later one waits for the port instead of failing.
        return PageServer._bind(port, wait=200.0)

    def _wrap(self, httpd):
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(self._cert, self._key)
        httpd.socket = ctx.wrap_socket(httpd.socket, server_side=True)

    def _serve_root(self, req):
        self._released.wait(self._lifetime)
        return self._root(req)

    def set_root(self, handler):
        self._root = handler

    def hold_root(self):
        self._released.clear()

    def release_root(self):
        self._released.set()

    def close(self):
        self._released.set()
        super().close()


def program_env(display, home, extra=None):
    """The environment the program sees: nothing of the real user's, a private HOME and
    XDG_RUNTIME_DIR (home: a TempHome), the given X display (None: neither DISPLAY nor
    GDK_BACKEND), and no session bus (unless a test adds one); extra entries are added
    (None removes one)."""
    env = {
        "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
        "LANG": "C.UTF-8",
        "DISPLAY": display,
        "GDK_BACKEND": "x11" if display else None,
        "NO_AT_BRIDGE": "1",
        # No bus: GIO would otherwise autolaunch one that outlives the test.
        "DBUS_SESSION_BUS_ADDRESS": "unix:path=" + home.path("no-session-bus"),
        # Software rendering in Xvfb.
        "LIBGL_ALWAYS_SOFTWARE": "1",
        "WEBKIT_DISABLE_DMABUF_RENDERER": "1",
    }
    env.update(home.env())
    for k, v in (extra or {}).items():
        env[k] = v
    return {k: v for k, v in env.items() if v is not None}


# ---------------------------------------------------------------------------------------
# Test case base


class E2ETestCase(unittest.TestCase):
    """Gives each test: self.home (TempHome), self.x (Xvfb), and helpers that start the
    program, WebKitWebDriver sessions and loopback servers, all cleaned up after the test.
    With display_server = "wayland" the test gets self.wayland (Weston) instead, and self.x
    is None."""

    display_server = "x11"

    def setUp(self):
        super().setUp()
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
        """The WalletServer stand-in (fixed port). ctest serialises the test files that
        name WalletServer or wallet_server; others run in parallel."""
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


if __name__ == "__main__":
    sys.exit("harness.py is a library; run the tests/e2e/test_*.py files")
