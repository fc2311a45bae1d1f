"""Every IndexedDB transaction the page saw complete survives a hard end of the whole program
(UI, network and page processes killed at once), as the next start's page finds and reports
to the wallet stand-in. (localStorage is written back in batches and may lose its last
moments; README says how much.)"""

import random

import harness
import hard_end
from site_data_page import SiteDataStandIn

ENDS = 8


class SiteDataHardEndTest(harness.E2ETestCase):
    def test_completed_indexeddb_transactions_survive_hard_ends(self):
        wallet = SiteDataStandIn(self.wallet_server())
        rng = random.Random(22)
        completed = set()  # the last start's: each start clears what it found
        for start in range(1, ENDS + 2):
            driver = self.webdriver()
            session = self.webdriver_session(harness.e2e_binary(), accept_insecure_certs=True, driver=driver)
            found = wallet.wait_for_start(start)
            missing = completed - found["keys"]
            self.assertFalse(missing, "start %d lacks %d completed transactions, e.g. %r"
                             % (start, len(missing), sorted(missing)[:5]))
            if start == ENDS + 1:
                break
            wallet.wait_for_done(rng.randint(5, 60))
            hard_end.end_whole_program(hard_end.program_of(session))
            driver.close()
            completed = set(wallet.completed(start))
            self.assertGreaterEqual(len(completed), 5)


if __name__ == "__main__":
    harness.main()
