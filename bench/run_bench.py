#!/usr/bin/env python3
"""`make bench`: the wallet against the bare engine (bench/baseline), measured in the same
run so that every figure is a ratio that holds on a noisy machine.

Start-up and memory: each program is started alone through WebKitWebDriver, with a fresh
HOME every time, in alternating order (after one unrecorded start of each, which fills the
page cache):
  start-up     new session (process start) until the page is loaded and painted twice;
  memory       PSS of the program and all its web-engine processes after 2 s idle.
Commands: each program is started alone again, in alternating order; its page first makes
a number of unrecorded calls (the engine compiles the loop and warms its caches), then:
  round trip   N sequential commands: the wallet's refused invoke, the baseline's bare
               fetch of its custom scheme;
  assets       N sequential fetches: shell://localhost/index.html, against the baseline
               scheme answering the same page bytes uncompressed;
  message trip N sequential commands on a page whose policy blocks ipc:, so the wallet's
               bridge sends them through the script message handler; the baseline posts the
               same text to its own handler, which answers with a script.
Every figure is the median of its rounds. WebKit's MiniBrowser is measured for start-up
and memory too when it is installed.
Cost growth: payloads and results of 1 KiB, 64 KiB, 1 MiB and 16 MiB (a JSON array of short
strings, or raw bytes), for each transport the wallet has (the ipc: command scheme, and the
script message handler a page falls back to when its policy blocks the scheme), against the
baseline moving the same bytes over its own scheme and message handler:
  post         the refused command carrying the payload; the baseline posts the same bytes;
  result       the benchmark build's test command answering with a body of the size
               (talvo-wallet-bench, bench/wallet/); the baseline answers the same bytes;
  channel      the same body delivered through the callback channel (inline when small,
               else queued and fetched by the page), against the same baseline answer.
Each row gives both times, the ratio, and the time per MiB at 1 and 16 MiB. Then what
wrong-key texts from a hostile third-party frame cost the wallet (memory, main-loop stalls,
floods; bench/hostile_load.py), how far past their memory limits the engine's processes get
before they are ended (bench/memory_limits.py), and the Google Benchmark micro-benchmarks.

Both programs show the same page, served by the wallet stand-in (loopback TLS on the e2e
build's wallet address), so shell:// answers are readable from it. As root the run has a
loopback network and X socket folder of its own (tests/e2e/own_network.sh), so it and the
browser tests can run on one machine at the same time.
"""

import argparse
import json
import os
import re
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

import harness  # noqa: E402
from hostile_load import HostileBench  # noqa: E402
from memory_limits import MemoryLimitBench  # noqa: E402

MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"

PAGE = "<!doctype html><title>bench</title><p>bench page</p>"

PAINTED = """
const done = arguments[arguments.length - 1];
requestAnimationFrame(() => requestAnimationFrame(() => done(true)));
"""

# Sequential, so the figure is the round trip of one call, not the engine's concurrency.
WALLET_ROUND_TRIP = """
const [count, done] = arguments;
const invoke = window.__SHELL_INTERNALS__.invoke;
(async () => {
  let refused = 0;
  const start = performance.now();
  for (let i = 0; i < count; i++) {
    try { await invoke('plugin:window|set_title', { title: 'x' }); } catch (e) { refused++; }
  }
  done({ ms: performance.now() - start, settled: refused });
})().catch((e) => done({ error: String(e) }));
"""

BASELINE_ROUND_TRIP = """
const [count, done] = arguments;
(async () => {
  let settled = 0;
  const start = performance.now();
  for (let i = 0; i < count; i++) {
    const r = await fetch('bench://localhost/command', { method: 'POST', body: '{"title":"x"}' });
    await r.text();
    settled++;
  }
  done({ ms: performance.now() - start, settled: settled });
})().catch((e) => done({ error: String(e) }));
"""

# The same command on the page whose policy blocks ipc:, so the wallet's bridge sends it
# through the script message handler (and on through the program's own script world); the
# baseline posts the bridge's text for it to its own handler, which answers with a script.
BASELINE_MESSAGE_TRIP = """
const [count, done] = arguments;
const text = JSON.stringify({ cmd: 'plugin:window|set_title', callback: 1, error: 2, payload: { title: 'x' },
  options: { customProtocolIpcBlocked: true }, __SHELL_INVOKE_KEY__: '00000000000000000000' });
(async () => {
  let settled = 0;
  const start = performance.now();
  for (let i = 0; i < count; i++) {
    await new Promise((resolve) => { window.__benchAnswer = resolve; window.webkit.messageHandlers.bench.postMessage(text); });
    settled++;
  }
  done({ ms: performance.now() - start, settled: settled });
})().catch((e) => done({ error: String(e) }));
"""

FETCHES = """
const [url, count, done] = arguments;
(async () => {
  let bytes = 0;
  const start = performance.now();
  for (let i = 0; i < count; i++) {
    const r = await fetch(url);
    bytes += (await r.arrayBuffer()).byteLength;
  }
  done({ ms: performance.now() - start, settled: count, bytes: bytes });
})().catch((e) => done({ error: String(e) }));
"""


# The growth table's page side. G.prepare builds a row's payload once (untimed); G.run makes
# `count` sequential calls of one row and checks every answer's size. The JSON body is built
# exactly as bench/common/sized_body.h writes it.
GROWTH_SETUP = r"""
const I = window.__SHELL_INTERNALS__;
function jsonItems(n) { return n >= 69 ? Math.floor((n - 69) / 65) + 2 : 1; }
function sizedJson(n) {
  const full = jsonItems(n) - 1;
  const last = n - 1 - 65 * full - 1;
  return '[' + ('"' + 'j'.repeat(62) + '",').repeat(full) + '"' + 'j'.repeat(last - 2) + '"]';
}
function sizedRaw(n) {
  const bytes = new Uint8Array(n);
  for (let i = 0; i < n; i++) bytes[i] = i % 251;
  return bytes.buffer;
}
// What the wallet's payload encoder does with bytes on the message path. The baseline's
// JSON goes through it too: the engine's JSON.stringify builds its text another way without
// a replacer, which makes posting it slower, and the baseline is to be the floor.
function replacer(key, value) {
  if (typeof value !== 'object' || value === null) return value;
  return value instanceof ArrayBuffer ? Array.from(new Uint8Array(value)) : value;
}
function check(kind, size, value) {
  const got = kind === 'json' ? (Array.isArray(value) ? value.length : -1)
                              : (value instanceof ArrayBuffer ? value.byteLength : Array.isArray(value) ? value.length : -1);
  const want = kind === 'json' ? jsonItems(size) : size;
  if (got !== want) throw new Error(kind + ' ' + size + ': got ' + got + ', want ' + want);
}
function answer(post) {
  return new Promise((resolve) => { window.__benchAnswer = resolve; post(); });
}
// The text a posted command's rejection carried last (the refusal, or a size answer).
let rejection = null;
const calls = {
  'wallet post': async (row) => {
    await I.invoke('plugin:window|set_title', row.payload).then(
      () => { throw new Error('the refused command resolved'); },
      (e) => { rejection = String(e); });
  },
  'wallet result': async (row) => {
    check(row.kind, row.size, await I.invoke('plugin:bench|sized', { kind: row.kind, size: row.size }));
  },
  'wallet channel': async (row) => {
    let deliver;
    const delivered = new Promise((resolve) => { deliver = resolve; });
    const channel = I.transformCallback((value) => deliver(value), true);
    const [none, value] = await Promise.all([
      I.invoke('plugin:bench|sized', { kind: row.kind, size: row.size, channel }), delivered]);
    check(row.kind, row.size, value);
  },
  'baseline post scheme': async (row) => {
    const body = row.kind === 'json' ? JSON.stringify(row.payload, replacer) : row.payload;
    await (await fetch('bench://localhost/post', { method: 'POST', body })).text();
  },
  'baseline result scheme': async (row) => {
    const r = await fetch('bench://localhost/sized?kind=' + row.kind + '&size=' + row.size);
    check(row.kind, row.size, row.kind === 'json' ? await r.json() : await r.arrayBuffer());
  },
  'baseline post message': async (row) => {
    await answer(() => window.webkit.messageHandlers.bench.postMessage(JSON.stringify({
      cmd: 'plugin:window|set_title', callback: 1, error: 2, payload: row.payload,
      options: { customProtocolIpcBlocked: true }, __SHELL_INVOKE_KEY__: '00000000000000000000' }, replacer)));
  },
  'baseline result message': async (row) => {
    check(row.kind, row.size, await answer(() => window.webkit.messageHandlers.bench.postMessage(
      'sized:kind=' + row.kind + '&size=' + row.size)));
  },
};
window.G = {
  // The JSON payload is an object holding the array: the bridge sends a bare array as
  // bytes (one per element), which would post a fraction of the size as raw bytes. The
  // array is 10 bytes short of the size, so {"items":…} is the size exactly.
  prepare(kind, size) {
    window.G.row = { kind, size, payload: kind === 'json' ? { items: JSON.parse(sizedJson(size - 10)) } : sizedRaw(size) };
  },
  // The length of the text the bridge posts for this row's payload on the message path.
  messageLength() {
    return JSON.stringify({ cmd: 'plugin:window|set_title', callback: 4294967295, error: 4294967295,
      options: { customProtocolIpcBlocked: true }, payload: window.G.row.payload,
      __SHELL_INVOKE_KEY__: '00000000000000000000' }, replacer).length;
  },
  async run(call, count) {
    const f = calls[call];
    rejection = null;
    const start = performance.now();
    for (let i = 0; i < count; i++) await f(window.G.row);
    return performance.now() - start;
  },
  rejection() { return rejection; },
};
"""

GROWTH_RUN = """
const [call, count, done] = arguments;
window.G.run(call, count).then((ms) => done({ ms: ms, settled: count, rejection: window.G.rejection() }),
                               (e) => done({ error: String(e) }));
"""

REFUSAL = "Command plugin:window|set_title not allowed by ACL"


def command_limit():
    """The largest command message the program takes in (src/bridge/command/command_limits.hpp),
    or None when it has no such limit. A larger message is dropped unanswered, so the table
    cannot time it."""
    path = os.path.join(HERE, "..", "src", "bridge", "command", "command_limits.hpp")
    try:
        with open(path) as f:
            text = f.read()
    except OSError:
        return None
    m = re.search(r"kMaxCommandBytes\s*=\s*std::size_t\{(\d+)\}((?:\s*\*\s*\d+)*)", text)
    if not m:
        return None
    value = int(m.group(1))
    for factor in re.findall(r"\d+", m.group(2)):
        value *= int(factor)
    return value

GROWTH_SIZES = [(1 << 10, "1 KiB", 100), (64 << 10, "64 KiB", 30), (1 << 20, "1 MiB", 8), (16 << 20, "16 MiB", 2)]
GROWTH_OPS = ("post", "result", "channel")
GROWTH_TRANSPORTS = (("scheme", "command scheme (ipc:)"), ("message", "script message handler"))
GROWTH_ROW_GOAL = 1.25
GROWTH_PER_MIB_GOAL = 2.0


def memory_kib(pid):
    """(PSS, USS) of one process in KiB; zeros when it is gone. PSS shares pages out among
    every process that maps them, so it moves with whatever else runs on the machine; the
    private (unique) set does not, and is reported beside it."""
    pss = uss = 0
    try:
        with open("/proc/%d/smaps_rollup" % pid) as f:
            for line in f:
                if line.startswith("Pss:"):
                    pss = int(line.split()[1])
                elif line.startswith(("Private_Clean:", "Private_Dirty:")):
                    uss += int(line.split()[1])
    except OSError:
        pass
    return pss, uss


def process_tree(pid):
    tree = [pid]
    i = 0
    while i < len(tree):
        tree.extend(harness.children_of(tree[i]))
        i += 1
    return tree


class Bench:
    def __init__(self, args):
        self.args = args
        build = self.build = os.path.abspath(args.build_dir)
        os.environ["TALVO_BUILD_DIR"] = build  # where the harness finds its X helpers
        self.wallet = os.path.join(build, "talvo-wallet-e2e")
        self.wallet_bench = os.path.join(build, "talvo-wallet-bench")
        self.baseline = os.path.join(build, "talvo-baseline")
        self.page_bytes = os.path.join(build, "variants", "talvo-wallet-e2e", "dist", "index.html")
        for path in (self.wallet, self.baseline, self.page_bytes) + ((self.wallet_bench,) if args.growth else ()):
            if not os.path.exists(path):
                sys.exit("run_bench.py: %s is missing (build first)" % path)
        self.x = harness.Xvfb()
        self.scratch = harness.TempHome()
        # The same page with a policy that blocks the ipc: scheme, so the wallet's bridge
        # falls back to the script message handler (the baseline only posts messages there).
        self.server = harness.WalletServer(self.scratch.root, {
            "/bench.html": harness.html(PAGE),
            "/bench-message.html": harness.html(PAGE, headers={"Content-Security-Policy": "connect-src 'self'"}),
        }, lifetime=24 * 3600)
        self.page = self.server.url("/bench.html")
        self.growth = {}  # (transport, op, kind, size) -> program -> [us per call]
        self.growth_notes = {}  # (transport, op, kind, size) -> why the row is not the usual one
        self.limit = command_limit()
        self.results = {}  # figure -> program -> [values]
        self.logs = os.path.join(build, "bench-logs")
        os.makedirs(self.logs, exist_ok=True)
        self.driver_log = os.path.join(self.logs, "current.log")
        self.failures = 0

    def close(self):
        self.server.close()
        self.x.close()
        self.scratch.cleanup()

    def env(self, home):
        return harness.program_env(self.x.display, home, {"SHELL_WEBVIEW_AUTOMATION": "true"})

    def record(self, figure, program, value):
        self.results.setdefault(figure, {}).setdefault(program, []).append(value)

    def run_program(self, name, binary, args, commands, close_window=False, record=True):
        # A run whose session breaks is told on standard error and run again, twice at most.
        for attempt in range(3):
            try:
                return self.run_program_once(name, binary, args, commands, close_window, record)
            except (harness.WebDriverError, RuntimeError, OSError) as e:
                log = os.path.join(self.logs, "%s-failed-%d.log" % (name, self.failures))
                self.failures += 1
                if os.path.exists(self.driver_log):
                    os.replace(self.driver_log, log)
                print("%s: run failed (%r); driver and program output in %s" % (name, e, log),
                      file=sys.stderr, flush=True)
                if attempt == 2:
                    raise

    def run_program_once(self, name, binary, args, commands, close_window=False, record=True):
        """Without commands: start-up and memory. With them: the command figures (their
        unrecorded calls first)."""
        home = harness.TempHome()
        driver = harness.WebDriver(self.env(home), log_path=self.driver_log, cwd=home.root)
        session = None
        figures = {}
        try:
            start = time.monotonic()
            session = driver.new_session(binary, args=args, accept_insecure_certs=True, timeout=300)
            session.navigate(self.page, timeout=300)
            session.execute_async(PAINTED, timeout=300)
            if commands is None:
                figures["start-up"] = (time.monotonic() - start) * 1000.0
                time.sleep(2.0)
                pids = []
                for pid in session.browser_pids():
                    pids.extend(process_tree(pid))
                sizes = [memory_kib(p) for p in pids]
                figures["memory"] = sum(pss for pss, _ in sizes) / 1024.0
                figures["memory (USS)"] = sum(uss for _, uss in sizes) / 1024.0
            else:
                session.set_timeouts(script_ms=600000)
                round_trip_script, asset_url, message_script = commands
                for figure, script, argument in (("round trip", round_trip_script, None),
                                                 ("assets", FETCHES, asset_url),
                                                 ("message trip", message_script, None)):
                    if figure == "message trip":
                        session.navigate(self.server.url("/bench-message.html"), timeout=300)
                    if self.args.warmup:
                        self.calls(session, name, figure + " (warm-up)", script, argument, self.args.warmup)
                    figures[figure] = self.calls(session, name, figure, script, argument, self.args.calls)
            if close_window:
                # The program ends by itself when its window closes (a profiler writes its
                # output only then).
                pids = session.browser_pids()
                for pid in pids:
                    for window in self.x.search(pid=pid):
                        self.x.send_wm_delete(window)
                harness.wait_until(lambda: not any(os.path.exists("/proc/%d" % p) for p in pids),
                                   timeout=300, interval=0.5, message="%s to exit" % name)
        finally:
            if session is not None:
                session.delete()
            driver.close()
            home.cleanup()
        # Only a whole run counts.
        if record:
            for figure, value in figures.items():
                self.record(figure, name, value)

    def calls(self, session, name, figure, script, argument, count):
        """Microseconds per call over `count` sequential calls of `script`."""
        args = (count,) if argument is None else (argument, count)
        r = session.execute_async(script, *args, timeout=660)
        self.check(name, figure, r, count)
        return r["ms"] * 1000.0 / count

    @staticmethod
    def check(name, what, result, count):
        if not isinstance(result, dict) or "error" in result or result.get("settled") != count:
            raise RuntimeError("%s %s: %r" % (name, what, result))

    def programs(self):
        return [
            ("wallet", self.wallet, [], (WALLET_ROUND_TRIP, "shell://localhost/index.html", WALLET_ROUND_TRIP)),
            # The same first address as the wallet's (the stand-in's root), so both programs
            # do the same work before the bench page.
            ("baseline", self.baseline, ["--body=" + self.page_bytes, self.server.url("/")],
             (BASELINE_ROUND_TRIP, "bench://localhost/index.html", BASELINE_MESSAGE_TRIP)),
            ("MiniBrowser", MINIBROWSER, ["--automation", self.server.url("/")], None),
        ]

    def rounds(self):
        wallet, baseline, mini = self.programs()
        starts = [wallet, baseline]
        if self.args.minibrowser and os.access(MINIBROWSER, os.X_OK):
            starts.append(mini)
        for name, binary, args, _ in starts:
            self.run_program(name, binary, args, None, record=False)
        for i in range(self.args.startup_runs):
            for name, binary, args, _ in (starts if i % 2 == 0 else starts[::-1]):
                self.run_program(name, binary, args, None)
            print("start-up round %d of %d done" % (i + 1, self.args.startup_runs), file=sys.stderr, flush=True)
        for i in range(self.args.runs):
            for name, binary, args, commands in ([wallet, baseline] if i % 2 == 0 else [baseline, wallet]):
                self.run_program(name, binary, args, commands)
            # This round's values beside the medians: on a noisy machine they show which
            # rounds moved a figure.
            values = "; ".join(
                "%s: %s" % (figure, ", ".join("%s %.1f" % (name, self.results[figure][name][-1])
                                              for name in ("wallet", "baseline")))
                for figure in ("round trip", "assets", "message trip"))
            print("command round %d of %d done (us per call, %s)" % (i + 1, self.args.runs, values),
                  file=sys.stderr, flush=True)

    def growth_program(self, name):
        """One session of one program: every growth row of both transports, in size order."""
        home = harness.TempHome()
        driver = harness.WebDriver(self.env(home), log_path=self.driver_log, cwd=home.root)
        session = None
        values = {}
        try:
            if name == "wallet":
                session = driver.new_session(self.wallet_bench, accept_insecure_certs=True, timeout=300)
            else:
                session = driver.new_session(self.baseline, args=[self.server.url("/")],
                                             accept_insecure_certs=True, timeout=300)
            session.set_timeouts(script_ms=1800000)
            for transport, _ in GROWTH_TRANSPORTS:
                path = "/bench.html" if transport == "scheme" else "/bench-message.html"
                session.navigate(self.server.url(path), timeout=300)
                session.execute(GROWTH_SETUP)
                for size, _, count in GROWTH_SIZES:
                    for kind in ("json", "raw"):
                        session.execute("window.G.prepare(arguments[0], arguments[1]);", kind, size)
                        for op in GROWTH_OPS:
                            if name == "wallet":
                                call = "wallet " + op
                            elif op == "post":
                                call = "baseline post " + transport
                            elif op == "result":
                                call = "baseline result " + transport
                            else:
                                continue  # the baseline has no channel: its answer is the result row's
                            what = "growth %s %s %s %d" % (transport, call, kind, size)
                            if (name == "wallet" and op == "post" and transport == "message" and self.limit and
                                    session.execute("return window.G.messageLength();") > self.limit):
                                self.growth_notes[(transport, op, kind, size)] = (
                                    "message over the %d MiB command limit: dropped unanswered" % (self.limit >> 20))
                                continue
                            # One unrecorded call first: the first of a size also grows the
                            # engine's buffers.
                            self.check(name, what, session.execute_async(GROWTH_RUN, call, 1, timeout=1800), 1)
                            r = session.execute_async(GROWTH_RUN, call, count, timeout=1800)
                            self.check(name, what, r, count)
                            values[(transport, op, kind, size)] = r["ms"] * 1000.0 / count
                            if r.get("rejection") not in (None, REFUSAL):
                                self.growth_notes[(transport, op, kind, size)] = "answered: %s" % r["rejection"]
        finally:
            if session is not None:
                session.delete()
            driver.close()
            home.cleanup()
        for key, value in values.items():
            self.growth.setdefault(key, {}).setdefault(name, []).append(value)

    def growth_rounds(self):
        for i in range(self.args.growth_rounds):
            for name in (["wallet", "baseline"] if i % 2 == 0 else ["baseline", "wallet"]):
                for attempt in range(3):
                    try:
                        self.growth_program(name)
                        break
                    except (harness.WebDriverError, RuntimeError, OSError) as e:
                        log = os.path.join(self.logs, "growth-%s-failed-%d.log" % (name, self.failures))
                        self.failures += 1
                        if os.path.exists(self.driver_log):
                            os.replace(self.driver_log, log)
                        print("growth %s: run failed (%r); driver and program output in %s" % (name, e, log),
                              file=sys.stderr, flush=True)
                        if attempt == 2:
                            raise
            print("growth round %d of %d done" % (i + 1, self.args.growth_rounds), file=sys.stderr, flush=True)

    def growth_report(self):
        if not self.growth:
            return []
        rounds = self.args.growth_rounds
        lines = ["cost growth: microseconds per call, median of %d rounds; ratio wallet / baseline "
                 "(goal <= %.2f each); per MiB from 1 to 16 MiB (goal: within a factor of %.0f)" % (
                     rounds, GROWTH_ROW_GOAL, GROWTH_PER_MIB_GOAL)]
        missed = []

        def median(transport, op, kind, size, program):
            v = self.growth.get((transport, op, kind, size), {}).get(program)
            return statistics.median(v) if v else None

        for transport, title in GROWTH_TRANSPORTS:
            lines.append("  %s" % title)
            lines.append("    %-13s %-7s %12s %12s %6s" % ("row", "size", "wallet us", "baseline us", "ratio"))
            for op in GROWTH_OPS:
                for kind in ("json", "raw"):
                    for size, label, count in GROWTH_SIZES:
                        w = median(transport, op, kind, size, "wallet")
                        b = median(transport, "post" if op == "post" else "result", kind, size, "baseline")
                        note = self.growth_notes.get((transport, op, kind, size))
                        if w is None or b is None:
                            if note:
                                lines.append("    %-13s %-7s %12s %12.1f        (%s)" % (
                                    op + " " + kind, label, "-", b or float("nan"), note))
                            continue
                        ratio = w / b if b else float("nan")
                        flag = "" if ratio <= GROWTH_ROW_GOAL else "  MISSED"
                        if flag:
                            missed.append("%s %s %s %s" % (transport, op, kind, label))
                        lines.append("    %-13s %-7s %12.1f %12.1f %6.2f%s%s" % (
                            op + " " + kind, label, w, b, ratio, flag, "  (%s)" % note if note else ""))
                    small = median(transport, op, kind, 1 << 20, "wallet")
                    large = median(transport, op, kind, 16 << 20, "wallet")
                    base_small = median(transport, "post" if op == "post" else "result", kind, 1 << 20, "baseline")
                    base_large = median(transport, "post" if op == "post" else "result", kind, 16 << 20, "baseline")
                    if small and not large and self.growth_notes.get((transport, op, kind, 16 << 20)):
                        lines.append("    %-13s per MiB: wallet %.0f us at 1 MiB; 16 MiB not timed" % (op + " " + kind, small))
                    if small and large:
                        growth = (large / 16.0) / small
                        ok = 1.0 / GROWTH_PER_MIB_GOAL <= growth <= GROWTH_PER_MIB_GOAL
                        if not ok:
                            missed.append("%s %s %s per MiB" % (transport, op, kind))
                        lines.append("    %-13s per MiB: wallet %.0f us at 1 MiB, %.0f us at 16 MiB (x%.2f%s)%s" % (
                            op + " " + kind, small, large / 16.0, growth, "" if ok else ", MISSED",
                            "; baseline x%.2f" % ((base_large / 16.0) / base_small) if base_small and base_large else ""))
        lines.append("  cost growth goals: %s" % ("all met" if not missed else "MISSED for " + ", ".join(missed)))
        return lines

    def report(self):
        figures = [
            ("start-up", "ms", 1.05, "session start to page painted"),
            ("memory", "MiB", 1.05, "PSS, program + web processes, 2 s idle"),
            ("memory (USS)", "MiB", 1.05, "private pages, same processes"),
            ("round trip", "us", 1.15, "per call, %d sequential after %d unrecorded" % (self.args.calls, self.args.warmup)),
            ("assets", "us", 1.10, "per fetch, %d sequential after %d unrecorded" % (self.args.calls, self.args.warmup)),
            ("message trip", "us", 1.25, "per call through the script message handler, %d sequential after %d "
                                        "unrecorded" % (self.args.calls, self.args.warmup)),
        ]
        lines = []
        for figure, unit, goal, what in figures:
            values = self.results.get(figure, {})
            if "wallet" not in values or "baseline" not in values:
                continue
            w = statistics.median(values["wallet"])
            b = statistics.median(values["baseline"])
            ratio = w / b if b else float("nan")
            # The ratio of each round (the programs ran back to back) shows the spread.
            per_round = sorted(a / c for a, c in zip(values["wallet"], values["baseline"]) if c)
            lines.append("%-12s wallet %9.1f %-3s baseline %9.1f %-3s ratio %5.2f (goal <= %.2f, %s) "
                         "runs %d, round ratios %.2f-%.2f  [%s]" % (
                             figure, w, unit, b, unit, ratio, goal, "met" if ratio <= goal else "MISSED",
                             len(values["wallet"]), per_round[0], per_round[-1], what))
            if "MiniBrowser" in values:
                m = statistics.median(values["MiniBrowser"])
                lines.append("%-12s wallet %9.1f %-3s MiniBrowser %6.1f %-3s ratio %5.2f runs %d" % (
                    figure, w, unit, m, unit, w / m if m else float("nan"), len(values["MiniBrowser"])))
        return lines


def profile(bench, calls, out_dir):
    """Runs each program once with its UI process under callgrind and returns report lines:
    instructions of the UI process per program and the wallet's top self-cost entries."""
    lines = []
    totals = {}
    for name, binary, args, commands in bench.programs()[:2]:
        out = os.path.join(out_dir, "callgrind.%s.out" % name)
        wrapper = os.path.join(out_dir, "%s-under-callgrind" % name)
        with open(wrapper, "w") as f:
            f.write("#!/bin/sh\nexec valgrind --tool=callgrind --callgrind-out-file=%s %s \"$@\"\n" % (out, binary))
        os.chmod(wrapper, 0o755)
        saved = bench.args.calls, bench.args.warmup
        bench.args.calls, bench.args.warmup = calls, 0
        try:
            bench.run_program(name + " (callgrind)", wrapper, args, commands, close_window=True, record=False)
        finally:
            bench.args.calls, bench.args.warmup = saved
        annotate = subprocess.run(["callgrind_annotate", "--inclusive=no", out],
                                  capture_output=True, text=True).stdout
        entries = []
        for line in annotate.splitlines():
            line = line.strip()
            if "PROGRAM TOTALS" in line:
                totals[name] = int(line.split()[0].replace(",", ""))
            elif entries is not None and line and line[0].isdigit() and "(" in line and ":" in line:
                entries.append(line)
        if name == "wallet":
            lines.append("profile: top self-cost entries of the wallet's UI process (callgrind, %d calls "
                         "and %d fetches after start-up):" % (calls, calls))
            lines.extend("  " + e for e in entries[:15])
    if "wallet" in totals and "baseline" in totals:
        lines.insert(0, "profile: UI-process instructions, start-up + %d calls + %d fetches: wallet %d, "
                        "baseline %d, ratio %.2f" % (calls, calls, totals["wallet"], totals["baseline"],
                                                     totals["wallet"] / totals["baseline"]))
    return lines


def micro_benchmarks(build_dir, runs):
    lines = []
    for exe in ("talvo_bench", "talvo_host_bench"):
        path = os.path.join(build_dir, exe)
        if not os.path.exists(path):
            path = os.path.join(build_dir, "bench", exe)
        if not os.path.exists(path):
            lines.append("micro %s: not built" % exe)
            continue
        out = subprocess.run([path, "--benchmark_repetitions=%d" % runs,
                              "--benchmark_report_aggregates_only=true", "--benchmark_format=json"],
                             check=True, capture_output=True, text=True).stdout
        for b in json.loads(out)["benchmarks"]:
            if b.get("aggregate_name") == "median":
                # The growth benchmarks set their own, fewer, repetitions.
                lines.append("micro %-42s %10.1f %s median of %d" % (
                    b["run_name"].split("/min_time")[0], b["real_time"], b["time_unit"], b.get("repetitions", runs)))
    return lines


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--build-dir", default=os.path.join(HERE, "..", "build"))
    p.add_argument("--runs", type=int, default=11, help="command rounds")
    p.add_argument("--startup-runs", type=int, default=11, help="start-up and memory rounds")
    p.add_argument("--calls", type=int, default=2000, help="recorded calls per figure and round")
    p.add_argument("--warmup", type=int, default=200, help="unrecorded calls before them")
    p.add_argument("--growth-rounds", type=int, default=3, help="rounds of the cost-growth table")
    p.add_argument("--no-growth", dest="growth", action="store_false", help="leave out the cost-growth table")
    p.add_argument("--hostile-rounds", type=int, default=3,
                   help="rounds of the hostile-page figures (bench/hostile_load.py); 0 leaves them out")
    p.add_argument("--limit-rounds", type=int, default=3,
                   help="rounds of the memory-limit figures (bench/memory_limits.py); 0 leaves them out")
    p.add_argument("--no-minibrowser", dest="minibrowser", action="store_false")
    p.add_argument("--no-micro", dest="micro", action="store_false")
    p.add_argument("--profile", type=int, default=0, metavar="CALLS",
                   help="afterwards, run both programs once under callgrind with CALLS calls")
    args = p.parse_args()
    harness.in_own_network()  # the stand-in's fixed port, and X sockets of its own
    if min(args.runs, args.startup_runs) < 5:
        print("note: fewer than 5 runs", file=sys.stderr)

    bench = Bench(args)
    try:
        bench.rounds()
        if args.growth:
            bench.growth_rounds()
        hostile_lines = []
        if args.hostile_rounds:
            hostile = HostileBench(bench)
            try:
                for i in range(args.hostile_rounds):
                    hostile.round()
                    print("hostile-page round %d of %d done" % (i + 1, args.hostile_rounds), file=sys.stderr, flush=True)
                hostile_lines = hostile.report()
            finally:
                hostile.close()
        limit_lines = []
        if args.limit_rounds:
            limits = MemoryLimitBench(bench)
            for i in range(args.limit_rounds):
                limits.round()
                print("memory-limit round %d of %d done" % (i + 1, args.limit_rounds), file=sys.stderr, flush=True)
            limit_lines = limits.report()
        lines = bench.report()
        lines.extend(bench.growth_report())
        lines.extend(hostile_lines)
        lines.extend(limit_lines)
        if args.profile:
            lines.extend(profile(bench, args.profile, bench.logs))
    finally:
        bench.close()
    lines.append("(%d logical processors; medians of the rounds above)" % os.cpu_count())
    if args.micro:
        lines.extend(micro_benchmarks(args.build_dir, args.runs))
    print("\n".join(lines))


if __name__ == "__main__":
    main()
