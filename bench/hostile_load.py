"""The hostile page's figures (tests/e2e/hostile_frame.py): what wrong-key texts from a
third-party frame cost the wallet (the e2e build on the bench's wallet stand-in).

  memory   the peak of the program's resident set while a text is handled (the peak reset
           through /proc/PID/clear_refs first) over its size before, per byte of the text;
  stall    the longest time the program's main loop took to answer a _NET_WM_PING sent to its
           window every 5 ms (tools/wm_ping), beside the longest of an idle second before and
           the time the program's own JSON check takes over the same text (tools/json_scan_time);
  flood    the program's resident set after each batch of wrong-key requests, the median of
           the later batches over that of the first ones;
  typed    the peak of the program's resident set while a Uint8Array the frame posts to the
           "ipc" handler is answered (the top page's next command answered), over its size.

Goals: memory at most 4 times the text and a stall no longer than one check of the text beyond
an idle one's (for a message under the limit, which the engine itself copies about four times
and the program checks once: memory at most 6 times, the stall shown only); later flood batches
within 5 % of the first ones; a posted Uint8Array at most 4 times its size (the engine once
rebuilt it in the program's process element by element, at about 540 times)."""

import json
import os
import statistics
import subprocess
import time

import harness
from hostile_frame import (FLOOD, FLOOD_BODY, FRAME, KEYLESS_CASES, TOP, HostilePage, TlsPageServer,
                           status_kib, zeros_for)

GROUP = 3
BATCHES = 1 + 2 * GROUP
PLATEAU_GOAL = 0.05
TYPED_SIZES = (1 << 20, 4 << 20)
TYPED_GOAL = 4


def goals(way, line):
    """(memory per byte of the text, whether the stall is held to one check of the text)."""
    copied = way == "handler" and "larger than" not in line  # a message the engine hands over
    return (6, False) if copied else (4, True)


class HostileBench:
    def __init__(self, bench):
        self.bench = bench
        self.tools = os.path.join(bench.build, "bench", "tools")
        for name in ("wm_ping", "json_scan_time"):
            if not os.access(os.path.join(self.tools, name), os.X_OK):
                raise RuntimeError("%s is missing (make bench builds it)" % name)
        self.frames = TlsPageServer(bench.scratch.path("frame-certificate"), {"/frame.html": harness.html(FRAME)},
                                    lifetime=24 * 3600)
        bench.server.handlers["/hostile-top.html"] = harness.html(TOP % self.frames.url("/frame.html"))
        self.values = {}  # figure -> [values]

    def close(self):
        self.frames.close()

    def record(self, figure, value):
        self.values.setdefault(figure, []).append(value)

    def pinged(self, window, during):
        """The longest time in ms the program's main loop took to answer a ping while during() ran."""
        pinger = subprocess.Popen([os.path.join(self.tools, "wm_ping"), str(window), "5"], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, env=dict(os.environ, **self.bench.x.env()))
        try:
            during()
        finally:
            pinger.stdin.close()
            ping = json.loads(pinger.stdout.read())
            pinger.wait(timeout=10)
        if ping["answered"] == 0:
            raise RuntimeError("the main loop answered no ping: %r" % ping)
        return ping["max_ms"]

    def scan_ms(self, text, home):
        path = home.path("scanned.json")
        with open(path, "w") as f:
            f.write(text)
        out = subprocess.run([os.path.join(self.tools, "json_scan_time"), path], check=True,
                             capture_output=True, text=True)
        os.unlink(path)
        return float(out.stdout)

    def round(self):
        home = harness.TempHome()
        log = os.path.join(self.bench.logs, "hostile.log")
        driver = harness.WebDriver(self.bench.env(home), log_path=log, cwd=home.root)
        session = None
        try:
            session = driver.new_session(self.bench.wallet, accept_insecure_certs=True, timeout=300)
            page = HostilePage(session, self.bench.server.url("/hostile-top.html"), log)
            window = harness.wait_until(lambda: (self.bench.x.search(pid=page.program) or [None])[0],
                                        timeout=60, message="the program's window")
            for way, size, line in KEYLESS_CASES:
                idle = self.pinged(window, lambda: time.sleep(1.0))
                sent, stall = [], []

                def during():
                    def handled():
                        sent.append(page.send_keyless(way, size, line))
                        if way == "scheme":
                            page.ask_frame("settled")
                        session.later_command()
                    stall.append(self.pinged(window, handled))

                growth = page.peak_growth(during)
                key = "%s %d MB" % (way, size // 1000000)
                self.record(key + " memory", growth / len(sent[0]))
                self.record(key + " stall", stall[0])
                self.record(key + " idle", idle)
                self.record(key + " check", self.scan_ms(sent[0], home))
            for size in TYPED_SIZES:
                def posted():
                    if page.ask_frame("typed", size=size) != "posted":
                        raise RuntimeError("the frame did not post its Uint8Array")
                    session.later_command()
                self.record("typed %d MiB memory" % (size >> 20), page.peak_growth(posted) / size)
            after = []
            for _ in range(BATCHES):
                result = page.ask_frame("flood", count=FLOOD, zeros=zeros_for(FLOOD_BODY))
                if result.get("settled") != FLOOD:
                    raise RuntimeError("flood batch: %r" % result)
                after.append(status_kib(page.program, "VmRSS"))
            first = statistics.median(after[1:1 + GROUP])
            self.record("flood growth", statistics.median(after[1 + GROUP:]) / first - 1)
            self.record("flood first MiB", first / 1024)
        finally:
            if session is not None:
                session.delete()
            driver.close()
            home.cleanup()

    def report(self):
        rounds = len(self.values.get("flood growth", []))
        if not rounds:
            return []
        median = lambda figure: statistics.median(self.values[figure])
        lines = ["hostile page: wrong-key texts from a third-party frame, median of %d rounds" % rounds]
        for way, size, line in KEYLESS_CASES:
            key = "%s %d MB" % (way, size // 1000000)
            memory, stall, idle, check = (median(key + " " + f) for f in ("memory", "stall", "idle", "check"))
            goal, held = goals(way, line)
            met = memory <= goal and (not held or stall <= check + idle)
            lines.append("  %-14s resident set x%.2f the text (goal <= %d), longest stall %.0f ms "
                         "(idle %.0f ms, one check of the text %.0f ms)  %s" % (
                             key, memory, goal, stall, idle, check, "met" if met else "MISSED"))
        for size in TYPED_SIZES:
            memory = median("typed %d MiB memory" % (size >> 20))
            lines.append("  typed %-8s Uint8Array posted to the handler: resident set x%.2f its size (goal <= %d)  %s" % (
                "%d MiB" % (size >> 20), memory, TYPED_GOAL, "met" if memory <= TYPED_GOAL else "MISSED"))
        growth = median("flood growth")
        lines.append("  flood          %d x %d wrong-key requests of %d bytes: resident set %.0f MiB after "
                     "the first batches, later ones %+.1f %% (goal <= %.0f %%)  %s" % (
                         BATCHES, FLOOD, FLOOD_BODY, median("flood first MiB"), growth * 100,
                         PLATEAU_GOAL * 100, "met" if growth <= PLATEAU_GOAL else "MISSED"))
        return lines
