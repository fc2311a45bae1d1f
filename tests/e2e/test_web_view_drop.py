"""Drag and drop onto the web view: file drops are taken by the shell; other drags (text)
reach the page as usual."""

import os
import subprocess
import time
import unittest
import urllib.parse

import harness

DROP_PAGE = """<!doctype html><title>drop</title>
<body style="margin:0;height:100vh">
<script>
window.drops = [];
document.addEventListener('dragover', e => e.preventDefault());
document.addEventListener('drop', e => {
  e.preventDefault();
  drops.push({files: e.dataTransfer.files.length, text: e.dataTransfer.getData('text/plain')});
});
</script>"""

SOURCE_X, SOURCE_Y = 1680, 960  # outside the centred 1280x800 main window


class DropTest(harness.E2ETestCase):
    def setUp(self):
        super().setUp()
        self.pages = self.page_server({"/": harness.html(DROP_PAGE)})
        self.session = self.webdriver_session()
        self.window = self.program_window(self.session)
        self.session.navigate(self.pages.url("/"))

    def start_source(self, kind, *items):
        env = dict(os.environ, DISPLAY=self.x.display, GDK_BACKEND="x11", NO_AT_BRIDGE="1",
                   DBUS_SESSION_BUS_ADDRESS="unix:path=" + self.home.path("no-session-bus"))
        proc = subprocess.Popen([harness.tool("drag_source"), str(SOURCE_X), str(SOURCE_Y), kind]
                                + list(items), env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                start_new_session=True)
        self.addCleanup(lambda: (proc.stdout.close(), harness.kill_group(proc)))
        self.assertEqual(proc.stdout.readline().strip(), "ready")
        return proc

    def drag_onto_page(self, source):
        """Drags from the source window to the middle of the main window; returns how the
        source saw the drag end."""
        geometry = self.x.geometry(self.window)
        self.x.mouse_move(SOURCE_X + 40, SOURCE_Y + 40)
        self.x.mouse_down(1)
        # Past GTK's drag threshold, then across in steps so both sides see motion.
        tx, ty = geometry["x"] + geometry["width"] // 2, geometry["y"] + geometry["height"] // 2
        steps = 12
        for i in range(1, steps + 1):
            self.x.mouse_move(SOURCE_X + 40 + (tx - SOURCE_X - 40) * i // steps,
                              SOURCE_Y + 40 + (ty - SOURCE_Y - 40) * i // steps)
            time.sleep(0.05)
        for d in (3, -3, 3):  # hover: the target asks for the data meanwhile
            self.x.mouse_move(tx + d, ty)
            time.sleep(0.2)
        self.x.mouse_up(1)
        return source.stdout.readline().strip()

    def test_text_drag_reaches_the_page(self):
        source = self.start_source("text", "hello from a drag")
        self.assertEqual(self.drag_onto_page(source), "end ok")
        drops = self.session.wait_for_script("return drops.length && drops;", message="page drop")
        self.assertEqual(drops, [{"files": 0, "text": "hello from a drag"}])

    def test_file_drop_is_finished_and_the_program_goes_on(self):
        # Left to the engine, the page would get a drop event (with no files in it: local
        # file lists are not shown to a remote page). The shell takes the drop instead: it
        # is finished as a success, the page sees no drop at all, and the program goes on.
        dropped = self.home.path("dropped file.txt")
        with open(dropped, "w") as f:
            f.write("x")
        uri = "file://" + urllib.parse.quote(dropped)
        source = self.start_source("uris", uri)
        self.assertEqual(self.drag_onto_page(source), "end ok")
        # A second drag, text this time, still works normally. Its drop takes the same way
        # into the page as the file's would have, later: so once it is there, a drop event
        # for the file would be there before it, and a navigation to the file would have begun
        # (the driver's URL waits for it).
        text_source = self.start_source("text", "after the file")
        self.assertEqual(self.drag_onto_page(text_source), "end ok")
        drops = self.session.wait_for_script(
            "return drops.some((d) => d.text === 'after the file') && drops;", message="the text drop")
        self.assertEqual(drops[:-1], [], "the page saw the file drop")
        self.assertEqual(self.session.current_url(), self.pages.url("/"))
        self.assertEqual(drops, [{"files": 0, "text": "after the file"}])


if __name__ == "__main__":
    unittest.main(verbosity=2)
