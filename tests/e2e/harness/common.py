"""What every part of the harness shares: where the builds are, waiting for a condition,
processes started in a session of their own, the program started directly, a throwaway
HOME, the environment the program sees, and the C helpers in tools/."""

import os
import signal
import socket
import subprocess
import sys
import tempfile
import time


# The folder of the browser tests (this package sits in it).
HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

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


def multiarch():
    """The build's Debian library folder (x86_64-linux-gnu, aarch64-linux-gnu)."""
    return os.environ.get("TALVO_MULTIARCH") or _dpkg_architecture("DEB_HOST_MULTIARCH")


def deb_arch():
    """The build's Debian architecture (amd64, arm64): the package's."""
    return os.environ.get("TALVO_DEB_ARCH") or _dpkg_architecture("DEB_HOST_ARCH")


def image_arch():
    """The machine name in the image's file name (x86_64, aarch64)."""
    return multiarch().split("-", 1)[0]


def _dpkg_architecture(variable):
    # Run by hand, outside ctest: this machine's own.
    return subprocess.run(["dpkg-architecture", "-q" + variable], capture_output=True, text=True,
                          check=True).stdout.strip()


def packaging_tree():
    """The build tree that holds the packaging targets (the image root, the package), built by
    the e2e.packaging_tree test; a test file that names this function runs after it."""
    return os.environ.get("TALVO_PACKAGING_TREE") or os.path.join(build_dir(), "packaging-tree")


def in_own_network():
    """Runs this Python program again through own_network.sh (a loopback network and an X socket
    folder of its own, as every browser suite has) unless it already runs under it. For the
    benchmarks, which stand in for the wallet on its fixed port too."""
    if os.environ.get("TALVO_OWN_NETWORK"):
        return
    sys.stdout.flush()
    sys.stderr.flush()
    os.execvp("sh", ["sh", os.path.join(HERE, "own_network.sh"), sys.executable] + sys.argv)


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


# Small helpers (tests/e2e/tools/), built with the program.


def tool(name):
    path = os.path.join(build_dir(), "tests", "e2e", "tools", name)
    if not os.access(path, os.X_OK):
        raise RuntimeError("%s is missing: build the project first (cmake --build)" % path)
    return path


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
