"""Load in the real engine: one page issues 10,000 commands at once, then 2,000 shell://
fetches at once. Every call must settle with its own answer, the program's memory must
level off (a first batch warms the allocator and the engine's caches; later batches may not
grow the resident set past the plateau), and the program must keep answering.

The page is the wallet stand-in's (WalletServer), so shell:// answers are readable."""

import os
import statistics
import unittest

import harness

PAGE = "<!doctype html><title>load</title><p>load page</p>"

COMMANDS = 10000
FETCHES = 2000
# Once warm, later batches may grow the resident set by at most this much.
PLATEAU = 0.05
# A warm-up batch, then two groups of three whose medians are compared. The resident set
# after one batch now and then stands 10-15 % above its neighbours (the allocator keeps what
# that batch's requests happened to have in flight at once) and falls back after the next;
# a median of three passes over such a batch, while a leak moves every later batch.
GROUP = 3
BATCHES = 1 + 2 * GROUP

# Every call names its own command, so every refusal text is its own.
INVOKE_BATCH = """
const [count, batch, done] = arguments;
const invoke = window.__SHELL_INTERNALS__.invoke;
const calls = [];
for (let i = 0; i < count; i++) {
  const cmd = 'load_' + batch + '_' + i;
  calls.push(invoke(cmd, { i: i }).then(
    (value) => 'resolved: ' + JSON.stringify(value),
    (error) => String(error) === 'Command ' + cmd + ' not allowed by ACL' ? null : cmd + ': ' + String(error)));
}
Promise.all(calls).then((results) => {
  const wrong = results.filter((r) => r !== null);
  done({ settled: results.length, wrong: wrong.length, sample: wrong.slice(0, 5) });
}, (e) => done({ error: String(e) }));
"""

FETCH_BATCH = """
const [count, done] = arguments;
const calls = [];
for (let i = 0; i < count; i++) {
  calls.push(fetch('shell://localhost/index.html?i=' + i).then(async (r) => ({ status: r.status, text: await r.text() })));
}
Promise.allSettled(calls).then((results) => {
  const first = results[0].status === 'fulfilled' ? results[0].value.text : null;
  let ok = 0;
  const wrong = [];
  for (const r of results) {
    if (r.status === 'fulfilled' && r.value.status === 200 && r.value.text === first) ok++;
    else if (wrong.length < 5) wrong.push(r.status === 'fulfilled' ? r.value.status : String(r.reason));
  }
  done({ settled: results.length, ok: ok, wrong: wrong, first: first });
}, (e) => done({ error: String(e) }));
"""


def rss_kib(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def exe_name(pid):
    return os.path.basename(harness.exe_of(pid) or "")


class LoadTest(harness.E2ETestCase):
    def setUp(self):
        super().setUp()
        self.server = self.wallet_server({"/load.html": harness.html(PAGE)})
        self.session = self.webdriver_session(harness.e2e_binary(), accept_insecure_certs=True)
        self.window = self.program_window(self.session)
        self.session.set_timeouts(script_ms=280000)
        self.session.navigate(self.server.url("/load.html"))
        self.session.wait_for_script("return document.title === 'load' && !!window.__SHELL_INTERNALS__",
                                     message="the load page with its bridge")
        pids = [p for p in self.session.browser_pids() if exe_name(p).startswith("talvo-wallet")]
        self.assertEqual(len(pids), 1, "the program's process among %r" % self.session.browser_pids())
        self.program = pids[0]

    def assert_plateau(self, after):
        self.assertGreater(after[0], 0)
        first = statistics.median(after[1:1 + GROUP])
        later = statistics.median(after[1 + GROUP:])
        self.assertLessEqual(later, first * (1 + PLATEAU), "resident set after each batch: %r KiB" % after)

    def assert_responsive(self):
        # The main loop still runs: a script evaluation comes back, the X window is there
        # with its title, and a command is still answered.
        self.assertEqual(self.session.execute("return 6 * 7;"), 42)
        self.assertEqual(self.x.wm_name(self.window), "TALVO Wallet")
        answer = self.session.execute_async(INVOKE_BATCH, 1, "after")
        self.assertEqual(answer, {"settled": 1, "wrong": 0, "sample": []})

    def test_ten_thousand_commands_at_once_settle_with_their_own_text(self):
        after = []
        for batch in range(BATCHES):
            result = self.session.execute_async(INVOKE_BATCH, COMMANDS, batch, timeout=290)
            self.assertEqual(result, {"settled": COMMANDS, "wrong": 0, "sample": []}, "batch %d" % batch)
            after.append(rss_kib(self.program))
        self.assert_plateau(after)
        self.assert_responsive()

    def test_two_thousand_shell_fetches_at_once_all_answer(self):
        after = []
        for batch in range(BATCHES):
            result = self.session.execute_async(FETCH_BATCH, FETCHES, timeout=290)
            self.assertNotIn("error", result)
            self.assertEqual((result["settled"], result["ok"], result["wrong"]), (FETCHES, FETCHES, []),
                             "batch %d" % batch)
            # Every address under shell://localhost is the fallback page, which names the
            # wallet address it forwards to.
            self.assertIn(harness.e2e_wallet_url(), result["first"])
            after.append(rss_kib(self.program))
        self.assert_plateau(after)
        self.assert_responsive()


if __name__ == "__main__":
    harness.main()
