"""WebKitWebDriver and its sessions, spoken to over the W3C WebDriver protocol."""

import json
import subprocess
import time
import urllib.error
import urllib.request

from .common import children_of, free_port, kill_group, wait_until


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
