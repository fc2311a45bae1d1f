"""What the download tests share: a loopback server of pages that download, the test case
that drives the program's dialogs and reads its notices, and small file systems (a
read-only one, a nearly full one) in a mount namespace of the test's own."""

import ctypes
import http.server
import os
import socketserver
import tempfile
import threading
import urllib.parse

import harness

BODY = bytes(range(256)) * 64  # 16 KiB a download completes with

# A link over the whole page: a click anywhere is the user's click on it.
PAGE = ("<!doctype html><title>downloads</title>"
        "<a id=go style='position:fixed;inset:0;display:block;background:#fff'></a>")
# Downloads as soon as it has loaded: no click, no prompt of its own.
FRAME = """<!doctype html><title>frame</title><script>
  addEventListener('load', () => { const a = document.createElement('a'); a.href = %r;
    document.body.appendChild(a); a.click(); });
</script>"""
# Downloads every 300 ms, never with a gesture.
LOOP = """<!doctype html><title>loop</title><script>
  let n = 0;
  setInterval(() => { const a = document.createElement('a'); a.href = %r + '&n=' + (n++); a.click(); }, 300);
</script>"""


class DownloadServer:
    """Loopback HTTP. "/" the page; "/frame" and "/loop" pages that download by themselves
    (meant to be loaded from the other host name, so they are third-party frames); "/file"
    an attachment (?name= names it, ?size= makes it that long, else BODY); "/broken" one
    whose connection drops a tenth of the way into the announced body; "/drop" one that
    does so once `release` is set; "/slow" one that
    sends a part (and sets `slow_started`), then the rest once `release` is set. Stops by
    itself."""

    def __init__(self, lifetime=240.0):
        owner = self
        self.release = threading.Event()
        self.broken_sent = threading.Event()
        self.slow_started = threading.Event()
        self.dropped = threading.Event()
        self._files = 0
        self._lock = threading.Lock()

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, fmt, *args):
                pass

            def do_GET(self):
                url = urllib.parse.urlsplit(self.path)
                query = urllib.parse.parse_qs(url.query)
                name = query.get("name", ["report.txt"])[0]
                file_url = "/file?name=" + urllib.parse.quote(name)
                if url.path == "/":
                    self.answer(200, {"Content-Type": "text/html; charset=utf-8"}, PAGE.encode())
                elif url.path in ("/frame", "/loop"):
                    page = (FRAME if url.path == "/frame" else LOOP) % file_url
                    self.answer(200, {"Content-Type": "text/html; charset=utf-8"}, page.encode())
                elif url.path == "/file":
                    with owner._lock:
                        owner._files += 1
                    size = int(query.get("size", ["0"])[0])
                    self.answer(200, self.attachment(name), bytes(size) if size else BODY)
                elif url.path in ("/broken", "/drop", "/slow"):
                    self.send_response(200)
                    for k, v in self.attachment(name).items():
                        self.send_header(k, v)
                    self.send_header("Content-Length", str(10 * len(BODY)))
                    self.end_headers()
                    self.wfile.write(BODY)
                    self.wfile.flush()
                    if url.path == "/broken":
                        owner.broken_sent.set()
                    elif url.path == "/slow":
                        owner.slow_started.set()
                    if url.path != "/broken":
                        owner.release.wait(lifetime)
                    if url.path == "/slow":
                        self.wfile.write(BODY * 9)
                    self.close_connection = True
                    if url.path == "/drop":
                        self.wfile.flush()
                        self.connection.shutdown(2)
                        owner.dropped.set()
                else:
                    self.answer(404, {"Content-Type": "text/plain"}, b"not found")

            @staticmethod
            def attachment(name):
                return {"Content-Type": "application/octet-stream",
                        "Content-Disposition": "attachment; filename*=UTF-8''" + urllib.parse.quote(name)}

            def answer(self, status, headers, body):
                self.send_response(status)
                for k, v in headers.items():
                    self.send_header(k, v)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(body)

        class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
            daemon_threads = True

            def handle_error(self, request, client_address):
                pass  # the engine drops connections at will

        self.httpd = Server(("127.0.0.1", 0), Handler)
        self.port = self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()
        self._timer = threading.Timer(lifetime, self.close)
        self._timer.daemon = True
        self._timer.start()

    def url(self, path, host="127.0.0.1"):
        return "http://%s:%d%s" % (host, self.port, path)

    def file_requests(self):
        with self._lock:
            return self._files

    def close(self):
        self._timer.cancel()
        self.release.set()
        if self.httpd is not None:
            httpd, self.httpd = self.httpd, None
            httpd.shutdown()
            httpd.server_close()


# -- small file systems: the test process enters a mount namespace of its own when this
# module is imported (before any thread starts), so its mounts are seen by the program it
# starts and by nothing else.

_CLONE_NEWNS = 0x00020000
_MS_RDONLY, _MS_REC, _MS_PRIVATE = 1, 0x4000, 0x40000
_libc = ctypes.CDLL(None, use_errno=True)


def _enter():
    if _libc.unshare(_CLONE_NEWNS) != 0:
        return "unshare: " + os.strerror(ctypes.get_errno())
    if _libc.mount(b"none", b"/", None, _MS_REC | _MS_PRIVATE, None) != 0:
        return "private mounts: " + os.strerror(ctypes.get_errno())
    return None


_ERROR = _enter()
_MOUNTS = tempfile.mkdtemp(prefix="talvo-download-mounts-") if _ERROR is None else None


def mount_namespace_error():
    return _ERROR


def small_mounts():
    """(read_only, small): a read-only file system and one of 256 KiB, both empty, made
    anew for each call."""
    base = tempfile.mkdtemp(dir=_MOUNTS)
    read_only, small = os.path.join(base, "read-only"), os.path.join(base, "small")
    for path, flags, options in ((read_only, _MS_RDONLY, b"size=64k"), (small, 0, b"size=256k")):
        os.mkdir(path)
        if _libc.mount(b"tmpfs", path.encode(), b"tmpfs", flags, options) != 0:
            raise OSError(ctypes.get_errno(), "mount " + path)
    return read_only, small


def _remove_mounts():
    import shutil
    for base in os.listdir(_MOUNTS):
        for part in ("read-only", "small"):
            _libc.umount2(os.path.join(_MOUNTS, base, part).encode(), 2)  # MNT_DETACH
    shutil.rmtree(_MOUNTS, ignore_errors=True)


if _MOUNTS:
    import atexit
    atexit.register(_remove_mounts)


DIALOG_PREFIX = "Save Download"


class DownloadCase(harness.E2ETestCase):
    """A page that downloads (self.server), the program showing it, and what a person
    sees and does: dialogs, notices, keys and clicks."""

    def setUp(self):
        super().setUp()
        self.downloads = os.path.join(self.home.home, "Downloads")
        os.makedirs(self.downloads)
        os.makedirs(self.home.config)
        with open(os.path.join(self.home.config, "user-dirs.dirs"), "w") as f:
            f.write('XDG_DOWNLOAD_DIR="$HOME/Downloads"\n')
        self.server = DownloadServer()
        self.addCleanup(self.server.close)
        self.a11y = self.accessibility()  # what the notices say, from the window's tree
        self.start_program()

    def start_program(self):
        self.session = self.webdriver_session(env=self.a11y.env())
        self.session.navigate(self.server.url("/"))
        self.log_path = self.session.driver._log.name  # the program's standard error
        self.program = [p for p in self.session.browser_pids()
                        if os.path.basename(harness.exe_of(p) or "") == "talvo-wallet"][0]
        self.window = self.program_window(self.session)

    # -- what the program says and shows

    def lines(self):
        with open(self.log_path, errors="replace") as f:
            return [l for l in f.read().splitlines() if l.startswith("TALVO Wallet: download ")]

    def wait_for_line(self, count, message):
        try:
            return harness.wait_until(lambda: self.lines()[count - 1] if len(self.lines()) >= count else None,
                                      timeout=30, message=message)
        except TimeoutError as e:
            with open(self.log_path, errors="replace") as f:
                raise AssertionError("%s; the program's standard error ends: %r" % (e, f.read()[-2000:]))

    def windows(self):
        return set(self.x.search(pid=self.program))

    def dialogs(self):
        out = self.x.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(self.program),
                          "--name", "^" + DIALOG_PREFIX], check=False)
        return [int(w) for w in out.split()]

    def wait_for_dialog(self):
        return harness.wait_until(lambda: (self.dialogs() or [None])[0], timeout=60, message="the save dialog")

    def wait_for_new_window(self, known):
        return harness.wait_until(lambda: next(iter(self.windows() - known), None), timeout=30,
                                  message="a new window of the program")

    def dialog_gone(self):
        harness.wait_until(lambda: not self.dialogs(), timeout=30, message="the save dialog to close")

    def keys(self, window, *keys):
        self.x.run(["xdotool", "windowfocus", "--sync", str(window)])
        self.x.run(["xdotool", "key", "--clearmodifiers"] + list(keys))

    def type_path(self, window, path):
        self.keys(window, "ctrl+a")
        self.x.run(["xdotool", "type", "--delay", "15", path])
        self.keys(window, "Return")

    def click_page(self):
        """A real click in the middle of the page."""
        g = self.x.geometry(self.window)
        self.x.mouse_move(g["width"] // 2, g["height"] // 2 + 60, window=self.window)
        self.x.click(1)

    def start(self, path, host="127.0.0.1"):
        """The user clicks a link to path: the link covers the whole page."""
        self.session.execute("document.getElementById('go').href = arguments[0];", self.server.url(path, host))
        self.click_page()

    def files(self, folder):
        return sorted(os.listdir(folder))

    def showing(self):
        """The program's own objects on the screen (its accessibility tree, without the page's)."""
        return [n for n in self.a11y.tree(self.program, own=True) if n["showing"]]

    def notice(self, *words):
        """Waits for a notice in the window whose text holds every word; returns its label (an
        object of the accessibility tree, with its screen box)."""
        seen = []

        def find():
            labels = [n for n in self.showing() if n["role"] == "label"]
            seen[:] = [n["name"] for n in labels]
            return next((n for n in labels if all(word in n["name"] for word in words)), None)
        try:
            return harness.wait_until(find, timeout=30, interval=0.3, message="a notice with %r" % (words,))
        except TimeoutError as e:
            raise AssertionError("%s; the window's labels: %r" % (e, seen))

    def notice_button(self, label, name):
        """The button of that name beside a notice's label (on its row)."""
        middle = label["y"] + label["height"] // 2
        buttons = [n for n in self.showing() if n["role"] == "push button" and n["name"] == name
                   and n["y"] <= middle < n["y"] + n["height"]]
        self.assertEqual(len(buttons), 1, "the %r button beside %r" % (name, label["name"]))
        return buttons[0]

    def save_with_return(self, path):
        self.start(path)
        self.keys(self.wait_for_dialog(), "Return")




def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def fake_folder_opener(home):
    """The desktop's handler for folders: a desktop entry that writes what it is given to a
    file. Returns that file's path."""
    opened = home.path("opened")
    script = home.path("open-folder")
    with open(script, "w") as f:
        f.write("#!/bin/sh\nprintf '%%s\\n' \"$@\" > %s.part && mv %s.part %s\n" % (opened, opened, opened))
    os.chmod(script, 0o755)
    apps = os.path.join(home.data, "applications")
    os.makedirs(apps, exist_ok=True)
    with open(os.path.join(apps, "test-files.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Files\nExec=%s %%U\nMimeType=inode/directory;\n" % script)
    with open(os.path.join(home.config, "mimeapps.list"), "w") as f:
        f.write("[Default Applications]\ninode/directory=test-files.desktop\n")
    return opened
