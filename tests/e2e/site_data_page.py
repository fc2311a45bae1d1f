"""A wallet stand-in whose page writes site data without pause: one IndexedDB transaction after
another, each followed by a localStorage key, and tells the stand-in of each transaction once
it has completed. On every load the page first reports what it finds. Shared by the hard-end
test (test_profile_site_data.py) and its measurement (bench/hard_end_loss.py)."""

import json
import threading
import time

# Each start writes keys from its own base (the stand-in's answer to /have), so a record is
# never written twice.
PAGE = """<!doctype html><title>wallet</title><script>
(async () => {
 try {
  const db = await new Promise((ok, fail) => {
    const r = indexedDB.open('wallet', 1);
    r.onupgradeneeded = () => r.result.createObjectStore('records');
    r.onsuccess = () => ok(r.result);
    r.onerror = () => fail(r.error);
  });
  const keys = await new Promise((ok) => {
    const r = db.transaction('records').objectStore('records').getAllKeys();
    r.onsuccess = () => ok(r.result);
  });
  const stored = Object.keys(localStorage).map(Number);
  const answer = await fetch('/have', { method: 'POST', body: JSON.stringify({ keys, stored }) });
  let n = Number(await answer.text());
  // What was found is reported; start afresh, so a long series of starts stays within quota.
  localStorage.clear();
  await new Promise((ok) => {
    const tx = db.transaction('records', 'readwrite');
    tx.objectStore('records').clear();
    tx.oncomplete = ok;
  });
  for (;;) {
    const tx = db.transaction('records', 'readwrite');
    tx.objectStore('records').put({ n, pad: 'x'.repeat(512) }, n);
    await new Promise((ok, fail) => { tx.oncomplete = ok; tx.onerror = () => fail(tx.error); });
    localStorage.setItem(String(n), 'x'.repeat(64));
    fetch('/done', { method: 'POST', body: String(n) }).catch(() => {});
    n++;
  }
 } catch (e) { fetch('/error', { method: 'POST', body: String(e) }); }
})();
</script>"""

BASE_STEP = 1000000


class SiteDataStandIn:
    """The stand-in's record: per start, what the page found (IndexedDB keys and localStorage
    keys) and the transactions it reported complete, with the time each report arrived."""

    def __init__(self, server):
        self.starts = []          # {"keys": set, "stored": set} per start, as found at load
        self.done = []            # per start: {n: monotonic time the report arrived}
        self._cond = threading.Condition()
        self.server = server
        server.handlers["/have"] = self._have
        server.handlers["/done"] = self._done
        server.handlers["/error"] = self._error
        self.errors = []
        server.set_root(lambda req: (200, {"Content-Type": "text/html; charset=utf-8"}, PAGE))

    def _have(self, req):
        found = json.loads(req.body.decode())
        with self._cond:
            self.starts.append({"keys": set(found["keys"]), "stored": set(found["stored"])})
            self.done.append({})
            base = len(self.starts) * BASE_STEP
            self._cond.notify_all()
        return 200, {"Content-Type": "text/plain"}, str(base)

    def _done(self, req):
        try:
            n = int(req.body.decode())
        except ValueError:  # a report cut off by the end
            return 400, {"Content-Type": "text/plain"}, "no number"
        with self._cond:
            if self.done:
                self.done[-1][n] = time.monotonic()
            self._cond.notify_all()
        return 200, {"Content-Type": "text/plain"}, "ok"

    def _error(self, req):
        with self._cond:
            self.errors.append(req.body.decode(errors="replace"))
        return 200, {"Content-Type": "text/plain"}, "ok"

    def wait(self, what, predicate, timeout=60):
        with self._cond:
            if not self._cond.wait_for(predicate, timeout=timeout):
                raise AssertionError("the stand-in waited in vain for %s (page errors: %r, starts %d)"
                                     % (what, self.errors, len(self.starts)))

    def wait_for_start(self, count):
        self.wait("start %d's report" % count, lambda: len(self.starts) >= count)
        with self._cond:
            return self.starts[count - 1]

    def wait_for_done(self, count):
        self.wait("%d completed transactions" % count, lambda: len(self.done[-1]) >= count)

    def completed(self, start):
        """The transactions start `start` (1-based) reported complete, with their times."""
        with self._cond:
            return dict(self.done[start - 1])
