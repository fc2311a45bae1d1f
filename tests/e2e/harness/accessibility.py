"""What a program shows, read from its accessibility tree: an AT-SPI bus on a private session
bus, started before the program, and tools/accessible_tree.py run by the desktop's own Python
(which has the AT-SPI bindings)."""

import json
import os
import subprocess

from .common import HERE, kill_group, wait_until

SYSTEM_PYTHON = "/usr/bin/python3"
BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"


class Accessibility:
    """The accessibility bus of `bus` (a SessionBus). A program started with env() added to its
    environment joins it; tree(pid) lists that program's objects as accessible_tree.py prints
    them (dicts: depth, role, name, attributes, extents, text)."""

    def __init__(self, bus, base_env):
        self._base_env = base_env  # E2ETestCase.base_env
        self._bus = bus
        # Started and ready before the program, rather than activated by whichever of the
        # program and the reader asks first.
        env = base_env(bus.env())
        self.proc = subprocess.Popen([BUS_LAUNCHER, "--launch-immediately"], env=env,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL, start_new_session=True)

        # Asked of the bus itself, so that asking starts no second launcher on demand.
        def ready():
            r = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                                "--object-path", "/org/freedesktop/DBus", "--method",
                                "org.freedesktop.DBus.GetConnectionUnixProcessID", "org.a11y.Bus"],
                               env=env, capture_output=True, text=True, timeout=30)
            return r.returncode == 0 and ("uint32 %d," % self.proc.pid) in r.stdout
        try:
            wait_until(ready, timeout=30, message="the accessibility bus")
        except TimeoutError:
            self.close()
            raise

    def env(self):
        """Entries for the program's environment: the session bus, and GTK's bridge on."""
        return dict(self._bus.env(), NO_AT_BRIDGE=None)

    def tree(self, pid, own=False, timeout=60):
        """own: only the program's own objects, none of its pages'."""
        r = subprocess.run([SYSTEM_PYTHON, os.path.join(HERE, "tools", "accessible_tree.py")]
                           + (["--own"] if own else []) + [str(pid)],
                           env=self._base_env(self.env()), capture_output=True, text=True, timeout=timeout)
        if r.returncode != 0:
            raise AssertionError("reading the accessibility tree failed: " + r.stderr)
        return [json.loads(line) for line in r.stdout.splitlines()]

    @staticmethod
    def matches(node, role=None, name=None, text=None):
        return ((role is None or node["role"] == role) and (name is None or node["name"] == name)
                and (text is None or node.get("text") == text))

    def wait_for(self, pid, what, role=None, name=None, text=None, timeout=30):
        """The first object of the program's tree with that role, name and text."""
        def find():
            return next((n for n in self.tree(pid) if self.matches(n, role, name, text)), None)
        return wait_until(find, timeout=timeout, interval=0.5, message=what)

    def close(self):
        kill_group(self.proc)
