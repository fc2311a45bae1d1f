#!/usr/bin/env python3
"""Direct starts of the program (no WebDriver) against the bare engine (bench/baseline), on
this machine: how long from the process start until the page reports that it has loaded,
and how often a start is late.

    bench/direct_start.py [--build-dir build] [--rounds 32] [--also NAME=PROGRAM ...]

Both programs load the same page from the wallet stand-in (loopback TLS on the e2e build's
wallet address, trusted through the certificate bundle of a mount namespace of their own);
its load handler sends one request back, and the time that request arrives is the start's
figure. Beside it, the time the page itself was asked for (the first navigation). Starts
alternate between the two programs, each with a fresh HOME and X server, after one
unrecorded start of each (which fills the page cache). Prints, per program, the median, the
slowest start and the number of starts more than 300 ms over the median, for both times.
--also adds another build of the program to the same rounds (an earlier one, say), so that
two builds are compared on the same load of the machine.

The wallet port is fixed: without --in-namespace the script runs itself again in a network
and mount namespace of its own (root), with only loopback and a /tmp/.X11-unix of its own.
"""

import argparse
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

import harness  # noqa: E402

SYSTEM_CA_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"
LATE_MS = 300
PAGE = ("<!doctype html><title>wallet</title><p>direct start"
        "<script>addEventListener('load', () => fetch('/loaded', {method: 'POST', body: 'x'}))</script>")


def trusting(cert, argv):
    """argv in a mount namespace of its own whose system bundle is the stand-in's certificate."""
    script = 'mount --bind "$1" %s && shift && exec "$@"' % SYSTEM_CA_BUNDLE
    return ["unshare", "--mount", "--propagation", "private", "sh", "-c", script, "sh", cert] + argv


def run_again_in_namespace(script):
    """Runs script again, with the same arguments and --in-namespace, in a network and mount
    namespace of its own: only loopback (the wallet port is fixed) and a /tmp/.X11-unix of its
    own. Relative paths among the arguments still hold: the working directory stays."""
    inner = ("ip link set lo up && mkdir -p /tmp/.X11-unix && mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix"
             ' && exec "$@"')
    argv = [sys.executable, os.path.abspath(script), "--in-namespace"] + sys.argv[1:]
    os.execvp("unshare", ["unshare", "--net", "--mount", "--propagation", "private", "sh", "-c", inner, "sh"]
              + argv)


def one_start(argv, wallet):
    home = harness.TempHome()
    x = harness.Xvfb()
    try:
        env = harness.program_env(x.display, home)
        asked = len(wallet.requests_for("/"))
        reported = len(wallet.requests_for("/loaded"))
        started = time.monotonic()
        proc = subprocess.Popen(argv, env=env, cwd=home.root, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        try:
            wallet.wait_for_request("/loaded", timeout=120, count=reported + 1)
            loaded = time.monotonic()
            navigated = wallet.requests_for("/")[asked].at
            return navigated - started, loaded - started
        finally:
            harness.kill_group(proc)
    finally:
        x.close()
        home.cleanup()


class TimedWallet(harness.WalletServer):
    """The stand-in, with each request's arrival time."""

    def _record(self, req):
        req.at = time.monotonic()
        super()._record(req)


def summary(name, times):
    out = []
    for i in (0, 1):
        values = [t[i] * 1000 for t in times]
        median = statistics.median(values)
        late = sum(v > median + LATE_MS for v in values)
        out.append("%7.0f %7.0f %4d" % (median, max(values), late))
    return "%-10s %s   %s" % (name, out[0], out[1])


def run(args):
    build = os.path.abspath(args.build_dir)
    wallet_dir = harness.TempHome()
    wallet = TimedWallet(wallet_dir.root, {"/": harness.html(PAGE), "/loaded": harness.html("")},
                         lifetime=24 * 3600)
    try:
        cert = wallet._cert
        programs = {"wallet": trusting(cert, [os.path.join(build, "talvo-wallet-e2e")])}
        for name, program in args.also:
            programs[name] = trusting(cert, [os.path.abspath(program)])
        programs["baseline"] = trusting(cert, [os.path.join(build, "talvo-baseline"), wallet.url("/")])
        figures = {name: [] for name in programs}
        for round_ in range(args.rounds + 1):
            for name, argv in programs.items():
                times = one_start(argv, wallet)
                if round_:
                    figures[name].append(times)
        print("%d rounds; late: more than %d ms over the median" % (args.rounds, LATE_MS))
        print("%-10s %24s   %24s" % ("", "first navigation (ms)", "page's load report (ms)"))
        print("%-10s %7s %7s %4s   %7s %7s %4s" % ("", "median", "max", "late", "median", "max", "late"))
        for name, times in figures.items():
            print(summary(name, times))
        if args.raw:
            for name, times in figures.items():
                print(name, " ".join("%.0f/%.0f" % (a * 1000, b * 1000) for a, b in times))
    finally:
        wallet.close()
        wallet_dir.cleanup()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build-dir", default=os.path.join(HERE, "..", "build"))
    parser.add_argument("--rounds", type=int, default=32)
    parser.add_argument("--raw", action="store_true", help="print every start's two times too")
    parser.add_argument("--also", action="append", default=[], metavar="NAME=PROGRAM",
                        help="another build of talvo-wallet-e2e to start in the same rounds")
    parser.add_argument("--in-namespace", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.rounds < 1:
        parser.error("--rounds must be at least 1")
    also = args.also
    args.also = []
    for item in also:
        name, _, program = item.partition("=")
        if not name or not program or name in ("wallet", "baseline"):
            parser.error("--also takes NAME=PROGRAM, NAME not wallet or baseline")
        args.also.append((name, program))
    if not args.in_namespace:
        run_again_in_namespace(__file__)
    run(args)


if __name__ == "__main__":
    main()
