"""After the page process ends, the window comes back to the address the page was at, however
the page got there: a link, history.pushState, a hash change. A page reached by a form's POST
comes back with a plain GET: nothing is sent again that the user did not send.

The WebDriver session only starts the program and lets the page navigate; it ends with the
kill, so what comes back is judged from the wallet stand-in's side: every document reports its
address."""

import json
import os
import signal
import threading

import harness
import hard_end
import page_processes

PAGE = """<!doctype html><title>wallet</title>
<a id=link href="/account/transfer?step=2">transfer</a>
<form id=form method=post action="/account/confirm"><input name=amount value=12></form>
<script>fetch('/report', { method: 'POST', body: JSON.stringify({ href: location.href }) })
  .then(() => { document.documentElement.dataset.reported = 'yes'; });</script>"""

# How the page gets away from "/" (one step, or a link and then a hash change) and the address
# it must come back to.
CASES = [
    ("link", ["document.getElementById('link').click()"], "/account/transfer?step=2"),
    ("pushState", ["history.pushState({}, '', '/account/transfer?step=2')"], "/account/transfer?step=2"),
    ("hash", ["location.hash = 'review'"], "/#review"),
    ("link, then hash", ["document.getElementById('link').click()", "location.hash = 'review'"],
     "/account/transfer?step=2#review"),
    ("form", ["document.getElementById('form').submit()"], "/account/confirm"),
]


class RecoveryAddressTest(harness.E2ETestCase):
    def test_the_page_comes_back_where_it_was(self):
        reports = []
        cond = threading.Condition()

        def report(req):
            with cond:
                reports.append(json.loads(req.body.decode())["href"])
                cond.notify_all()
            return 200, {"Content-Type": "text/plain"}, "ok"

        wallet = self.wallet_server({"/report": report, "/account/transfer": harness.html(PAGE),
                                     "/account/confirm": harness.html(PAGE)})
        wallet.set_root(harness.html(PAGE))
        for name, steps, expected in CASES:
            with self.subTest(name):
                driver = self.webdriver()
                session = self.webdriver_session(harness.e2e_binary(), accept_insecure_certs=True, driver=driver)
                session.navigate(wallet.url("/"))
                for step in steps:
                    session.wait_for_script("return document.readyState === 'complete'", message="a settled page")
                    session.execute(step)
                session.wait_for_script("return location.href === %s" % json.dumps(wallet.url(expected)),
                                        message="the page at " + expected)
                # The document's own report is in before the end, so a late one is not taken for
                # the page coming back.
                session.wait_for_script("return document.documentElement.dataset.reported === 'yes'",
                                        message="the page's report")
                seen, before = len(reports), len(wallet.requests)
                program = hard_end.program_of(session)
                pages = page_processes.web_processes(program)
                self.assertTrue(pages, "no page process")
                for p in pages:
                    os.kill(p, signal.SIGKILL)
                with cond:
                    back = cond.wait_for(lambda: wallet.url(expected) in reports[seen:], timeout=30)
                    self.assertTrue(back, "after the end the page reported %r" % reports[seen:])
                # One plain GET of the address: a form's POST is not sent again.
                again = [(r.method, r.path) for r in wallet.requests[before:] if r.route != "/report"]
                self.assertEqual(again, [("GET", expected.split("#")[0])])
                driver.close()


if __name__ == "__main__":
    harness.main()
