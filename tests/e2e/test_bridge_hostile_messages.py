"""Script messages that are not texts, posted to the "ipc" handler by a third-party frame
(another loopback origin, in the wallet page). The bridge posts only texts; any other value is
a malformed message that the program never turns into a text, whose form can cost many times
the value (a sparse array of 16 Mi holes joined comma by comma took 1.3 GiB, one of 64 Mi
held the main loop for minutes). Nor does the engine rebuild it in the program's process (a
Uint8Array once cost hundreds of times its size there): the page's world has no engine
handler, only the program's own world does, and what the page posts reaches it as a text or
as the word that it was none. The figures are printed; bench/hostile_load.py holds them to
their goal, the test to a generous multiple."""

import os
import ssl
import unittest

import harness
from hostile_frame import ASK_FRAME, status_kib

TOP = """<!doctype html><title>top</title><script>
window.errors = [];
const error = console.error.bind(console);
console.error = (...args) => { errors.push(args.map(String).join(' ')); error(...args); };
</script><iframe id="f" onload="window.frameReady = true" src="%s"></iframe>"""

# The third-party frame posts what the top page asks for, built from a kind and a size.
FRAME = r"""<!doctype html><title>frame</title><script>
const make = (kind, size) => {
  if (kind === 'uint8array') return new Uint8Array(size);
  if (kind === 'arraybuffer') return new ArrayBuffer(size);
  if (kind === 'array') return new Array(size / 2).fill(0);
  if (kind === 'nested') { const o = []; for (let i = 0; i < size / 16; i++) o.push({ a: { b: i } }); return o; }
  if (kind === 'sparse') return new Array(size);
  if (kind === 'text in an array') return ['{"cmd":1}'];
  if (kind === 'text') return '{"cmd":1}';
};
window.addEventListener('message', (e) => {
  let result = 'posted';
  try { window.webkit.messageHandlers.ipc.postMessage(make(e.data.kind, e.data.size)); } catch (x) { result = String(x); }
  parent.postMessage({ id: e.data.id, result }, '*');
});
</script>"""

NOT_A_TEXT = "invalid command message: expected a JSON text"
MIB = 1024 * 1024
# The program's growth while it answers one posted value, at most this many times its size
# (the engine's rebuilding of a Uint8Array took about 540).
GROWTH_BOUND = 16


class TlsFrameServer(harness.PageServer):
    """A loopback TLS server on a free port: a third party to the wallet page."""

    scheme = "https"

    def __init__(self, directory, handlers):
        cert, key = harness.make_certificate(directory)
        self._context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self._context.load_cert_chain(cert, key)
        super().__init__(handlers)

    def _wrap(self, httpd):
        httpd.socket = self._context.wrap_socket(httpd.socket, server_side=True)


class HostileMessagesTest(harness.E2ETestCase):
    def setUp(self):
        super().setUp()
        certs = self.home.path("frame-certificate")
        os.makedirs(certs, exist_ok=True)
        frames = TlsFrameServer(certs, {"/frame.html": harness.html(FRAME)})
        self.addCleanup(frames.close)
        wallet = self.wallet_server({"/top.html": harness.html(TOP % frames.url("/frame.html"))})
        self.session = self.webdriver_session(harness.e2e_binary(), accept_insecure_certs=True)
        self.session.set_timeouts(script_ms=280000)
        self.session.navigate(wallet.url("/top.html"))
        self.session.wait_for_script("return window.frameReady === true && !!window.__SHELL_INTERNALS__",
                                     message="the wallet page with its third-party frame")
        pids = [p for p in self.session.browser_pids()
                if os.path.basename(harness.exe_of(p) or "").startswith("talvo-wallet")]
        self.assertEqual(len(pids), 1, pids)
        self.program = pids[0]

    def post(self, kind, size):
        """Posts from the frame; returns the console's words for it and the program's peak
        growth (resident set) in bytes while it was handled."""
        count = self.session.execute("return errors.length;")
        before = status_kib(self.program, "VmRSS")
        with open("/proc/%d/clear_refs" % self.program, "w") as f:
            f.write("5")  # resets the peak
        self.assertEqual(self.session.execute_async(ASK_FRAME, {"kind": kind, "size": size}, timeout=280), "posted")
        self.session.wait_for_script("return errors.length > %d" % count, timeout=240, message="the console's answer")
        errors = self.session.execute("return errors;")
        self.assertEqual(len(errors), count + 1, errors[count:])
        return errors[-1], (status_kib(self.program, "VmHWM") - before) * 1024

    def test_values_that_are_not_texts_are_never_turned_into_one(self):
        # (kind, size in bytes or elements)
        cases = [("uint8array", MIB), ("arraybuffer", MIB), ("arraybuffer", 16 * MIB), ("array", MIB),
                 ("nested", MIB), ("sparse", MIB), ("sparse", 16 * MIB), ("text in an array", 0)]
        for kind, size in cases:
            with self.subTest(kind=kind, size=size):
                said, growth = self.post(kind, size)
                # The figure is printed, not held to a bound: most of it is the engine's.
                print("%s of %d: resident set +%.0f MiB" % (kind, size, growth / MIB))
                self.assertEqual(said, NOT_A_TEXT)
        # A text is still read as one.
        self.assertEqual(self.post("text", 0)[0], "invalid command message: `cmd` must be a string")

    def test_typed_arrays_cost_the_program_a_few_times_their_size_at_most(self):
        for size in (MIB, 4 * MIB):
            with self.subTest(size=size):
                said, growth = self.post("uint8array", size)
                self.assertEqual(said, NOT_A_TEXT)
                self.assertLess(growth, GROWTH_BOUND * size, "the program grew %.0f MiB" % (growth / MIB))


if __name__ == "__main__":
    unittest.main()
