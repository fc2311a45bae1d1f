"""Downloads that cannot be saved, and ends the user did not choose: the connection ending
while the save dialog is open, a name taken after the dialog closed, a folder that cannot
be written or runs full, the program killed or closed mid-download. Each leaves the user's
files as they were and says why in the window; no staging folder is left behind. And names
as long as a file system allows are saved, though the engine writes under a longer one."""

import os
import unittest

import harness
from download_checks import DownloadCase, alive, mount_namespace_error, small_mounts
from hard_end import end_whole_program


class DownloadErrorTest(DownloadCase):
    def test_a_download_failing_while_its_dialog_is_open(self):
        self.start("/drop?name=lost.txt")
        chooser = self.wait_for_dialog()
        self.server.release.set()  # the server ends the connection mid-body
        harness.wait_until(lambda: self.server.dropped.is_set(), timeout=30, message="the connection to end")
        self.keys(chooser, "Return")  # the user, unaware, saves
        self.assertTrue(self.wait_for_line(1, "the failed line").startswith("TALVO Wallet: download failed: "))
        self.notice("Could not save lost.txt", "connection ended")
        self.assertEqual(self.files(self.downloads), [])

    def test_a_name_taken_after_the_dialog_closed_is_not_replaced(self):
        self.save_with_return("/slow?name=report.txt")
        self.dialog_gone()
        harness.wait_until(self.server.slow_started.is_set, timeout=30, message="the body to start")
        chosen = os.path.join(self.downloads, "report.txt")
        with open(chosen, "wb") as f:
            f.write(b"made meanwhile")
        self.server.release.set()
        line = self.wait_for_line(1, "the failed line")
        self.assertEqual(line, "TALVO Wallet: download failed: cannot move it to %s: File exists" % chosen)
        with open(chosen, "rb") as f:
            self.assertEqual(f.read(), b"made meanwhile")
        self.notice("Could not save report.txt", "appeared in the meantime")
        self.assertEqual(self.files(self.downloads), ["report.txt"])  # no staging folder left

    def test_names_as_long_as_a_file_system_allows_are_saved(self):
        # 250 bytes proposed: cut to leave room for the engine's suffix while it writes.
        self.save_with_return("/file?name=" + "n" * 246 + ".bin")
        proposed = os.path.join(self.downloads, "n" * 240 + ".bin")
        self.assertEqual(self.wait_for_line(1, "the saved line"), "TALVO Wallet: download saved to " + proposed)
        self.dialog_gone()
        # 255 bytes typed by the user: the longest name there can be.
        typed = os.path.join(self.downloads, "t" * 251 + ".bin")
        self.start("/file?name=report.txt")
        self.type_path(self.wait_for_dialog(), typed)
        self.assertEqual(self.wait_for_line(2, "the second saved line"), "TALVO Wallet: download saved to " + typed)
        self.assertEqual(self.files(self.downloads), sorted([os.path.basename(proposed), os.path.basename(typed)]))

    @unittest.skipIf(mount_namespace_error(), "needs a mount namespace: %s" % mount_namespace_error())
    def test_a_folder_that_cannot_be_written_or_runs_full(self):
        read_only, small = small_mounts()
        # The staging folder cannot be made: nothing is written, the user is told why.
        self.start("/file?name=report.txt")
        self.type_path(self.wait_for_dialog(), os.path.join(read_only, "report.txt"))
        self.assertEqual(self.wait_for_line(1, "the cancelled line"),
                         "TALVO Wallet: download cancelled: cannot write in %s: Read-only file system" % read_only)
        self.notice("Could not save report.txt", "no permission to write")
        self.assertEqual(os.listdir(read_only), [])
        # No space left: the engine fails; the folder is left as it was.
        self.start("/file?name=big.bin&size=2097152")
        self.type_path(self.wait_for_dialog(), os.path.join(small, "big.bin"))
        self.assertTrue(self.wait_for_line(2, "the failed line").startswith("TALVO Wallet: download failed: "))
        self.notice("Could not save big.bin", "no space left")
        harness.wait_until(lambda: os.listdir(small) == [], timeout=30, message="the staging folder to go")

    def test_a_kill_or_a_close_mid_download_leaves_the_files_as_they_were(self):
        existing = os.path.join(self.downloads, "report.txt")
        with open(existing, "wb") as f:
            f.write(b"the user's own file")

        def staging_folders():
            return [n for n in self.files(self.downloads) if n.startswith(".talvo-download-")]

        def download_mid_body(name, replace):
            self.server.slow_started.clear()
            self.start("/slow?name=" + name)
            chooser = self.wait_for_dialog()
            known = self.windows()
            self.keys(chooser, "Return")
            if replace:
                self.keys(self.wait_for_new_window(known), "Return")
            harness.wait_until(self.server.slow_started.is_set, timeout=30, message="the body to start")
            return harness.wait_until(staging_folders, timeout=30, message="a staging folder")

        # SIGKILL of the whole process tree, replacing confirmed: the old file stays.
        download_mid_body("report.txt", replace=True)
        end_whole_program(self.program)
        with open(existing, "rb") as f:
            self.assertEqual(f.read(), b"the user's own file")
        self.assertEqual(len(staging_folders()), 1)
        # The next start removes what the killed run left.
        self.session.delete()
        self.start_program()
        harness.wait_until(lambda: not staging_folders(), timeout=30, message="the stale staging folder to go")
        self.assertEqual(self.files(self.downloads), ["report.txt"])

        # Closing the window mid-download: the program exits and takes its folder along.
        download_mid_body("new.txt", replace=False)
        self.x.send_wm_delete(self.window)
        harness.wait_until(lambda: not alive(self.program), timeout=30, message="the program to exit")
        self.assertEqual(self.files(self.downloads), ["report.txt"])
        with open(existing, "rb") as f:
            self.assertEqual(f.read(), b"the user's own file")


if __name__ == "__main__":
    unittest.main()
