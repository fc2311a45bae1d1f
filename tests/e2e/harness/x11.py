"""An X server of our own (Xvfb) and the X11 facts the tests read and the input they send,
through xdotool, xprop and xwininfo."""

import os
import re
import subprocess
import tempfile
import time

from .common import kill_group, tool


class Xvfb:
    """An X server of our own: -displayfd picks a free display; 1920x1080x24, no window
    manager."""

    def __init__(self, width=1920, height=1080, depth=24):
        argv = ["Xvfb", "-displayfd", None, "-screen", "0", "%dx%dx%d" % (width, height, depth),
                "-nolisten", "tcp", "-noreset"]
        # In a suite's own network and X socket folder (own_network.sh) the display numbers
        # start at 0 again, while the lock files /tmp/.X<n>-lock are the machine's: another
        # suite's lock would stop this server, which -displayfd placed by its sockets alone.
        if os.environ.get("TALVO_OWN_NETWORK") == "own":
            argv.append("-nolock")
        read_fd, write_fd = os.pipe()
        argv[2] = str(write_fd)
        errors = tempfile.TemporaryFile()
        self.proc = subprocess.Popen(
            argv, pass_fds=(write_fd,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=errors, start_new_session=True)
        os.close(write_fd)

        def failed(why):
            errors.seek(0)
            text = errors.read().decode(errors="replace").strip()
            kill_group(self.proc)
            return RuntimeError("Xvfb %s%s" % (why, ":\n" + text[-2000:] if text else ""))

        number = b""
        deadline = time.monotonic() + 30
        os.set_blocking(read_fd, False)
        try:
            while not number.endswith(b"\n"):
                if time.monotonic() > deadline or self.proc.poll() is not None:
                    raise failed("did not start")
                try:
                    chunk = os.read(read_fd, 32)
                except BlockingIOError:
                    time.sleep(0.05)
                    continue
                if not chunk:
                    raise failed("closed -displayfd without a display number")
                number += chunk
        finally:
            os.close(read_fd)
            errors.close()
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

    def pointer(self):
        """The pointer's screen coordinates."""
        out = self.run(["xdotool", "getmouselocation", "--shell"])
        values = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return int(values["X"]), int(values["Y"])

    def mouse_move(self, x, y, window=None):
        """Moves the pointer to (x, y): screen coordinates, or relative to window."""
        target = (x, y)
        if window is not None:
            g = self.geometry(window)
            target = (g["x"] + x, g["y"] + y)
        # xdotool's --sync waits until the pointer leaves where it was, 15 s at most: where it is
        # there already (a window centred on the screen, where a new server puts the pointer)
        # that would be 15 s for nothing.
        if self.pointer() == target:
            return
        self.run(["xdotool", "mousemove", "--sync", str(target[0]), str(target[1])])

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
