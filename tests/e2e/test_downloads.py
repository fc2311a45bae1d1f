"""Downloads ask the user: the real save dialog (GTK's own here, as no desktop portal is on
the session), driven with xdotool. Confirming writes the file, cancelling writes nothing,
a file of the same name survives a cancelled and a failed download and is replaced only
after the dialog's own confirmation, a third-party frame's download asks too, and a
download that starts while a dialog is open is cancelled."""

import http.server
import os
import socketserver
import threading
import unittest
import urllib.parse

import harness

DIALOG_TITLE = "Save Download"
BODY = bytes(range(256)) * 64  # 16 KiB a download completes with


class DownloadServer:
    """Loopback HTTP: "/" a page, "/frame" a page that downloads by itself once loaded
    (meant to be loaded from the other host name, so it is a third-party frame), "/file"
    an attachment (?name= names it, BODY is its content), "/broken" an attachment whose
    connection is dropped a tenth of the way into the announced body. Stops by itself."""

    def __init__(self, lifetime=240.0):
        owner = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, fmt, *args):
                pass

            def do_GET(self):
                url = urllib.parse.urlsplit(self.path)
                query = urllib.parse.parse_qs(url.query)
                name = query.get("name", ["report.txt"])[0]
                if url.path in ("/", "/frame"):
                    page = PAGE if url.path == "/" else FRAME % ("/file?name=" + urllib.parse.quote(name))
                    self.answer(200, {"Content-Type": "text/html; charset=utf-8"}, page.encode())
                elif url.path == "/file":
                    self.answer(200, self.attachment(name), BODY)
                elif url.path == "/broken":
                    self.send_response(200)
                    for k, v in self.attachment(name).items():
                        self.send_header(k, v)
                    self.send_header("Content-Length", str(10 * len(BODY)))
                    self.end_headers()
                    self.wfile.write(BODY)
                    self.wfile.flush()
                    owner.broken_sent.set()
                    self.close_connection = True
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

        self.broken_sent = threading.Event()
        self.httpd = Server(("127.0.0.1", 0), Handler)
        self.port = self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()
        self._timer = threading.Timer(lifetime, self.close)
        self._timer.daemon = True
        self._timer.start()

    def url(self, path, host="127.0.0.1"):
        return "http://%s:%d%s" % (host, self.port, path)

    def close(self):
        self._timer.cancel()
        if self.httpd is not None:
            httpd, self.httpd = self.httpd, None
            httpd.shutdown()
            httpd.server_close()


PAGE = "<!doctype html><title>downloads</title><p>downloads</p>"
# Downloads as soon as it has loaded: no click, no prompt of its own.
FRAME = """<!doctype html><title>frame</title><script>
  addEventListener('load', () => { const a = document.createElement('a'); a.href = %r;
    document.body.appendChild(a); a.click(); });
</script>"""

# A download started by the page's script, as a link it clicks itself.
START = """
const a = document.createElement('a');
a.href = arguments[0];
document.body.appendChild(a);
a.click();
"""


class DownloadTest(harness.E2ETestCase):
    def setUp(self):
        super().setUp()
        self.downloads = os.path.join(self.home.home, "Downloads")
        os.makedirs(self.downloads)
        os.makedirs(self.home.config)
        with open(os.path.join(self.home.config, "user-dirs.dirs"), "w") as f:
            f.write('XDG_DOWNLOAD_DIR="$HOME/Downloads"\n')
        self.server = DownloadServer()
        self.addCleanup(self.server.close)
        self.session = self.webdriver_session()
        self.session.navigate(self.server.url("/"))
        self.log_path = self.session.driver._log.name  # the program's standard error
        self.program = [p for p in self.session.browser_pids()
                        if os.path.basename(harness.exe_of(p) or "") == "talvo-wallet"][0]

    # -- what the program says and shows

    def lines(self):
        with open(self.log_path, errors="replace") as f:
            return [l for l in f.read().splitlines() if l.startswith("TALVO Wallet: download ")]

    def wait_for_line(self, count, message):
        return harness.wait_until(lambda: self.lines()[count - 1] if len(self.lines()) >= count else None,
                                  timeout=30, message=message)

    def windows(self):
        return set(self.x.search(pid=self.program))

    def wait_for_dialog(self):
        return harness.wait_until(lambda: (self.x.search(pid=self.program, name=DIALOG_TITLE) or [None])[0],
                                  timeout=30, message="the save dialog")

    def wait_for_new_window(self, known):
        return harness.wait_until(lambda: next(iter(self.windows() - known), None), timeout=30,
                                  message="a new window of the program")

    def dialog_gone(self):
        harness.wait_until(lambda: not self.x.search(pid=self.program, name=DIALOG_TITLE), timeout=30,
                           message="the save dialog to close")

    def keys(self, window, *keys):
        self.x.run(["xdotool", "windowfocus", "--sync", str(window)])
        self.x.run(["xdotool", "key", "--clearmodifiers"] + list(keys))

    def type_path(self, window, path):
        self.keys(window, "ctrl+a")
        self.x.run(["xdotool", "type", "--delay", "15", path])
        self.keys(window, "Return")

    def start(self, path):
        self.session.execute(START, self.server.url(path))

    def files(self, folder):
        return sorted(os.listdir(folder))

    # -- tests

    def test_confirming_writes_the_file_where_the_user_chose(self):
        # The proposal: the suggested name made safe, in the download directory.
        self.start("/file?name=.profile")
        self.keys(self.wait_for_dialog(), "Return")
        self.assertEqual(self.wait_for_line(1, "the saved line"),
                         "TALVO Wallet: download saved to " + os.path.join(self.downloads, "profile"))
        with open(os.path.join(self.downloads, "profile"), "rb") as f:
            self.assertEqual(f.read(), BODY)
        self.dialog_gone()
        # A path typed into the dialog: elsewhere, under another name.
        elsewhere = self.home.path("chosen")
        os.makedirs(elsewhere)
        self.start("/file?name=report.txt")
        self.type_path(self.wait_for_dialog(), os.path.join(elsewhere, "mine.bin"))
        self.assertEqual(self.wait_for_line(2, "the second saved line"),
                         "TALVO Wallet: download saved to " + os.path.join(elsewhere, "mine.bin"))
        with open(os.path.join(elsewhere, "mine.bin"), "rb") as f:
            self.assertEqual(f.read(), BODY)
        # Nothing else in either folder: no partial or staging files.
        self.assertEqual(self.files(self.downloads), ["profile"])
        self.assertEqual(self.files(elsewhere), ["mine.bin"])

    def test_cancelling_writes_nothing(self):
        self.start("/file?name=report.txt")
        self.keys(self.wait_for_dialog(), "Escape")
        self.assertEqual(self.wait_for_line(1, "the cancelled line"),
                         "TALVO Wallet: download cancelled: the save dialog was cancelled")
        self.dialog_gone()
        self.assertEqual(self.files(self.downloads), [])
        # Nor anywhere else: no file of that name, no staging folder, in the whole tree.
        found = [os.path.join(d, n) for d, dirs, names in os.walk(self.home.root) for n in dirs + names
                 if n.startswith("report") or n.startswith(".talvo-download-")]
        self.assertEqual(found, [])

    def test_an_existing_file_survives_a_cancelled_and_a_failed_download(self):
        existing = os.path.join(self.downloads, "report.txt")
        with open(existing, "wb") as f:
            f.write(b"the user's own file")

        # The same name, the replace question declined, then the dialog cancelled.
        self.start("/file?name=report.txt")
        chooser = self.wait_for_dialog()
        known = self.windows()
        self.keys(chooser, "Return")
        self.keys(self.wait_for_new_window(known), "Escape")  # "Cancel" in the replace question
        harness.wait_until(lambda: self.windows() == known, timeout=30, message="the replace question to close")
        self.keys(chooser, "Escape")
        self.assertEqual(self.wait_for_line(1, "the cancelled line"),
                         "TALVO Wallet: download cancelled: the save dialog was cancelled")
        self.dialog_gone()

        # Replacing confirmed, but the connection drops mid-body.
        self.start("/broken?name=report.txt")
        chooser = self.wait_for_dialog()
        known = self.windows()
        self.keys(chooser, "Return")
        self.keys(self.wait_for_new_window(known), "Return")  # "Replace"
        line = self.wait_for_line(2, "the failed line")
        self.assertTrue(line.startswith("TALVO Wallet: download failed: "), line)
        self.assertTrue(self.server.broken_sent.is_set())
        with open(existing, "rb") as f:
            self.assertEqual(f.read(), b"the user's own file")
        self.assertEqual(self.files(self.downloads), ["report.txt"])

        # Only a finished download, with the replacing confirmed, takes the name.
        self.start("/file?name=report.txt")
        chooser = self.wait_for_dialog()
        known = self.windows()
        self.keys(chooser, "Return")
        self.keys(self.wait_for_new_window(known), "Return")
        self.assertEqual(self.wait_for_line(3, "the saved line"), "TALVO Wallet: download saved to " + existing)
        with open(existing, "rb") as f:
            self.assertEqual(f.read(), BODY)
        self.assertEqual(self.files(self.downloads), ["report.txt"])

    def test_a_third_party_frame_asks_too(self):
        self.session.execute("""
            const f = document.createElement('iframe');
            f.src = arguments[0];
            document.body.appendChild(f);""", self.server.url("/frame?name=frame.txt", host="localhost"))
        self.keys(self.wait_for_dialog(), "Escape")
        self.assertEqual(self.wait_for_line(1, "the cancelled line"),
                         "TALVO Wallet: download cancelled: the save dialog was cancelled")
        self.assertEqual(self.files(self.downloads), [])

    def test_a_download_while_a_dialog_is_open_is_cancelled(self):
        self.start("/file?name=first.txt")
        chooser = self.wait_for_dialog()
        self.start("/file?name=second.txt")
        self.assertEqual(self.wait_for_line(1, "the second download's line"),
                         "TALVO Wallet: download cancelled: a save dialog is already open")
        self.assertEqual(self.x.search(pid=self.program, name=DIALOG_TITLE), [chooser])
        self.keys(chooser, "Return")
        self.assertEqual(self.wait_for_line(2, "the first download's line"),
                         "TALVO Wallet: download saved to " + os.path.join(self.downloads, "first.txt"))
        self.assertEqual(self.files(self.downloads), ["first.txt"])


if __name__ == "__main__":
    unittest.main()
