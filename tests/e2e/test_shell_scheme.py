"""The application scheme: every shell://localhost address answers with the embedded
fallback page, with the web view's origin in Access-Control-Allow-Origin."""

import unittest

import harness

FALLBACK_TEXT = "Loading TALVO Wallet\u2026"
FALLBACK_SIZE = 373 + 2 * len(harness.e2e_wallet_url())

# Fetches from the current document; resolves with what the page could read of the answer.
FETCH = """
const [url, init, done] = arguments;
fetch(url, init).then(async r => {
  const bytes = new Uint8Array(await r.arrayBuffer());
  done({status: r.status, type: r.headers.get('content-type'),
        allow: r.headers.get('access-control-allow-origin'),
        length: bytes.length, text: new TextDecoder().decode(bytes)});
}, e => done({error: String(e)}));
"""


def wallet_origin():
    return harness.e2e_wallet_url().rstrip("/")


class ShellSchemeTest(harness.E2ETestCase):
    def setUp(self):
        super().setUp()
        self.wallet, self.session = self.held_wallet_session()

    def open_fallback(self, address):
        """Navigates to address and keeps the shell document it answered with."""
        self.session.stay_on_shell_document(address)
        return self.session.execute("""return {
            href: location.href, title: document.title, text: document.body.innerText,
            refresh: document.querySelector('meta[http-equiv=refresh]').content,
            script: document.scripts[0].textContent,
            type: document.contentType, bytes: new XMLSerializer().serializeToString(document).length}""")

    def fetch(self, url, init=None):
        return self.session.execute_async(FETCH, url, init or {}, timeout=30)

    def test_every_address_shows_the_fallback_page(self):
        for address in ("shell://localhost", "shell://localhost/", "shell://localhost/index.html",
                        "shell://localhost/wallet?x=1#top"):
            with self.subTest(address=address):
                page = self.open_fallback(address)
                self.assertEqual(page["title"], "TALVO Wallet")
                self.assertEqual(page["text"].strip(), FALLBACK_TEXT)
                self.assertEqual(page["type"], "text/html")
                self.assertEqual(page["refresh"], "0; url=" + harness.e2e_wallet_url())
                self.assertEqual(page["script"], 'location.replace("%s");' % harness.e2e_wallet_url())

    def test_fetch_from_a_local_page_gets_the_fallback_bytes(self):
        self.open_fallback("shell://localhost/")
        answer = self.fetch("/logo.png")
        self.assertEqual(answer.get("status"), 200, answer)
        self.assertEqual(answer["type"], "text/html")
        self.assertEqual(answer["length"], FALLBACK_SIZE)
        self.assertIn(FALLBACK_TEXT, answer["text"])
        self.assertEqual(answer["allow"], wallet_origin())

    def test_method_and_range_do_not_change_the_answer(self):
        self.open_fallback("shell://localhost/")
        get = self.fetch("/logo.png")
        for init in ({"method": "POST", "body": "ignored"}, {"method": "PUT", "body": "x"},
                     {"headers": {"Range": "bytes=0-9"}}):
            with self.subTest(init=init):
                self.assertEqual(self.fetch("/logo.png", init), get)
        head = self.fetch("/logo.png", {"method": "HEAD"})
        self.assertEqual((head["status"], head["type"], head["allow"]), (200, "text/html", wallet_origin()))

    def test_only_the_web_views_origin_can_read_local_content(self):
        # The wallet page is a remote page of the web view's own origin, the one the
        # scheme's Access-Control-Allow-Origin names: its cross-origin fetch is readable.
        self.wallet.release_root()
        self.session.navigate(harness.e2e_wallet_url())
        self.session.wait_for_script("return document.title === 'wallet'", message="the wallet page")
        answer = self.fetch("shell://localhost/wallet?x=1#top")
        self.assertEqual(answer.get("status"), 200, answer)
        self.assertEqual(answer["type"], "text/html")
        self.assertEqual(answer["length"], FALLBACK_SIZE)
        self.assertIn(FALLBACK_TEXT, answer["text"])

        # A page of any other origin is refused by the engine's CORS check.
        other = self.page_server({"/": harness.html("<!doctype html><title>other</title>")})
        self.session.navigate(other.url("/"))
        self.session.wait_for_script("return document.title === 'other'", message="the other page")
        refused = self.fetch("shell://localhost/wallet")
        self.assertIn("error", refused)

    def test_fallback_page_forwards_to_the_wallet(self):
        before = len(self.wallet.requests_for("/"))
        self.session.navigate("shell://localhost/elsewhere")
        self.wallet.wait_for_request("/", count=before + 1)
        self.wallet.release_root()
        self.session.wait_for_script("return location.href === %r && document.title === 'wallet'"
                                     % harness.e2e_wallet_url(), message="the forward to the wallet")


if __name__ == "__main__":
    harness.main()
