"""What commands without the invoke key cost the program: a third-party frame (another
loopback origin, in the wallet page; see hostile_frame) sends large bodies to the ipc: scheme
and large texts to the "ipc" message handler, and floods the scheme with wrong-key requests.
Each is refused with its line on standard error, every request settles, and the program's
resident set stays within a generous multiple of what was sent: far below what parsing the
texts into values would take. The figures themselves (memory per byte sent, main-loop stalls)
are `make bench`'s (bench/hostile_load.py). The limits on bodies that do carry the key are
shown with the real key, read from the program's memory."""

import statistics
import unittest

import harness
from hostile_frame import (FLOOD, FLOOD_BODY, FRAME, KEYLESS_CASES, LIMIT, MISMATCH_LINE, TOO_LARGE_LINE,
                           TOP, WRONG_KEY, HostilePage, TlsPageServer, body, status_kib, zeros_for)
from test_bridge_hostile_page import invoke_key_of

# The engine's own copies of a text (its message, its string, the copy for its C interface,
# the text handed to us) make two to four times its size; values built from it would make
# twenty to forty.
GROWTH_BOUND = 10
# Flood batches: the first warms the allocator and the engine's caches; later ones may add
# less than this share of one batch's bodies to the program (one body kept a request would
# add a whole batch's).
GROUP = 3
BATCHES = 1 + 2 * GROUP
LEAK_BOUND = 0.25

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


class HostileLoadTest(harness.E2ETestCase):
    def setUp(self):
        super().setUp()
        certs = self.home.path("frame-certificate")
        self.frames = TlsPageServer(certs, {"/frame.html": harness.html(FRAME)})
        self.addCleanup(self.frames.close)
        self.wallet = self.wallet_server({"/top.html": harness.html(TOP % self.frames.url("/frame.html"))})
        self.session = self.webdriver_session(harness.e2e_binary(), accept_insecure_certs=True)
        self.page = HostilePage(self.session, self.wallet.url("/top.html"), self.session.driver._log.name)

    def test_keyless_bodies_are_refused_at_a_bounded_cost(self):
        for way, size, line in KEYLESS_CASES:
            with self.subTest(way=way, size=size):
                count = len(self.page.lines(line))
                sent = []

                def during():
                    sent.append(self.page.send_keyless(way, size, line))
                    if way == "scheme":
                        # Finished at once, with nothing to read.
                        self.assertEqual(self.page.ask_frame("settled"), {"failed": "TypeError: Load failed"})
                    # Whatever the program did for the frame's text is done once this answer is back.
                    self.assertEqual(self.session.later_command(), {"error": "Command version not allowed by ACL"})

                growth = self.page.peak_growth(during)
                self.assertEqual(len(self.page.lines(line)), count + 1)
                self.assertLess(growth, GROWTH_BOUND * len(sent[0]))
        for key_line in self.page.lines("invoke key"):
            self.assertEqual(key_line, MISMATCH_LINE)
        self.assertNotIn(WRONG_KEY, self.page.log())

    def test_wrong_key_floods_all_settle_and_memory_levels_off(self):
        pages = self.page.web_processes()
        pages_before = sum(status_kib(p, "VmRSS") for p in pages)
        after = []
        for batch in range(BATCHES):
            result = self.page.ask_frame("flood", count=FLOOD, zeros=zeros_for(FLOOD_BODY))
            self.assertEqual(result, {"settled": FLOOD, "failed": FLOOD, "other": []}, "batch %d" % batch)
            after.append(status_kib(self.page.program, "VmRSS"))
        first = statistics.median(after[1:1 + GROUP])
        later = statistics.median(after[1 + GROUP:])
        batch_kib = FLOOD * FLOOD_BODY / 1024
        self.assertLess(later - first, LEAK_BOUND * batch_kib,
                        "the program's resident set after each batch: %r KiB" % after)
        # The page process frees what it sent once its collector runs (when it likes): a
        # request left pending would keep its body there for the life of the page.
        harness.wait_until(lambda: sum(status_kib(p, "VmRSS") for p in pages) - pages_before < BATCHES * batch_kib / 10,
                           timeout=90, interval=1.0, message="the page process to give back what it sent")
        # Every request was refused for its key, and said so once.
        self.assertEqual(len(self.page.lines(MISMATCH_LINE)), FLOOD * BATCHES)
        self.assertEqual(self.session.later_command(), {"error": "Command version not allowed by ACL"})

    def test_bodies_with_the_key_are_bounded_too(self):
        key = invoke_key_of(self.page.program)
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
        count = len(self.page.lines(TOO_LARGE_LINE))
        self.session.execute("""
            const [zeros, key] = arguments;
            window.webkit.messageHandlers.ipc.postMessage('{"cmd":"version","callback":1,"error":2,"payload":[' +
              '0,'.repeat(zeros - 1) + '0],"__SHELL_INVOKE_KEY__":"' + key + '"}');""", over, key)
        harness.wait_until(lambda: len(self.page.lines(TOO_LARGE_LINE)) > count, timeout=60, message="the size line")
        self.assertEqual(self.session.execute_async(KEYED_MESSAGE, under - 100, key, timeout=120),
                         {"error": "Command version not allowed by ACL"})
        self.assertNotIn(key, self.page.log())


if __name__ == "__main__":
    unittest.main()
