#!/usr/bin/env python3
"""How long an earlier version's text cookie file holds back the first page: direct starts
of the program with no such file and with one of N lines (100,000 by default; the import
reads the first 3,000), alternated, each with a fresh HOME and X server. The figure is the
time from the process start until the wallet stand-in is asked for the page (the first page
waits for the import).

    bench/old_cookie_file_start.py [--build-dir build] [--rounds 11] [--lines 100000]

Runs itself again in a network and mount namespace of its own (root), as direct_start.py does.
"""

import argparse
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
sys.path.insert(0, HERE)

import direct_start  # noqa: E402
import harness  # noqa: E402


def cookie_file(path, lines):
    with open(path, "w") as f:
        for i in range(lines):
            f.write("h%d.example\tFALSE\t/\tFALSE\t4102444800\tc%d\tv\n" % (i, i))


def one_start(argv, wallet, lines):
    home = harness.TempHome()
    x = harness.Xvfb()
    try:
        if lines:
            data = home.data_directory()
            os.makedirs(data, mode=0o700)
            cookie_file(os.path.join(data, "cookies"), lines)
        env = harness.program_env(x.display, home)
        asked = len(wallet.requests_for("/"))
        started = time.monotonic()
        proc = subprocess.Popen(argv, env=env, cwd=home.root, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        try:
            wallet.wait_for_request("/", timeout=300, count=asked + 1)
            return wallet.requests_for("/")[asked].at - started
        finally:
            harness.kill_group(proc)
    finally:
        x.close()
        home.cleanup()


def run(args):
    wallet_dir = harness.TempHome()
    wallet = direct_start.TimedWallet(wallet_dir.root, {"/": harness.html("<title>wallet</title>")},
                                      lifetime=24 * 3600)
    try:
        argv = direct_start.trusting(wallet._cert, [os.path.join(os.path.abspath(args.build_dir), "talvo-wallet-e2e")])
        cases = {"no file": 0, "%d lines" % args.lines: args.lines}
        figures = {name: [] for name in cases}
        for round_ in range(args.rounds + 1):
            for name, lines in cases.items():
                t = one_start(argv, wallet, lines)
                if round_:  # the first round fills the page cache
                    figures[name].append(t * 1000)
        print("%d rounds: from the process start to the first page's request (ms)" % args.rounds)
        for name, values in figures.items():
            print("%-14s median %6.0f  max %6.0f" % (name, statistics.median(values), max(values)))
    finally:
        wallet.close()
        wallet_dir.cleanup()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build-dir", default=os.path.join(HERE, "..", "build"))
    parser.add_argument("--rounds", type=int, default=11)
    parser.add_argument("--lines", type=int, default=100000)
    parser.add_argument("--in-namespace", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.rounds < 1 or args.lines < 1:
        parser.error("--rounds and --lines must be at least 1")
    if not args.in_namespace:
        direct_start.run_again_in_namespace(__file__)
    run(args)


if __name__ == "__main__":
    main()
