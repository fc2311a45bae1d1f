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
               scheme answering the same page bytes uncompressed.
Every figure is the median of its rounds. WebKit's MiniBrowser is measured for start-up
and memory too when it is installed. Then the Google Benchmark micro-benchmarks.

Both programs show the same page, served by the wallet stand-in (loopback TLS on the e2e
build's wallet address), so shell:// answers are readable from it.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

import harness  # noqa: E402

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
        build = os.path.abspath(args.build_dir)
        os.environ["TALVO_BUILD_DIR"] = build  # where the harness finds its X helpers
        self.wallet = os.path.join(build, "talvo-wallet-e2e")
        self.baseline = os.path.join(build, "talvo-baseline")
        self.page_bytes = os.path.join(build, "variants", "talvo-wallet-e2e", "dist", "index.html")
        for path in (self.wallet, self.baseline, self.page_bytes):
            if not os.path.exists(path):
                sys.exit("run_bench.py: %s is missing (build first)" % path)
        self.x = harness.Xvfb()
        self.scratch = harness.TempHome()
        self.server = harness.WalletServer(self.scratch.root, {"/bench.html": harness.html(PAGE)},
                                           lifetime=24 * 3600)
        self.page = self.server.url("/bench.html")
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
                round_trip_script, asset_url = commands
                for figure, script, argument in (("round trip", round_trip_script, None),
                                                 ("assets", FETCHES, asset_url)):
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
            ("wallet", self.wallet, [], (WALLET_ROUND_TRIP, "shell://localhost/index.html")),
            # The same first address as the wallet's (the stand-in's root), so both programs
            # do the same work before the bench page.
            ("baseline", self.baseline, ["--body=" + self.page_bytes, self.server.url("/")],
             (BASELINE_ROUND_TRIP, "bench://localhost/index.html")),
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
                for figure in ("round trip", "assets"))
            print("command round %d of %d done (us per call, %s)" % (i + 1, self.args.runs, values),
                  file=sys.stderr, flush=True)

    def report(self):
        figures = [
            ("start-up", "ms", 1.05, "session start to page painted"),
            ("memory", "MiB", 1.05, "PSS, program + web processes, 2 s idle"),
            ("memory (USS)", "MiB", 1.05, "private pages, same processes"),
            ("round trip", "us", 1.15, "per call, %d sequential after %d unrecorded" % (self.args.calls, self.args.warmup)),
            ("assets", "us", 1.10, "per fetch, %d sequential after %d unrecorded" % (self.args.calls, self.args.warmup)),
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
                lines.append("micro %-42s %10.1f %s median of %d" % (
                    b["run_name"], b["real_time"], b["time_unit"], runs))
    return lines


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--build-dir", default=os.path.join(HERE, "..", "build"))
    p.add_argument("--runs", type=int, default=11, help="command rounds")
    p.add_argument("--startup-runs", type=int, default=11, help="start-up and memory rounds")
    p.add_argument("--calls", type=int, default=2000, help="recorded calls per figure and round")
    p.add_argument("--warmup", type=int, default=200, help="unrecorded calls before them")
    p.add_argument("--no-minibrowser", dest="minibrowser", action="store_false")
    p.add_argument("--no-micro", dest="micro", action="store_false")
    p.add_argument("--profile", type=int, default=0, metavar="CALLS",
                   help="afterwards, run both programs once under callgrind with CALLS calls")
    args = p.parse_args()
    if min(args.runs, args.startup_runs) < 5:
        print("note: fewer than 5 runs", file=sys.stderr)

    bench = Bench(args)
    try:
        bench.rounds()
        lines = bench.report()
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
