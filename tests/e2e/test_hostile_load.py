"""What commands without the invoke key cost the program: a third-party frame (another
loopback origin, in the wallet page) sends large bodies to the ipc: scheme and large texts
to the "ipc" message handler, and floods the scheme with wrong-key requests.

Memory is the program's resident set: its peak while a body is handled (the peak is reset
through /proc/PID/clear_refs first), against its size before. A stall is the longest time
the program's main loop took to answer a _NET_WM_PING sent to its window every 5 ms
(tools/wm_ping), beyond the longest of an idle second, measured against the time the
program's own JSON check takes over the same text (tools/json_scan_time). The limits on bodies that do carry the key are shown
with the real key, read from the program's memory."""

import json
import os
import ssl
import statistics
import subprocess
import time
import unittest

import harness
from test_bridge_hostile_page import invoke_key_of

WRONG_KEY = "wrongwrongwrongwrong"
LIMIT = 16 * 1024 * 1024  # the program's limit on a command body or message
TOO_LARGE_LINE = "TALVO Wallet: dropped a page command message larger than %d bytes" % LIMIT
MISMATCH_LINE = "TALVO Wallet: dropped a page command whose invoke key does not match this process's key"

# Flood: batches of wrong-key requests, each of this many bodies of this size.
FLOOD = 10000
FLOOD_BODY = 10000
# Later batches may grow the resident sets by at most this much (see test_load).
PLATEAU = 0.05
GROUP = 3
BATCHES = 1 + 2 * GROUP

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

# From the top page, with the real key.
KEYED_FETCH = """
const [zeros, key, raw, done] = arguments;
const text = raw === null ? '[' + '0,'.repeat(zeros - 1) + '0]' : raw;
fetch('ipc://localhost/version', { method: 'POST', body: text, headers: {
    'Content-Type': 'application/json', 'Shell-Callback': '1', 'Shell-Error': '2', 'Shell-Invoke-Key': key } })
  .then(async (r) => done({ status: r.status, response: r.headers.get('Shell-Response'), text: await r.text() }),
        (e) => done({ failed: String(e) }));
"""

KEYED_MESSAGE = """
const [zeros, key, done] = arguments;
const internals = window.__SHELL_INTERNALS__;
const callback = internals.transformCallback((v) => done({ ok: v }), true);
const error = internals.transformCallback((v) => done({ error: v }), true);
window.webkit.messageHandlers.ipc.postMessage('{"cmd":"version","callback":' + callback + ',"error":' + error +
  ',"payload":[' + '0,'.repeat(zeros - 1) + '0],"__SHELL_INVOKE_KEY__":"' + key + '"}');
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

    def __init__(self, directory, handlers):
        cert, key = harness.make_certificate(directory)
        self._context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self._context.load_cert_chain(cert, key)
        super().__init__(handlers)

    def _wrap(self, httpd):
        httpd.socket = self._context.wrap_socket(httpd.socket, server_side=True)


class HostileLoadTest(harness.E2ETestCase):
    def setUp(self):
        super().setUp()
        certs = self.home.path("frame-certificate")
        os.makedirs(certs, exist_ok=True)
        self.frames = TlsPageServer(certs, {"/frame.html": harness.html(FRAME)})
        self.addCleanup(self.frames.close)
        self.wallet = self.wallet_server({"/top.html": harness.html(TOP % self.frames.url("/frame.html"))})
        self.session = self.webdriver_session(harness.e2e_binary(), accept_insecure_certs=True)
        self.window = self.program_window(self.session)
        self.session.set_timeouts(script_ms=280000)
        self.session.navigate(self.wallet.url("/top.html"))
        self.session.wait_for_script("return window.frameReady === true && !!window.__SHELL_INTERNALS__",
                                     message="the wallet page with its third-party frame")
        pids = [p for p in self.session.browser_pids()
                if os.path.basename(harness.exe_of(p) or "").startswith("talvo-wallet")]
        self.assertEqual(len(pids), 1, "the program's process among %r" % self.session.browser_pids())
        self.program = pids[0]
        self.log_path = self.session.driver._log.name  # the program's standard error

    # -- helpers

    def ask_frame(self, what, **args):
        return self.session.execute_async(ASK_FRAME, dict(args, what=what), timeout=280)

    def log(self):
        with open(self.log_path, errors="replace") as f:
            return f.read()

    def lines(self, text):
        return [l for l in self.log().splitlines() if text in l]

    def web_processes(self):
        return [p for p in harness.children_of(self.program) if "WebKitWebProcess" in (harness.exe_of(p) or "")]

    def scan_ms(self, text):
        """The time the program's own JSON check takes over this text, on this machine now."""
        path = self.home.path("scanned.json")
        with open(path, "w") as f:
            f.write(text)
        out = subprocess.run([harness.tool("json_scan_time"), path], check=True, capture_output=True, text=True)
        os.unlink(path)
        return float(out.stdout)

    def pinged(self, during):
        """The longest time the program's main loop took to answer a ping while during() ran."""
        pinger = subprocess.Popen([harness.tool("wm_ping"), str(self.window), "5"], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, env=dict(os.environ, **self.x.env()))
        try:
            during()
        finally:
            pinger.stdin.close()
            ping = json.loads(pinger.stdout.read())
            pinger.wait(timeout=10)
        self.assertGreater(ping["answered"], 0, "the main loop answered pings: %r" % ping)
        return ping["max_ms"]

    def measured(self, send, wait_for_end):
        """Runs send(), then wait_for_end(); returns the peak growth of the resident set in
        bytes over that time, the longest main-loop stall in ms, and the longest one of an
        idle second before (what this machine's scheduling alone gives)."""
        idle = self.pinged(lambda: time.sleep(1.0))
        before = status_kib(self.program, "VmRSS")
        reset_peak(self.program)

        def during():
            send()
            wait_for_end()
            # Whatever the program did for the frame's message is done once this answer is back.
            self.assertEqual(self.session.later_command(), {"error": "Command version not allowed by ACL"})

        stall = self.pinged(during)
        return (status_kib(self.program, "VmHWM") - before) * 1024, stall, idle

    # -- tests

    def test_keyless_bodies_cost_little_and_hold_up_nothing(self):
        # (way, size, the line on standard error, whether it is held to four times its size
        # and to no stall longer than one check of its text)
        cases = [
            ("scheme", 60000000, MISMATCH_LINE, True),    # as a hostile frame was seen to send
            ("handler", 20000000, TOO_LARGE_LINE, True),  # over the limit: not even copied out of the engine
            ("scheme", 12000000, MISMATCH_LINE, True),    # under the limit: refused before its body is read
            ("handler", 12000000, MISMATCH_LINE, False),  # under the limit: one check of its text, no values
        ]
        for way, size, line, bounded in cases:
            with self.subTest(way=way, size=size):
                zeros = zeros_for(size)
                text = body(zeros) if way == "scheme" else message(zeros)
                count = len(self.lines(line))

                def send():
                    self.assertIn(self.ask_frame(way, zeros=zeros), ("sent", "posted"))

                def end():
                    harness.wait_until(lambda: len(self.lines(line)) > count, timeout=60,
                                       message="the line %r on standard error" % line)
                    if way == "scheme":
                        # Finished at once, with nothing to read.
                        self.assertEqual(self.ask_frame("settled"), {"failed": "TypeError: Load failed"})

                growth, stall, idle = self.measured(send, end)
                scan = self.scan_ms(text)
                print("%s %d bytes: resident set +%.1f MB (%.2f x the text), longest stall %.0f ms "
                      "(idle: %.0f ms), one check of the text %.0f ms" % (
                          way, len(text), growth / 1e6, growth / len(text), stall, idle, scan))
                self.assertEqual(len(self.lines(line)), count + 1)
                if bounded:
                    self.assertLess(growth, 4 * len(text))
                    # Beyond what the machine's scheduling gives an idle loop.
                    self.assertLess(stall, scan + idle)
                else:
                    # The engine's own copies of a posted text (its message, its string, the
                    # copy for its C interface, the text handed to us) make about four; values
                    # built from the text would make twenty to forty.
                    self.assertLess(growth, 6 * len(text))
        for key_line in self.lines("invoke key"):
            self.assertEqual(key_line, MISMATCH_LINE)
        self.assertNotIn(WRONG_KEY, self.log())

    def test_wrong_key_floods_all_settle_and_memory_levels_off(self):
        pages = self.web_processes()
        pages_before = sum(status_kib(p, "VmRSS") for p in pages)
        after = []
        for batch in range(BATCHES):
            result = self.ask_frame("flood", count=FLOOD, zeros=zeros_for(FLOOD_BODY))
            self.assertEqual(result, {"settled": FLOOD, "failed": FLOOD, "other": []}, "batch %d" % batch)
            after.append(status_kib(self.program, "VmRSS"))
        first = statistics.median(after[1:1 + GROUP])
        later = statistics.median(after[1 + GROUP:])
        self.assertLessEqual(later, first * (1 + PLATEAU), "the program's resident set after each batch: %r KiB" % after)
        # The page process frees what it sent once its collector runs (when it likes): a
        # request left pending would keep its body there for the life of the page.
        sent_kib = BATCHES * FLOOD * FLOOD_BODY / 1024
        harness.wait_until(lambda: sum(status_kib(p, "VmRSS") for p in pages) - pages_before < sent_kib / 10,
                           timeout=90, interval=1.0, message="the page process to give back what it sent")
        # Every request was refused for its key, and said so once.
        self.assertEqual(len(self.lines(MISMATCH_LINE)), FLOOD * BATCHES)
        self.assertEqual(self.session.later_command(), {"error": "Command version not allowed by ACL"})

    def test_bodies_with_the_key_are_bounded_too(self):
        key = invoke_key_of(self.program)
        self.assertIsNotNone(key, "the invoke key in the program's memory")
        over, under = LIMIT // 2 + 1, LIMIT // 2 - 1  # arrays of 2n+1 bytes: one past the limit, one under
        self.assertEqual(len(body(over)), LIMIT + 3)
        # Past the limit: refused with a status and a text of its own, before the body is read whole.
        self.assertEqual(self.session.execute_async(KEYED_FETCH, over, key, None, timeout=120),
                         {"status": 413, "response": None, "text": "command body larger than %d bytes" % LIMIT})
        # Under it, and with a body that does not parse: answered as ever.
        self.assertEqual(self.session.execute_async(KEYED_FETCH, under, key, None, timeout=120),
                         {"status": 200, "response": "error", "text": '"Command version not allowed by ACL"'})
        self.assertEqual(self.session.execute_async(KEYED_FETCH, 0, key, '{"a":\n tru}', timeout=30),
                         {"status": 500, "response": None, "text": "expected value at line 2 column 2"})
        # The message handler: past the limit dropped with one line, under it answered.
        count = len(self.lines(TOO_LARGE_LINE))
        self.session.execute("""
            const [zeros, key] = arguments;
            window.webkit.messageHandlers.ipc.postMessage('{"cmd":"version","callback":1,"error":2,"payload":[' +
              '0,'.repeat(zeros - 1) + '0],"__SHELL_INVOKE_KEY__":"' + key + '"}');""", over, key)
        harness.wait_until(lambda: len(self.lines(TOO_LARGE_LINE)) > count, timeout=60, message="the size line")
        self.assertEqual(self.session.execute_async(KEYED_MESSAGE, under - 100, key, timeout=120),
                         {"error": "Command version not allowed by ACL"})
        self.assertNotIn(key, self.log())


if __name__ == "__main__":
    unittest.main()
