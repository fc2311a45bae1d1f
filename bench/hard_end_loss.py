#!/usr/bin/env python3
"""What a hard end of the whole program (UI, network and page processes killed at once, as an
out-of-memory kill of the session does) costs the user's data, judged by what the next start
sends to the wallet stand-in and what its page finds. The figures README.md quotes.

  cookies    the page keeps 40 cookies and a login cookie while four loops rotate a session
             cookie; each end falls at an arbitrary point of a rotation. Counted: ends after
             which the login, a page cookie, or the rotating cookie was missing.
  site data  the page writes IndexedDB transactions back to back, each followed by a
             localStorage key. Counted: completed transactions missing at the next start,
             and localStorage keys missing, with how long before the end the oldest of them
             was written.

Usage (as root it runs in a loopback network and X socket folder of its own, see
tests/e2e/own_network.sh, as the stand-in binds 127.0.0.1:48443):
  python3 bench/hard_end_loss.py --build-dir build --ends 100
"""

import argparse
import os
import random
import statistics
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

import harness  # noqa: E402
import hard_end  # noqa: E402
from site_data_page import SiteDataStandIn  # noqa: E402
from test_profile_cookies import CookieStandIn  # noqa: E402

ENDS = 50


class Figures(harness.E2ETestCase):
    def start(self):
        driver = self.webdriver()
        session = self.webdriver_session(harness.e2e_binary(), accept_insecure_certs=True, driver=driver)
        return driver, session

    def test_cookies(self):
        wallet = CookieStandIn(self)
        rng = random.Random(1)
        lost = {"login": 0, "page": 0, "rotating": 0}
        for end in range(ENDS + 1):
            loads = wallet.load_count()
            driver, session = self.start()
            wallet.wait_for("the start's first load", lambda: len(wallet.loads) > loads)
            if end > 0:
                sent = wallet.loads[loads].split("; ")
                lost["login"] += wallet.login not in sent
                lost["page"] += len([c for c in sent if c.startswith("page")]) != 40
                lost["rotating"] += not any(c.startswith("session=") for c in sent)
            if end == ENDS:
                break
            target = wallet.rotations() + rng.randint(1, 12)
            wallet.wait_for("rotations", lambda: wallet.rotations() >= target)
            hard_end.end_whole_program(hard_end.program_of(session))
            driver.close()
        print("cookies, %d hard ends while a cookie rotates: login lost after %d, a page cookie "
              "after %d, the rotating cookie after %d" % (ENDS, lost["login"], lost["page"], lost["rotating"]))

    def test_site_data(self):
        wallet = SiteDataStandIn(self.wallet_server())
        rng = random.Random(2)
        idb_lost, ls_lost, ls_ages, ends_losing_ls = 0, [], [], 0
        previous = None
        for start in range(1, ENDS + 2):
            driver, session = self.start()
            found = wallet.wait_for_start(start)
            if previous:
                completed, ended = previous
                idb_lost += len(set(completed) - found["keys"])
                gone = [n for n in completed if n not in found["stored"]]
                ls_lost.append(len(gone))
                if gone:
                    ends_losing_ls += 1
                    ls_ages.append(ended - min(completed[n] for n in gone))
            if start == ENDS + 1:
                break
            wallet.wait_for_done(rng.randint(5, 60))
            hard_end.end_whole_program(hard_end.program_of(session))
            ended = time.monotonic()
            driver.close()
            previous = (wallet.completed(start), ended)
        print("site data, %d hard ends: completed IndexedDB transactions lost: %d" % (ENDS, idb_lost))
        print("  localStorage: keys lost after %d of %d ends, median %d keys, at most %d; the oldest "
              "lost key was written %s before the end"
              % (ends_losing_ls, ENDS, statistics.median(ls_lost), max(ls_lost),
                 "median %.0f ms, at most %.0f ms" % (1000 * statistics.median(ls_ages), 1000 * max(ls_ages))
                 if ls_ages else "(none lost)"))


def main():
    global ENDS
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build-dir", default=os.path.join(HERE, "..", "build"))
    parser.add_argument("--ends", type=int, default=ENDS)
    parser.add_argument("--only", choices=("cookies", "site_data"), help="one of the two figures")
    args = parser.parse_args()
    harness.in_own_network()  # the stand-in's fixed port, and X sockets of its own
    ENDS = args.ends
    build = os.path.abspath(args.build_dir)
    os.environ.setdefault("TALVO_BUILD_DIR", build)
    os.environ.setdefault("TALVO_BINARY", os.path.join(build, "talvo-wallet"))
    os.environ.setdefault("TALVO_E2E_BINARY", os.path.join(build, "talvo-wallet-e2e"))
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(Figures)
    if args.only:
        suite = unittest.TestSuite([Figures("test_" + args.only)])
    result = unittest.TextTestRunner(verbosity=0).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
