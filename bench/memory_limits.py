"""How far past its memory limit an engine process gets before it is ended (the e2e build,
its limits lowered through its environment, on the bench's wallet stand-in):

  page     a page filling an 8 MiB buffer every 20 ms and keeping it: the largest the page
           process was seen (its anonymous resident memory, sampled every 5 ms) until it
           ended, over the page-process limit;
  blobs    the same buffers wrapped in Blobs and dropped, which moves them into the network
           process: the largest that process was seen (its resident set, which is what the
           program looks at) until it ended, over the network-process limit.

Goal: at most 1.5 times the limit. The page holds at most GROW_CAP_MIB, so a process that is
not ended shows as the cap over the limit."""

import os
import statistics
import threading
import time

import harness
import page_processes
from hostile_frame import status_kib

LIMIT_MIB = 300
GROW_CAP_MIB = 1536
GOAL = 1.5
CASES = (
    # (figure, the page's way of holding, the process looked at, its field, the limit's variable)
    ("page", "bytes", "WebKitWebProcess", "RssAnon", "TALVO_E2E_PAGE_MEMORY_LIMIT_MIB"),
    ("blobs", "blobs", "WebKitNetworkProcess", "VmRSS", "TALVO_E2E_NETWORK_MEMORY_LIMIT_MIB"),
)

PAGE = """<!doctype html><title>grow</title><script>
const pause = (ms) => new Promise((r) => setTimeout(r, ms));
window.grow = async (how) => {
  const held = [];
  for (let mib = 0; mib < %d; mib += 8) {
    const bytes = new Uint8Array(8 << 20).fill(mib & 255);
    held.push(how === 'bytes' ? bytes : new Blob([bytes]));
    await pause(20);
  }
  window.grown = held.length;
};
</script>""" % GROW_CAP_MIB


def peak_until_gone(program, name, field, timeout=120):
    """The largest `field` (MiB) of the program's processes called `name` until the first of
    them has gone (or `timeout` seconds)."""
    pids = page_processes.named(program, name)
    if not pids:
        raise RuntimeError("no %s under the program" % name)
    peak, deadline = 0, time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            peak = max(peak, max(status_kib(p, field) for p in pids))
        except (OSError, AssertionError):
            return peak / 1024
        time.sleep(0.005)
    return peak / 1024


class MemoryLimitBench:
    def __init__(self, bench):
        self.bench = bench
        bench.server.handlers["/memory-grow.html"] = harness.html(PAGE)
        self.values = {}  # figure -> [peak over limit]

    def round(self):
        for figure, how, name, field, variable in CASES:
            home = harness.TempHome()
            log = os.path.join(self.bench.logs, "memory-limits.log")
            env = dict(self.bench.env(home), **{variable: str(LIMIT_MIB)})
            driver = harness.WebDriver(env, log_path=log, cwd=home.root)
            session = None
            try:
                session = driver.new_session(self.bench.wallet, accept_insecure_certs=True, timeout=300)
                session.navigate(self.bench.server.url("/memory-grow.html"), timeout=300)
                programs = [p for p in session.browser_pids()
                            if os.path.basename(harness.exe_of(p) or "").startswith("talvo-wallet")]
                if len(programs) != 1:
                    raise RuntimeError("the program among %r" % session.browser_pids())
                result = {}
                watch = threading.Thread(target=lambda: result.update(
                    peak=peak_until_gone(programs[0], name, field)))
                watch.start()
                session.execute("window.grow(arguments[0]);", how)
                watch.join()
                self.values.setdefault(figure, []).append(result["peak"] / LIMIT_MIB)
            finally:
                if session is not None:
                    try:
                        session.delete()
                    except harness.WebDriverError:
                        pass  # the session may have ended with the page's process
                driver.close()
                home.cleanup()

    def report(self):
        if not self.values:
            return []
        rounds = len(next(iter(self.values.values())))
        lines = ["memory limits: the largest an engine process was seen before it was ended, limit %d MiB, "
                 "median of %d rounds" % (LIMIT_MIB, rounds)]
        for figure, how, name, field, _ in CASES:
            ratio = statistics.median(self.values[figure])
            lines.append("  %-6s %s (%s) x%.2f its limit (goal <= %.1f)  %s" % (
                figure, name, field, ratio, GOAL, "met" if ratio <= GOAL else "MISSED"))
        return lines
