"""Loopback servers standing in for remote pages (plain HTTP) and the wallet service (TLS on
its fixed port), and a private session bus with a desktop-portal stand-in."""

import errno
import http.server
import os
import socket
import socketserver
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse

from .common import WALLET_PORT, free_port, kill_group, tool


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
    def _bind(port):
        return _ThreadingServer(("127.0.0.1", port), _Handler)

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
    def _bind(port):
        # Each suite has a loopback network of its own (own_network.sh), where nothing else
        # holds this port; outside one, say what holds it rather than wait.
        try:
            return PageServer._bind(port)
        except OSError as e:
            if e.errno != errno.EADDRINUSE:
                raise
            raise OSError(e.errno, "127.0.0.1:%d is in use: another wallet stand-in of this test, or "
                          "(outside a network namespace of the suite's own, see "
                          "tests/e2e/own_network.sh) another program on the machine" % port) from e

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


# Session bus (private) for tests that need one


class SessionBus:
    """A private dbus-daemon. env: its environment (by default the harness's), which the
    services it starts on demand inherit. Not the test's HOME and XDG_RUNTIME_DIR: the document
    portal, started on demand, would leave its FUSE mount in the test's folder."""

    def __init__(self, directory, env=None):
        self.socket = os.path.join(directory, "bus-%d" % free_port())
        read_fd, write_fd = os.pipe()
        self.proc = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile",
             "--address=unix:path=" + self.socket, "--print-address=%d" % write_fd],
            pass_fds=(write_fd,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, start_new_session=True, env=env)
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
