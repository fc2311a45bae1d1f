"""The page comes back when the engine's processes die as a crash or the out-of-memory killer
would end them (SIGKILL), and a page that keeps dying gets the program's own page instead.

The WebDriver session only starts the program (it accepts the stand-in's certificate): it
ends with the first kill, so everything is watched from the wallet stand-in's side. Every
wallet document asks the bridge for a command and reports the refusal text and the site data
it found to /report (under an id of its own, as a report may be sent twice); the stand-in
sets a lasting cookie on the first load and sees whether every later load brings it.

A page that keeps ending stops being reloaded at the third end with no input of the user's
since; clicks in the window (real input, xdotool) start the count afresh. That time alone never
does is the rule's (it has no clock), shown by its unit test (PageRecoveryRule). A page that
grows past its memory limit is ended by the engine and comes back the same way, seen no larger
than a generous multiple of the limit on its way there; a page that parks the same in Blobs
(whose bytes the engine keeps in the network process) has the network process ended past its
limit, and every page comes back the same way again. The test executable lets its environment
lower both limits (never raise them)."""

import json
import os
import signal
import threading
import time

import harness
import page_processes
from hostile_frame import status_kib

COOKIE = "recovery=kept-across-ends"
STORED = "kept-in-local-storage"
PROBE = "recovery_probe"
REFUSAL = "Command %s not allowed by ACL" % PROBE

# Reports itself once its bridge has answered, then asks /next what to do: "grow" holds ever
# more memory, "park" ever more Blobs made of buffers it drops at once (up to the cap, so a
# program without a limit is not taken down with the machine). Every fetch is retried, as one
# in flight when the network process dies fails.
WALLET_PAGE = """<!doctype html><title>wallet</title><script>
(async () => {
  const pause = (ms) => new Promise((r) => setTimeout(r, ms));
  async function send(path, init) {
    for (;;) {
      try { const r = await fetch(path, init); return await r.text(); } catch (e) { await pause(100); }
    }
  }
  const load = Math.random().toString(36).slice(2);
  let bridge;
  try { await window.__SHELL_INTERNALS__.invoke('%(probe)s'); bridge = 'resolved'; }
  catch (e) { bridge = String(e); }
  const stored = localStorage.getItem('recovery');
  if (stored === null) localStorage.setItem('recovery', '%(stored)s');
  await send('/report', { method: 'POST', body: JSON.stringify({ load, bridge, stored, href: location.href }) });
  let next;
  do next = await send('/next', { cache: 'no-store' }); while (next !== 'grow' && next !== 'park');
  const held = [];
  for (let mib = 0; mib < %(cap)d; mib += 8) {
    const bytes = new Uint8Array(8 << 20).fill(mib & 255);
    held.push(next === 'grow' ? bytes : new Blob([bytes]));
    await pause(20);
  }
  await send('/report', { method: 'POST', body: JSON.stringify({ load: 'grown', held: held.length * 8 }) });
})();
</script>""" % {"probe": PROBE, "stored": STORED, "cap": 1536}

# The stopped page's button (centred in the view) and the colour it is drawn in.
BUTTON_RGB = (0x2F, 0x6F, 0xED)

# The page process's limit for the memory test, lowered far below the program's own (at
# least 1 GiB); the growing page holds up to five times as much.
TEST_MEMORY_LIMIT_MIB = 300
MEMORY_VARIABLE = "TALVO_E2E_PAGE_MEMORY_LIMIT_MIB"
MEMORY_END_LINE = "TALVO Wallet: the page's process exceeded its memory limit"
NETWORK_MEMORY_VARIABLE = "TALVO_E2E_NETWORK_MEMORY_LIMIT_MIB"
NETWORK_MEMORY_END_LINE = "TALVO Wallet: the network process exceeded its memory limit"
NETWORK_END_LINE = "TALVO Wallet: the network process ended unexpectedly"
# The largest page process the test may see against the limit, a generous multiple: the
# engine looks every tenth of a second, which keeps this page within about 1.2 times on an idle
# machine (bench/memory_limits.py holds that figure to its goal); a loaded one delays the looks.
PEAK_BOUND = 3.0


def anonymous_kib(pid):
    """The memory a process holds of its own (its anonymous resident pages), or 0 once gone."""
    try:
        return status_kib(pid, "RssAnon")
    except (OSError, AssertionError):
        return 0


class PeakWatch:
    """Samples the largest of the program's page processes every few milliseconds."""

    def __init__(self, program):
        self.program = program
        self.peak_kib = 0
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        pids, last_scan = [], 0.0
        while not self._stop.is_set():
            if time.monotonic() - last_scan > 0.2:
                pids, last_scan = page_processes.web_processes(self.program), time.monotonic()
            for pid in pids:
                self.peak_kib = max(self.peak_kib, anonymous_kib(pid))
            time.sleep(0.005)

    def stop(self):
        self._stop.set()
        self._thread.join()
        return self.peak_kib / 1024


def exe_name(pid):
    return os.path.basename(harness.exe_of(pid) or "")


def near(rgb, expected, tolerance=24):
    return all(abs(a - b) <= tolerance for a, b in zip(rgb, expected))


class WalletStandIn:
    """The wallet stand-in's record: each "/" load with the cookie it brought, each report,
    and the instruction /next hands out."""

    def __init__(self, test):
        self.loads = []       # Cookie header of each "/" request ("" without one)
        self.reports = []     # the reports' JSON values
        self._next = None
        self._lock = threading.Lock()
        self.server = test.wallet_server({"/report": self._report, "/next": self._serve_next})
        self.server.set_root(self._root)

    def _root(self, req):
        cookie = req.headers.get("cookie", "")
        with self._lock:
            self.loads.append(cookie)
            self._next = None  # an instruction stands until the next load
        headers = {"Content-Type": "text/html; charset=utf-8"}
        if COOKIE not in cookie:
            headers["Set-Cookie"] = COOKIE + "; Max-Age=3600; Path=/; Secure"
        return 200, headers, WALLET_PAGE

    def _report(self, req):
        report = json.loads(req.body.decode())
        with self._lock:
            # A report whose answer was lost with a killed network process comes again.
            if all(r["load"] != report["load"] for r in self.reports):
                self.reports.append(report)
        return 200, {"Content-Type": "text/plain"}, "ok"

    def _serve_next(self, req):
        # Held briefly so the page does not spin. The instruction stands until the next
        # load: a poll held across a network-process kill answers no one.
        deadline = time.monotonic() + 0.5
        while time.monotonic() < deadline:
            with self._lock:
                if self._next is not None:
                    return 200, {"Content-Type": "text/plain"}, self._next
            time.sleep(0.02)
        return 200, {"Content-Type": "text/plain"}, "wait"

    def tell_page(self, instruction):
        with self._lock:
            self._next = instruction

    def counts(self):
        with self._lock:
            return len(self.loads), len(self.reports)

    def wait_for_report(self, count, what):
        try:
            return harness.wait_until(lambda: self.counts()[1] >= count and self.reports[count - 1],
                                      timeout=60, message="report %d (%s)" % (count, what))
        except TimeoutError as e:
            seen = [r.path for r in self.server.requests if r.route != "/next"]
            polls = len(self.server.requests_for("/next"))
            raise AssertionError("%s; the stand-in saw %r and %d polls, reports %r" % (e, seen, polls, self.reports))


class PageRecoveryTest(harness.E2ETestCase):
    program_env = None  # entries added to the program's environment

    def setUp(self):
        super().setUp()
        self.wallet = WalletStandIn(self)
        self.session = self.webdriver_session(harness.e2e_binary(), env=self.program_env, accept_insecure_certs=True)
        self.log_path = self.session.driver._log.name  # the program's standard error
        self.window = self.program_window(self.session)
        programs = [p for p in self.session.browser_pids() if exe_name(p).startswith("talvo-wallet")]
        self.assertEqual(len(programs), 1, "the program among %r" % self.session.browser_pids())
        self.program = programs[0]

    def engine_processes(self, name):
        return page_processes.named(self.program, name)

    def log_lines(self, text):
        with open(self.log_path, errors="replace") as f:
            return [l for l in f.read().splitlines() if text in l]

    def click_page(self):
        """A real click in the middle of the window (on the wallet page, which has nothing
        to click)."""
        geometry = self.x.geometry(self.window)
        self.x.mouse_move(geometry["width"] // 2, geometry["height"] // 2, window=self.window)
        self.x.click(1)

    def kill(self, name):
        pids = self.engine_processes(name)
        self.assertTrue(pids, "no %s under the program" % name)
        for pid in pids:
            os.kill(pid, signal.SIGKILL)
        # Wait until they are gone (a dead process has no executable any more), so that a
        # later kill finds only their successors.
        harness.wait_until(lambda: not set(pids) & set(self.engine_processes(name)),
                           message="the killed %s to go" % name)
        return pids

    def assert_back(self, report_number, what):
        """The page came back for report `report_number`: its load brought the cookie, its
        bridge answered with the refusal, and its site data was there."""
        report = self.wallet.wait_for_report(report_number, what)
        self.assertEqual(report["bridge"], REFUSAL, what)
        self.assertEqual(report["stored"], STORED, what)
        self.assertIn(COOKIE, self.wallet.loads[-1], what)

    def told_and_back(self, instruction, what):
        """After the first load, tells the page to grow ("grow", "park") and sees it come back
        for the second report (the page holds no more than its cap, so a program without the
        limit gets its report of what it held instead)."""
        self.wallet.wait_for_report(1, "the start-up load")
        self.wallet.tell_page(instruction)
        report = self.wallet.wait_for_report(2, what)
        self.assertNotEqual(report.get("load"), "grown", "the page held %r MiB" % report.get("held"))
        self.assert_back(2, what)

    def centre_pixels(self):
        geometry = self.x.geometry(self.window)
        cx, cy = geometry["width"] // 2, geometry["height"] // 2
        out = self.x.run([harness.tool("window_pixels"), str(self.window), str(cx - 10), str(cy - 10), "20", "20"])
        return [tuple(int(w[i:i + 2], 16) for i in (0, 2, 4)) for w in out.split()]

    def shows_stopped_page(self):
        pixels = self.centre_pixels()
        return sum(near(p, BUTTON_RGB) for p in pixels) * 2 >= len(pixels)

    def test_page_process_killed_twice_and_network_process_once_the_page_comes_back(self):
        # The first load: it gets the cookie and stores its site data.
        first = self.wallet.wait_for_report(1, "the start-up load")
        self.assertEqual(first["bridge"], REFUSAL)
        self.assertIsNone(first["stored"])

        # The page process: a new one loads the page again.
        self.kill("WebKitWebProcess")
        self.assert_back(2, "after the page-process kill")

        # The network process: the engine starts a new one, and the page, which lost what the
        # old one held for it, is loaded again with its cookie.
        self.kill("WebKitNetworkProcess")
        self.assert_back(3, "after the network-process kill")
        self.assertEqual(self.wallet.reports[2]["href"], self.wallet.server.url("/"))
        self.assertEqual(len(self.log_lines(NETWORK_END_LINE)), 1)

        # A third end with no input since (the network process's counts as one): no reload,
        # the program's own page instead. Its button is drawn in the window; until then the
        # stand-in saw no load.
        loads_before = self.wallet.counts()[0]
        self.kill("WebKitWebProcess")
        harness.wait_until(self.shows_stopped_page, timeout=30, message="the stopped page's button")
        self.assertEqual(self.wallet.counts(), (loads_before, 3), "the page was loaded again")

        # Its button loads the wallet again, with its cookie and a bridge that answers.
        self.click_page()
        self.assert_back(4, "the stopped page's button")
        self.assertEqual(self.wallet.reports[3]["href"], self.wallet.server.url("/"))
        self.assertFalse(self.shows_stopped_page())

    def test_input_between_ends_keeps_the_page_and_without_it_the_third_end_stops(self):
        self.wallet.wait_for_report(1, "the start-up load")
        # Three ends within seconds, each after a click: every one is reloaded.
        for n in (2, 3, 4):
            if n > 2:
                self.click_page()
            self.kill("WebKitWebProcess")
            self.assert_back(n, "after kill %d" % (n - 1))

        # Then no input: of the next two ends, the second is the third since the click.
        self.kill("WebKitWebProcess")
        self.assert_back(5, "the second end since the last click")
        loads_before = self.wallet.counts()[0]
        self.kill("WebKitWebProcess")
        harness.wait_until(self.shows_stopped_page, timeout=30, message="the stopped page's button")
        self.assertEqual(self.wallet.counts(), (loads_before, 5), "the page was loaded again")
        self.assertEqual(len(self.log_lines("TALVO Wallet: the page's process crashed")), 5)


class PageMemoryLimitTest(PageRecoveryTest):
    program_env = {MEMORY_VARIABLE: str(TEST_MEMORY_LIMIT_MIB)}

    # The tests of the base class run once, there.
    test_page_process_killed_twice_and_network_process_once_the_page_comes_back = None
    test_input_between_ends_keeps_the_page_and_without_it_the_third_end_stops = None

    def test_a_page_past_its_memory_limit_is_ended_and_comes_back(self):
        peak = PeakWatch(self.program)
        # The engine ends the grown process at its limit, and the page is loaded again.
        self.told_and_back("grow", "the load after the memory end")
        peak_mib = peak.stop()
        self.assertEqual(len(self.log_lines(MEMORY_END_LINE)), 1)
        self.assertEqual(self.log_lines("TALVO Wallet: the page's process crashed"), [])
        print("page process seen at %.0f MiB at most, %.2f times its limit" % (peak_mib, peak_mib / TEST_MEMORY_LIMIT_MIB))
        self.assertLess(peak_mib, PEAK_BOUND * TEST_MEMORY_LIMIT_MIB)


class NetworkMemoryLimitTest(PageRecoveryTest):
    program_env = {NETWORK_MEMORY_VARIABLE: str(TEST_MEMORY_LIMIT_MIB)}

    test_page_process_killed_twice_and_network_process_once_the_page_comes_back = None
    test_input_between_ends_keeps_the_page_and_without_it_the_third_end_stops = None

    def test_a_page_parking_blobs_has_the_network_process_ended_and_comes_back(self):
        self.wallet.wait_for_report(1, "the start-up load")
        network = self.engine_processes("WebKitNetworkProcess")
        self.assertTrue(network, "no network process under the program")
        self.told_and_back("park", "the load after the network process's end")
        self.assertFalse(set(network) & set(self.engine_processes("WebKitNetworkProcess")),
                         "the network process is still the first one")
        self.assertEqual(len(self.log_lines(NETWORK_MEMORY_END_LINE)), 1)
        # The page's own process held no more than its own (default) limit lets it: it was
        # not what ended.
        self.assertEqual(self.log_lines(MEMORY_END_LINE), [])
        self.assertEqual(self.log_lines(NETWORK_END_LINE), [])


if __name__ == "__main__":
    harness.main()
