"""The hostile page of the load tests and benchmarks: the wallet page (TOP) embeds a
third-party frame (FRAME, another loopback origin over TLS, TlsPageServer) that sends large
bodies to the ipc: scheme and large texts to the "ipc" message handler with a wrong key, posts
typed arrays to that handler, and floods the scheme with wrong-key requests, whatever the top
page asks of it (ASK_FRAME)."""

import os
import ssl

import harness
import page_processes

WRONG_KEY = "wrongwrongwrongwrong"
LIMIT = 16 * 1024 * 1024  # the program's limit on a command body or message
TOO_LARGE_LINE = "TALVO Wallet: dropped a page command message larger than %d bytes" % LIMIT
MISMATCH_LINE = "TALVO Wallet: dropped a page command whose invoke key does not match this process's key"

# Wrong-key texts the frame sends: (way, size, the program's line on standard error).
KEYLESS_CASES = [
    ("scheme", 60000000, MISMATCH_LINE),    # as a hostile frame was seen to send
    ("handler", 20000000, TOO_LARGE_LINE),  # over the limit: not even copied out of the engine
    ("scheme", 12000000, MISMATCH_LINE),    # under the limit: refused before its body is read
    ("handler", 12000000, MISMATCH_LINE),   # under the limit: one check of its text, no values
]

# Flood: batches of wrong-key requests, each of this many bodies of this size.
FLOOD = 10000
FLOOD_BODY = 10000

TOP = """<!doctype html><title>top</title>
<iframe id="f" onload="window.frameReady = true" src="%s"></iframe>"""

# The third-party frame: does what the top page asks (postMessage), answers with the result.
# Texts are built here from counts, exactly as body() and message() below build them.
FRAME = r"""<!doctype html><title>frame</title><script>
const key = 'wrongwrongwrongwrong';
const body = (zeros) => '[' + '0,'.repeat(zeros - 1) + '0]';
const message = (zeros, k) =>
  '{"cmd":"version","callback":1,"error":2,"payload":' + body(zeros) + ',"__SHELL_INVOKE_KEY__":"' + k + '"}';
const post = (text, k) => fetch('ipc://localhost/version', { method: 'POST', body: text, headers: {
    'Content-Type': 'application/json', 'Shell-Callback': '1', 'Shell-Error': '2', 'Shell-Invoke-Key': k } })
  .then(async (r) => ({ status: r.status, text: await r.text() }), (e) => ({ failed: String(e) }));
// A request that never settles shows as 'pending' after this long instead of holding the test.
const within = (promise, ms) => Promise.race([promise, new Promise((r) => setTimeout(() => r('pending'), ms))]);
const asks = {
  scheme: ({ zeros }) => { window.sent = post(body(zeros), key); return 'sent'; },
  settled: () => within(window.sent, 20000),
  handler: ({ zeros }) => { window.webkit.messageHandlers.ipc.postMessage(message(zeros, key)); return 'posted'; },
  typed: ({ size }) => { window.webkit.messageHandlers.ipc.postMessage(new Uint8Array(size)); return 'posted'; },
  flood: async ({ count, zeros }) => {
    const text = body(zeros);
    const all = [];
    for (let i = 0; i < count; i++) all.push(post(text, key));
    let settled = 0;
    for (const p of all) p.then(() => settled++);
    const results = await within(Promise.all(all), 60000);
    if (results === 'pending') return { settled, failed: null, other: [] };
    const failed = results.filter((r) => r.failed).length;
    return { settled: results.length, failed, other: results.filter((r) => !r.failed).slice(0, 3) };
  },
};
window.addEventListener('message', async (e) => {
  parent.postMessage({ id: e.data.id, result: await asks[e.data.what](e.data) }, '*');
});
</script>"""

ASK_FRAME = """
const [request, done] = arguments;
const id = Math.random();
window.addEventListener('message', function on(e) {
  if (e.data && e.data.id === id) { window.removeEventListener('message', on); done(e.data.result); }
});
document.getElementById('f').contentWindow.postMessage(Object.assign({ id }, request), '*');
"""

def body(zeros):
    return "[" + "0," * (zeros - 1) + "0]"


def message(zeros, key=WRONG_KEY):
    return ('{"cmd":"version","callback":1,"error":2,"payload":' + body(zeros) +
            ',"__SHELL_INVOKE_KEY__":"' + key + '"}')


def zeros_for(size):
    """The count of zeros whose array is about `size` bytes."""
    return size // 2


def status_kib(pid, field):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise AssertionError("no %s for process %d" % (field, pid))


def reset_peak(pid):
    with open("/proc/%d/clear_refs" % pid, "w") as f:
        f.write("5")


class TlsPageServer(harness.PageServer):
    """A page server like the wallet stand-in's (TLS, throwaway certificate) on a free port:
    a third party to the wallet page, which may embed it (no mixed content)."""

    scheme = "https"

    def __init__(self, directory, handlers, lifetime=240.0):
        os.makedirs(directory, exist_ok=True)
        cert, key = harness.make_certificate(directory)
        self._context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self._context.load_cert_chain(cert, key)
        super().__init__(handlers, lifetime=lifetime)

    def _wrap(self, httpd):
        httpd.socket = self._context.wrap_socket(httpd.socket, server_side=True)


class HostilePage:
    """A WebDriver session of the e2e build on TOP (at top_url, on the wallet stand-in) with its
    frame loaded, the program's process id and what it wrote to standard error."""

    def __init__(self, session, top_url, log_path):
        self.session = session
        self.log_path = log_path  # the driver's log: the program's standard error
        session.set_timeouts(script_ms=280000)
        session.navigate(top_url)
        session.wait_for_script("return window.frameReady === true && !!window.__SHELL_INTERNALS__",
                                message="the wallet page with its third-party frame")
        pids = [p for p in session.browser_pids()
                if os.path.basename(harness.exe_of(p) or "").startswith("talvo-wallet")]
        if len(pids) != 1:
            raise AssertionError("the program's process among %r" % session.browser_pids())
        self.program = pids[0]

    def ask_frame(self, what, **args):
        return self.session.execute_async(ASK_FRAME, dict(args, what=what), timeout=280)

    def log(self):
        with open(self.log_path, errors="replace") as f:
            return f.read()

    def lines(self, text):
        return [l for l in self.log().splitlines() if text in l]

    def web_processes(self):
        return page_processes.web_processes(self.program)

    def send_keyless(self, way, size, line):
        """Has the frame send a wrong-key text of about `size` bytes by `way` ("scheme" or
        "handler") and waits for the program's `line` about it on standard error; returns the
        text."""
        zeros = zeros_for(size)
        text = body(zeros) if way == "scheme" else message(zeros)
        count = len(self.lines(line))
        posted = self.ask_frame(way, zeros=zeros)
        if posted not in ("sent", "posted"):
            raise AssertionError("the frame did not send: %r" % posted)
        harness.wait_until(lambda: len(self.lines(line)) > count, timeout=60,
                           message="the line %r on standard error" % line)
        return text

    def peak_growth(self, during):
        """Runs during(); returns the peak growth of the program's resident set over that time
        in bytes (the peak is reset first)."""
        before = status_kib(self.program, "VmRSS")
        reset_peak(self.program)
        during()
        return (status_kib(self.program, "VmHWM") - before) * 1024
