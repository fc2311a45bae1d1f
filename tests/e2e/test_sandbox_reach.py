"""What a page process can reach of the user's files is exactly the README's list: the
engine's media keys in the data directory and an empty cache folder of the program's own,
read-write; the sound server's client settings, GTK's settings, themes and icons, the user's
fonts and their configuration, read-only; the sound server's socket folder and the bus
proxy's socket. Nothing else of the home directory: not another program's cache, not the
user's cache folder to write into, not ~/.ssh or the documents. With the engine's own switch
set the program runs its pages without the sandbox and says so.

Read from outside through /proc/PID/mountinfo and /proc/PID/root: the file system as the page
process sees it."""

import os
import unittest

import harness
import page_processes

NO_SANDBOX_LINE = "TALVO Wallet: pages run without a sandbox"
ENGINE_SWITCH = "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"
WALLET_PAGE = """<!doctype html><title>wallet</title><script>
localStorage.setItem('reach', 'site data');
window.stored = true;
</script>"""


def bind_mounts(pid):
    """{mount point: "ro" or "rw"} of the process's mounts that show a folder or file of
    another file system's below its root (bind mounts: the root is not "/")."""
    found = {}
    with open("/proc/%d/mountinfo" % pid) as f:
        for line in f:
            fields = line.split()
            root, point, options = fields[3], fields[4], fields[5].split(",")
            if root != "/":
                found[point.replace("\\040", " ")] = "ro" if "ro" in options else "rw"
    return found


class SandboxReachTest(harness.E2ETestCase):
    def user_files(self):
        """Files of the user's that no page process may reach, and the three the README
        says it keeps read-only."""
        h = self.home
        secret = {
            "other program's cache": os.path.join(h.cache, "otherapp", "session"),
            "ssh key": os.path.join(h.home, ".ssh", "id_ed25519"),
            "document": os.path.join(h.home, "Documents", "letter.txt"),
            "another config": os.path.join(h.config, "otherapp", "token"),
        }
        kept = {
            "sound server cookie": os.path.join(h.config, "pulse", "cookie"),
            "old sound server settings": os.path.join(h.home, ".pulse", "client.conf"),
            "GTK settings": os.path.join(h.config, "gtk-3.0", "settings.ini"),
            "user theme": os.path.join(h.data, "themes", "Mine", "index.theme"),
            "old user theme": os.path.join(h.home, ".themes", "Mine", "index.theme"),
            "user icons": os.path.join(h.home, ".icons", "Mine", "index.theme"),
            "user font": os.path.join(h.data, "fonts", "mine.ttf"),
            "old user font": os.path.join(h.home, ".fonts", "mine.ttf"),
            "font configuration": os.path.join(h.config, "fontconfig", "fonts.conf"),
        }
        for path in list(secret.values()) + list(kept.values()):
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write("the user's\n")
        os.makedirs(os.path.join(h.runtime, "pulse"))  # the sound server's socket folder
        return secret, kept

    def start(self, env=None):
        self.wallet = self.wallet_server({"/": harness.html(WALLET_PAGE)})
        self.session = self.webdriver_session(harness.e2e_binary(), env=env, accept_insecure_certs=True)
        self.session.navigate(self.wallet.url("/"))
        self.session.wait_for_script("return window.stored === true", message="the wallet page")
        self.program, self.pages = page_processes.session_program(self, self.session)

    def log_lines(self, text):
        return page_processes.log_lines(self.session, text)

    def seen_by(self, pid, path):
        return "/proc/%d/root%s" % (pid, path)

    def test_a_page_process_reaches_only_what_the_readme_lists(self):
        secret, kept = self.user_files()
        self.start()
        h = self.home
        data_dir = h.data_directory()
        expected = {
            os.path.join(data_dir, "mediakeys", "v1"): "rw",
            os.path.join(h.cache, "com.talvo.wallet", "engine"): "rw",
            os.path.join(h.config, "pulse"): "ro",
            os.path.join(h.home, ".pulse"): "ro",
            os.path.join(h.runtime, "pulse"): "rw",
            os.path.join(h.config, "gtk-3.0"): "ro",
            os.path.join(h.data, "themes"): "ro",
            os.path.join(h.home, ".themes"): "ro",
            os.path.join(h.home, ".icons"): "ro",
            os.path.join(h.data, "fonts"): "ro",
            os.path.join(h.home, ".fonts"): "ro",
            os.path.join(h.config, "fontconfig"): "ro",
            os.path.join(h.runtime, "webkitgtk", "bus"): "ro",
        }
        for pid in self.pages:
            mounts = bind_mounts(pid)
            of_user = {p: m for p, m in mounts.items() if p.startswith(h.root + "/")}
            self.assertEqual(of_user, expected, "what the page process %d has of the user's" % pid)
            for what, path in secret.items():
                self.assertTrue(os.path.exists(path))
                self.assertFalse(os.path.lexists(self.seen_by(pid, path)), "the page process reaches the %s" % what)
            for what, path in kept.items():
                with open(self.seen_by(pid, path)) as f:
                    self.assertEqual(f.read(), "the user's\n", what)
            # Not the site data, nor the cookies.
            site = [os.path.join(d, n) for d, _, names in os.walk(data_dir) for n in names
                    if "mediakeys" not in os.path.relpath(d, data_dir).split(os.sep)]
            self.assertTrue(site, "the page stored nothing")
            for path in site:
                self.assertFalse(os.path.lexists(self.seen_by(pid, path)), path)
            # A file put where the page process sees the user's cache folder stays in its
            # sandbox: the cache folder of the user's is not bound.
            probe = os.path.join(h.cache, "written-by-a-page")
            os.makedirs(os.path.dirname(self.seen_by(pid, probe)), exist_ok=True)
            with open(self.seen_by(pid, probe), "w") as f:
                f.write("page\n")
            self.assertFalse(os.path.exists(probe), "a page process's file appeared in the user's cache")
        # The program's own cache folder for the engine holds nothing.
        self.assertEqual(os.listdir(os.path.join(h.cache, "com.talvo.wallet", "engine")), [])
        # Programs the wallet starts keep the user's own cache folder.
        for pid in [self.program] + self.pages:
            with open("/proc/%d/environ" % pid, "rb") as f:
                self.assertNotIn(b"XDG_CACHE_HOME=", f.read())
        self.assertEqual(self.log_lines(NO_SANDBOX_LINE), [])

    def test_the_engines_own_switch_gets_the_one_line(self):
        self.start({ENGINE_SWITCH: "1"})
        lines = self.log_lines(NO_SANDBOX_LINE)
        self.assertEqual(lines, ["TALVO Wallet: pages run without a sandbox, as %s is set" % ENGINE_SWITCH])
        for pid in self.pages:
            self.assertEqual(os.readlink("/proc/%d/ns/mnt" % pid), os.readlink("/proc/%d/ns/mnt" % self.program))


if __name__ == "__main__":
    harness.main()
