"""Channels, events and the drag-region script in the real program: the channel-fetch
command's errors, the event group's page script, and a left press on a drag region."""

import unittest

import harness

BLANK_PAGE = "<!doctype html><title>blank</title>"

# A drag region with a button inside it. Capture listeners on window see every press first;
# the document's own listener is what a page would use.
DRAG_PAGE = """<!doctype html><title>drag</title>
<style>
  html, body { margin: 0; }
  #bar { position: absolute; left: 0; top: 0; width: 700px; height: 160px; background: #ddd; }
  #inside { position: absolute; left: 460px; top: 40px; width: 180px; height: 80px; }
</style>
<div id="bar" data-shell-drag-region><button id="inside">inside</button></div>
<script>
  window.arrived = [];
  window.documentHits = [];
  window.addEventListener('mousedown', function (e) {
    arrived.push({ target: e.target.id, button: e.button });
  }, true);
  document.addEventListener('mousedown', function (e) {
    documentHits.push({ target: e.target.id, defaultPrevented: e.defaultPrevented });
  });
</script>"""

INVOKE = """
const [cmd, headers, done] = arguments;
const options = headers ? { headers: headers } : undefined;
window.__SHELL_INTERNALS__.invoke(cmd, null, options).then(
  (value) => done({ ok: value }),
  (error) => done({ error: String(error) }));
"""


def centre(session, element_id):
    rect = session.execute(
        "const r = document.getElementById(arguments[0]).getBoundingClientRect();"
        "return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];", element_id)
    return rect[0], rect[1]


class ChannelFetchTest(harness.E2ETestCase):
    def setUp(self):
        super().setUp()
        self.pages = self.page_server({"/": harness.html(BLANK_PAGE)})
        self.session = self.webdriver_session()
        self.session.navigate(self.pages.url("/"))
        self.session.wait_for_script("return !!window.__SHELL_INTERNALS__", message="the bridge")

    def invoke(self, cmd, headers=None):
        return self.session.execute_async(INVOKE, cmd, headers)

    def test_fetch_errors(self):
        fetch = "plugin:__SHELL_CHANNEL__|fetch"
        self.assertEqual(self.invoke(fetch), {"error": "missing channel id header"})
        self.assertEqual(self.invoke(fetch, {"Shell-Channel-Id": "not a number"}),
                         {"error": "missing channel id header"})
        # Nothing is ever queued in this program, so identifier 0 finds nothing.
        self.assertEqual(self.invoke(fetch, {"Shell-Channel-Id": "0"}), {"error": "data not found"})
        # Any other name of the channel group is refused before it reaches the group.
        self.assertEqual(self.invoke("plugin:__SHELL_CHANNEL__|Fetch", {"Shell-Channel-Id": "0"}),
                         {"error": "Command plugin:__SHELL_CHANNEL__|Fetch not allowed by ACL"})

    def test_event_commands_are_refused_and_no_registry_appears(self):
        self.assertEqual(
            self.session.execute(
                "const i = window.__SHELL_EVENT_PLUGIN_INTERNALS__;"
                "return [typeof i.unregisterListener, Object.keys(window).includes("
                "'__SHELL_EVENT_PLUGIN_INTERNALS__')];"),
            ["function", False])
        listen = self.invoke("plugin:event|listen")
        self.assertEqual(listen, {"error": "Command plugin:event|listen not allowed by ACL"})
        self.assertEqual(self.invoke("plugin:event|emit"),
                         {"error": "Command plugin:event|emit not allowed by ACL"})
        self.assertIsNone(self.session.execute(
            "return window['__internal_unstable_listeners_object_id__'] === undefined ? null : 'present';"))


class DragRegionTest(harness.E2ETestCase):
    def setUp(self):
        super().setUp()
        self.pages = self.page_server({"/": harness.html(DRAG_PAGE)})
        self.session = self.webdriver_session()
        self.window = self.program_window(self.session)
        self.session.navigate(self.pages.url("/"))
        self.session.wait_for_script("return document.title === 'drag' && !!window.arrived",
                                     message="the drag page")

    def press(self, x, y):
        self.x.mouse_move(x, y, window=self.window)
        self.x.mouse_down(1)
        self.x.mouse_up(1)

    def test_press_on_region_stops_at_the_region_and_does_not_move_the_window(self):
        before = self.x.geometry(self.window)
        x, y = 100, 80  # on the bar, away from the button
        self.press(x, y)
        arrived = self.session.wait_for_script("return arrived.length >= 1 && arrived;",
                                               message="the press to reach the page")
        self.assertEqual(arrived, [{"target": "bar", "button": 0}])
        # The region's command left during the press: once a later command is answered, the
        # program has handled it, and the geometry read after that asks the X server itself.
        # A listener call queued by the press would have run by the next frames.
        self.session.later_command()
        self.session.painted_frames()
        self.assertEqual(self.session.execute("return documentHits;"), [])
        after = self.x.geometry(self.window)
        self.assertEqual((after["x"], after["y"], after["width"], after["height"]),
                         (before["x"], before["y"], before["width"], before["height"]))

    def test_press_on_button_inside_region_reaches_the_document_listener(self):
        x, y = centre(self.session, "inside")
        self.press(x, y)
        hits = self.session.wait_for_script("return documentHits.length >= 1 && documentHits;",
                                            message="the document listener")
        self.assertEqual(hits, [{"target": "inside", "defaultPrevented": False}])


if __name__ == "__main__":
    harness.main()
