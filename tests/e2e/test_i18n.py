"""The program speaks the user's language: under de_DE.UTF-8 and ar_EG.UTF-8 the save dialog's
title is the program's own translation and its buttons GTK's, the notice of the saved file and
its button are in that language, so is the question a link to another application asks (its
Cancel GTK's own), and the program's own "stopped" page is too, with its lang
and writing direction (right to left in Arabic, buttons and lines laid out so); a language
without a catalogue gets English throughout, GTK's parts too, rather than a mix.

What the program shows is read from its accessibility tree (AT-SPI, on a private session
bus), the dialog is closed with a real key press. The stopped page comes as in
test_page_recovery: the page process ends three times within a minute."""

import os
import signal
import subprocess

import harness
import page_processes

# A link to another application over the whole page, for a real click.
WALLET_PAGE = ("<!doctype html><title>wallet</title><body style=\"margin:0\">"
               "<a href=\"mailto:support@talvo.example\" style=\"position:fixed;inset:0\">mail</a>")
BODY = b"exported report\n" * 64

# START clicks a download link in the page, as a person's click on it would.
START = """
const a = document.createElement('a');
a.href = arguments[0];
document.body.appendChild(a);
a.click();
"""

ENGLISH = {
    "dialog": "Save Download from %s",
    "saved": "Saved %s to %s",
    "open_folder": "Open Folder",
    "link_dialog": "Open Link",
    "heading": "The page stopped unexpectedly",
    "button": "Load the wallet again",
    "language": "en",
    "direction": "ltr",
}
LANGUAGES = {
    "de_DE.UTF-8": {
        "dialog": "Download von %s speichern",
        "saved": "%s wurde in %s gespeichert",
        "open_folder": "Ordner öffnen",
        "link_dialog": "Link öffnen",
        "heading": "Die Seite wurde unerwartet beendet",
        "button": "Wallet erneut laden",
        "language": "de",
        "direction": "ltr",
    },
    "ar_EG.UTF-8": {
        "dialog": "حفظ التنزيل من %s",
        "saved": "حُفظ %s في %s",
        "open_folder": "فتح المجلد",
        "link_dialog": "فتح الرابط",
        "heading": "توقفت الصفحة بشكل غير متوقع",
        "button": "تحميل المحفظة مرة أخرى",
        "language": "ar",
        "direction": "rtl",
    },
    # No catalogue of the program's own, though GTK has one.
    "it_IT.UTF-8": ENGLISH,
}


def gtk_label(text, locale):
    """GTK's own translation of a standard button's label, as shown (no access-key mark);
    English where the program has no catalogue for the locale."""
    if LANGUAGES[locale] is ENGLISH:
        return text.replace("_", "")
    r = subprocess.run(["gettext", "-d", "gtk30", text], env={"LC_ALL": locale, "PATH": os.environ["PATH"]},
                       capture_output=True, text=True, check=True)
    return r.stdout.replace("_", "")


class I18nTest(harness.E2ETestCase):
    def start(self, locale):
        self.locale = locale
        self.expected = LANGUAGES[locale]
        downloads = os.path.join(self.home.home, "Downloads")
        os.makedirs(downloads)
        os.makedirs(self.home.config)
        with open(os.path.join(self.home.config, "user-dirs.dirs"), "w") as f:
            f.write('XDG_DOWNLOAD_DIR="$HOME/Downloads"\n')
        self.a11y = self.accessibility()
        self.wallet = self.wallet_server({"/file": lambda req: (200, {
            "Content-Type": "application/octet-stream",
            "Content-Disposition": "attachment; filename=report.txt"}, BODY)})
        self.wallet.set_root(harness.html(WALLET_PAGE))
        env = dict(self.a11y.env(), LC_ALL=locale, LANGUAGE=None)
        self.session = self.webdriver_session(harness.e2e_binary(), env=env, accept_insecure_certs=True)
        self.wallet.wait_for_request("/")
        programs = [p for p in self.session.browser_pids()
                    if os.path.basename(harness.exe_of(p) or "").startswith("talvo-wallet")]
        self.assertEqual(len(programs), 1, "the program among %r" % self.session.browser_pids())
        self.program = programs[0]

    # -- what the program shows, from its accessibility tree

    def tree(self):
        return self.a11y.tree(self.program)

    def wait_for(self, what, role=None, name=None, text=None):
        return self.a11y.wait_for(self.program, what, role=role, name=name, text=text)

    def buttons(self, nodes_after):
        return {n["name"]: n for n in nodes_after if n["role"] == "push button"}

    # -- the two things a person sees

    def check_save_dialog_and_notice(self):
        self.session.execute(START, self.wallet.url("/file"))
        title = self.expected["dialog"] % self.wallet.origin  # the title names where the file comes from
        window = harness.wait_until(lambda: (self.x.search(pid=self.program, name=title) or [None])[0],
                                    timeout=30, message="the save dialog titled %r" % title)
        save, cancel = gtk_label("_Save", self.locale), gtk_label("_Cancel", self.locale)
        self.wait_for("the dialog's Save button", role="push button", name=save)
        nodes = self.tree()
        dialog_at = next(i for i, n in enumerate(nodes) if n["name"] == title and n["depth"] == 1)
        buttons = self.buttons(nodes[dialog_at:])
        self.assertIn(save, buttons, sorted(buttons))
        self.assertIn(cancel, buttons, sorted(buttons))
        # GTK lays the dialog out in the language's direction: Save at the far end.
        if self.expected["direction"] == "rtl":
            self.assertLess(buttons[save]["x"], buttons[cancel]["x"])
        else:
            self.assertGreater(buttons[save]["x"], buttons[cancel]["x"])
        # Saved where the dialog proposes: the notice says so, with its button.
        self.x.run(["xdotool", "windowfocus", "--sync", str(window)])
        self.x.run(["xdotool", "key", "--clearmodifiers", "Return"])
        harness.wait_until(lambda: not self.x.search(pid=self.program, name=title), timeout=30,
                           message="the save dialog to close")
        text = self.expected["saved"] % ("report.txt", "~/Downloads")
        label = self.wait_for("the saved notice %r" % text, role="label", name=text)
        button = self.wait_for("the notice's button", role="push button", name=self.expected["open_folder"])
        # The notice's button at the end of its line.
        if self.expected["direction"] == "rtl":
            self.assertLess(button["x"], label["x"])
        else:
            self.assertGreater(button["x"], label["x"])

    def check_link_question(self):
        window = self.x.search(pid=self.program, name=harness.WINDOW_TITLE)[0]
        geometry = self.x.geometry(window)
        self.x.mouse_move(geometry["width"] // 2, geometry["height"] // 2, window=window)
        self.x.click(1)
        title = self.expected["link_dialog"]
        dialog = harness.wait_until(lambda: (self.x.search(pid=self.program, name=title) or [None])[0],
                                    timeout=30, message="the link question titled %r" % title)
        cancel = gtk_label("_Cancel", self.locale)
        self.wait_for("the question's Cancel button", role="push button", name=cancel)
        self.wait_for("the question's Open Link button", role="push button", name=title)
        self.x.run(["xdotool", "windowfocus", "--sync", str(dialog)])
        self.x.run(["xdotool", "key", "--clearmodifiers", "Escape"])
        harness.wait_until(lambda: not self.x.search(pid=self.program, name=title), timeout=30,
                           message="the link question to close")

    def check_stopped_page(self):
        # The page process ends three times: twice the page comes back, then the program's own
        # page takes its place (the WebDriver session ends with the first end).
        for n in (2, 3, 4):
            pages = page_processes.web_processes(self.program)
            self.assertTrue(pages, "no page process under the program")
            for pid in pages:
                os.kill(pid, signal.SIGKILL)
            harness.wait_until(lambda: not set(pages) & set(page_processes.descendants_of(self.program)),
                               message="the ended page process to go")
            if n < 4:
                self.wallet.wait_for_request("/", count=n, timeout=30)
        heading = self.wait_for("the stopped page's heading", role="heading", text=self.expected["heading"])
        link = self.wait_for("the stopped page's button", role="link", text=self.expected["button"])
        nodes = self.tree()
        paragraph = next(n for n in nodes if n["role"] == "paragraph" and n["text"].endswith("."))
        for node in (heading, link, paragraph):
            self.assertEqual(node["text_attributes"].get("language"), self.expected["language"], node)
            self.assertEqual(node["text_attributes"].get("direction"), self.expected["direction"], node)
        # The sentence's full stop ends the line where the language's lines end.
        if self.expected["direction"] == "rtl":
            self.assertLess(paragraph["last_x"], paragraph["first_x"], paragraph)
        else:
            self.assertGreater(paragraph["last_x"], paragraph["first_x"], paragraph)
        # The window title is the program's name in every language.
        self.assertTrue(self.x.search(pid=self.program, name=harness.WINDOW_TITLE))

    def check(self, locale):
        self.start(locale)
        self.check_save_dialog_and_notice()
        self.check_link_question()
        self.check_stopped_page()

    def test_german(self):
        self.check("de_DE.UTF-8")

    def test_arabic_right_to_left(self):
        self.check("ar_EG.UTF-8")

    def test_a_language_without_a_catalogue_is_english_throughout(self):
        self.check("it_IT.UTF-8")


if __name__ == "__main__":
    harness.main()
