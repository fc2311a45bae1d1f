"""Downloads ask the user: the real save dialog (GTK's own here, as no desktop portal is on
the session), driven with xdotool, the downloads started by real clicks on the page.
Confirming writes the file and says so in the window, cancelling writes nothing, a file of
the same name survives a cancelled and a failed download and is replaced only after the
dialog's own confirmation, the dialog says where the file comes from, a download that
starts while a dialog is open is cancelled, and once the user cancelled a dialog a frame
cannot bring it back without the user's input (a click, or a turn of the wheel)."""

import os
import unittest

import harness
from download_checks import BODY, DownloadCase, fake_folder_opener


class DownloadTest(DownloadCase):
    def test_confirming_writes_the_file_where_the_user_chose_and_says_so(self):
        # The proposal: the suggested name made safe, in the download directory.
        self.save_with_return("/file?name=.profile")
        self.assertEqual(self.wait_for_line(1, "the saved line"),
                         "TALVO Wallet: download saved to " + os.path.join(self.downloads, "profile"))
        with open(os.path.join(self.downloads, "profile"), "rb") as f:
            self.assertEqual(f.read(), BODY)
        self.dialog_gone()
        self.notice("Saved", "profile", "~/Downloads")
        # A path typed into the dialog: elsewhere, under another name; its own notice.
        elsewhere = os.path.join(self.home.home, "chosen")
        os.makedirs(elsewhere)
        self.start("/file?name=report.txt")
        self.type_path(self.wait_for_dialog(), os.path.join(elsewhere, "mine.bin"))
        self.assertEqual(self.wait_for_line(2, "the second saved line"),
                         "TALVO Wallet: download saved to " + os.path.join(elsewhere, "mine.bin"))
        with open(os.path.join(elsewhere, "mine.bin"), "rb") as f:
            self.assertEqual(f.read(), BODY)
        label = self.notice("Saved", "mine.bin", "~/chosen")
        # Its button opens the folder through the desktop's handler for folders.
        opened = fake_folder_opener(self.home)
        button = self.notice_button(label, "Open Folder")
        self.x.mouse_move(button["x"] + button["width"] // 2, button["y"] + button["height"] // 2)
        self.x.click(1)
        harness.wait_until(lambda: os.path.exists(opened), timeout=30, message="the folder handler to run")
        with open(opened) as f:
            self.assertEqual(f.read().split(), [elsewhere])  # GIO hands a local folder over as a path
        # Nothing else in either folder: no partial or staging files.
        self.assertEqual(self.files(self.downloads), ["profile"])
        self.assertEqual(self.files(elsewhere), ["mine.bin"])
        # The notices close by themselves.
        harness.wait_until(lambda: not [n for n in self.showing() if "Saved" in (n["name"] or "")],
                           timeout=60, interval=1, message="the notices to close")

    def test_cancelling_writes_nothing(self):
        self.start("/file?name=report.txt")
        self.keys(self.wait_for_dialog(), "Escape")
        self.assertEqual(self.wait_for_line(1, "the cancelled line"),
                         "TALVO Wallet: download cancelled: the save dialog was cancelled")
        self.dialog_gone()
        self.assertEqual(self.files(self.downloads), [])
        # Nor anywhere else: no file of that name, no staging folder, in the whole tree.
        found = [os.path.join(d, n) for d, dirs, names in os.walk(self.home.root) for n in dirs + names
                 if n.startswith("report") or n.startswith(".talvo-download-")]
        self.assertEqual(found, [])

    def test_an_existing_file_survives_a_cancelled_and_a_failed_download(self):
        existing = os.path.join(self.downloads, "report.txt")
        with open(existing, "wb") as f:
            f.write(b"the user's own file")

        # The same name, the replace question declined, then the dialog cancelled.
        self.start("/file?name=report.txt")
        chooser = self.wait_for_dialog()
        known = self.windows()
        self.keys(chooser, "Return")
        self.keys(self.wait_for_new_window(known), "Escape")  # "Cancel" in the replace question
        harness.wait_until(lambda: self.windows() == known, timeout=30, message="the replace question to close")
        self.keys(chooser, "Escape")
        self.assertEqual(self.wait_for_line(1, "the cancelled line"),
                         "TALVO Wallet: download cancelled: the save dialog was cancelled")
        self.dialog_gone()

        # Replacing confirmed, but the connection drops mid-body.
        self.start("/broken?name=report.txt")
        chooser = self.wait_for_dialog()
        known = self.windows()
        self.keys(chooser, "Return")
        self.keys(self.wait_for_new_window(known), "Return")  # "Replace"
        line = self.wait_for_line(2, "the failed line")
        self.assertTrue(line.startswith("TALVO Wallet: download failed: "), line)
        self.assertTrue(self.server.broken_sent.is_set())
        with open(existing, "rb") as f:
            self.assertEqual(f.read(), b"the user's own file")
        self.assertEqual(self.files(self.downloads), ["report.txt"])
        self.notice("Could not save report.txt", "connection ended")

        # Only a finished download, with the replacing confirmed, takes the name.
        self.start("/file?name=report.txt")
        chooser = self.wait_for_dialog()
        known = self.windows()
        self.keys(chooser, "Return")
        self.keys(self.wait_for_new_window(known), "Return")
        self.assertEqual(self.wait_for_line(3, "the saved line"), "TALVO Wallet: download saved to " + existing)
        with open(existing, "rb") as f:
            self.assertEqual(f.read(), BODY)
        self.assertEqual(self.files(self.downloads), ["report.txt"])

    def test_the_dialog_says_where_the_file_comes_from(self):
        self.start("/file?name=page.txt")
        chooser = self.wait_for_dialog()
        self.assertEqual(self.x.wm_name(chooser), "Save Download from http://127.0.0.1:%d" % self.server.port)
        self.keys(chooser, "Return")
        self.wait_for_line(1, "the saved line")
        self.dialog_gone()
        # A third-party frame's download asks too, and says it is one.
        self.session.execute("""
            const f = document.createElement('iframe');
            f.src = arguments[0];
            document.body.appendChild(f);""", self.server.url("/frame?name=frame.txt", host="localhost"))
        chooser = self.wait_for_dialog()
        self.assertEqual(self.x.wm_name(chooser),
                         "Save Download from an embedded frame (http://localhost:%d)" % self.server.port)
        self.keys(chooser, "Escape")
        self.assertEqual(self.wait_for_line(2, "the cancelled line"),
                         "TALVO Wallet: download cancelled: the save dialog was cancelled")
        self.assertEqual(self.files(self.downloads), ["page.txt"])

    def test_a_download_while_a_dialog_is_open_is_cancelled(self):
        self.start("/file?name=first.txt")
        chooser = self.wait_for_dialog()
        self.session.execute("const a = document.createElement('a'); a.href = arguments[0]; a.click();",
                             self.server.url("/file?name=second.txt"))
        self.assertEqual(self.wait_for_line(1, "the second download's line"),
                         "TALVO Wallet: download cancelled: a save dialog is already open")
        self.assertEqual(self.dialogs(), [chooser])
        self.keys(chooser, "Return")
        self.assertEqual(self.wait_for_line(2, "the first download's line"),
                         "TALVO Wallet: download saved to " + os.path.join(self.downloads, "first.txt"))
        self.assertEqual(self.files(self.downloads), ["first.txt"])

    REFUSED = "TALVO Wallet: download cancelled: the save dialog was cancelled"
    DROPPED = ("TALVO Wallet: download dropped: a save dialog was cancelled and the window has had no input"
               " since (until it has, so are the next ones)")

    def refuse_a_looping_frame(self):
        """A third-party frame that starts a download every 300 ms, never with a gesture; the
        user cancels its first dialog."""
        self.session.execute("""
            const f = document.createElement('iframe');
            f.src = arguments[0];
            document.body.appendChild(f);""", self.server.url("/loop?name=again.txt", host="localhost"))
        self.keys(self.wait_for_dialog(), "Escape")
        harness.wait_until(lambda: self.REFUSED in self.lines(), timeout=30, message="the cancelled line")
        self.dialog_gone()

    def test_after_a_refusal_a_frame_needs_the_users_input_to_ask_again(self):
        self.refuse_a_looping_frame()
        refused = self.REFUSED
        # The frame goes on: ten more downloads started, and each dropped without a dialog.
        asked = self.server.file_requests()
        harness.wait_until(lambda: self.server.file_requests() >= asked + 10, timeout=60,
                           message="ten more downloads of the frame")
        self.assertEqual(self.dialogs(), [])
        lines = self.lines()  # before the refusal, the frame's downloads met the open dialog
        self.assertEqual(lines[lines.index(refused) + 1:], [self.DROPPED])
        # The user's click in the window: the frame's next download asks again.
        self.click_page()
        chooser = self.wait_for_dialog()
        self.keys(chooser, "Escape")
        self.dialog_gone()
        self.assertEqual(self.files(self.downloads), [])

    def test_a_turn_of_the_wheel_over_the_page_is_the_users_input_too(self):
        # The same input that lets the page recovery reload again: a scroll the window
        # delivers, not only a click or a key.
        self.refuse_a_looping_frame()
        harness.wait_until(lambda: self.DROPPED in self.lines(), timeout=60, message="the dropped line")
        self.assertEqual(self.dialogs(), [])
        g = self.x.geometry(self.window)
        self.x.mouse_move(g["width"] // 2, g["height"] // 2 + 60, window=self.window)
        self.x.click(5)
        self.keys(self.wait_for_dialog(), "Escape")
        self.dialog_gone()
        self.assertEqual(self.files(self.downloads), [])


if __name__ == "__main__":
    unittest.main()
