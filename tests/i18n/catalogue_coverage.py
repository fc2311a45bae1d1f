"""Every catalogue covers every text: the texts are extracted from the sources afresh (so a
new _() text without translations fails here, before anyone sees it in English), and every
language of po/LINGUAS must translate each of them, every plural form filled, checked by
msgfmt --check (placeholders, plural formula), with the access key of a label kept and a
language tag that names the catalogue's own language.

Usage: catalogue_coverage.py SOURCE_DIR (needs cmake and gettext's tools on PATH)."""

import os
import re
import struct
import subprocess
import sys
import tempfile
import unittest

SOURCE_DIR = None
LANGUAGE_TAG = ("language tag", "en")
# An access key: an underscore before a letter or digit (any script), not doubled.
ACCESS_KEY = re.compile(r"(?<!_)_(?=[^\W_])")


def run(argv):
    r = subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True, text=True)
    if r.returncode != 0:
        raise AssertionError("%s failed (%d):\n%s%s" % (argv[0], r.returncode, r.stdout, r.stderr))
    return r


def read_mo(path):
    """{(context, msgid, plural msgid or None): [msgstr forms]} of a compiled catalogue,
    and its header."""
    with open(path, "rb") as f:
        data = f.read()
    magic = struct.unpack("<I", data[:4])[0]
    order = "<" if magic == 0x950412DE else ">"
    _, count, originals, translations = struct.unpack(order + "4I", data[4:20])
    entries, header = {}, ""
    for i in range(count):
        olen, ooff = struct.unpack(order + "2I", data[originals + 8 * i:originals + 8 * i + 8])
        tlen, toff = struct.unpack(order + "2I", data[translations + 8 * i:translations + 8 * i + 8])
        original = data[ooff:ooff + olen].decode("utf-8")
        forms = data[toff:toff + tlen].decode("utf-8").split("\0")
        if original == "":
            header = forms[0]
            continue
        context, _, original = original.rpartition("\x04")
        msgid, _, plural = original.partition("\0")
        entries[(context or None, msgid, plural or None)] = forms
    return entries, header


def nplurals(header):
    m = re.search(r"^Plural-Forms:.*nplurals\s*=\s*(\d+)", header, re.M)
    return int(m.group(1)) if m else None


def linguas(source_dir):
    with open(os.path.join(source_dir, "po", "LINGUAS"), encoding="utf-8") as f:
        return [w for line in f for w in line.split("#", 1)[0].split()]


def well_formed_tag(tag):
    # language[-Script][-REGION]: what an HTML lang attribute takes.
    return re.fullmatch(r"[a-z]{2,3}(-[A-Z][a-z]{3})?(-([A-Z]{2}|[0-9]{3}))?", tag) is not None


class CatalogueCoverage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="talvo-catalogues-")
        cls.pot = pot = os.path.join(cls.tmp.name, "texts.pot")
        run(["cmake", "-DSOURCE_DIR=" + SOURCE_DIR, "-DOUTPUT=" + pot, "-DXGETTEXT=xgettext",
             "-DVERSION=check", "-P", os.path.join(SOURCE_DIR, "cmake", "extract_texts.cmake")])
        # The template with every text as its own translation, compiled: the set of texts.
        english = os.path.join(cls.tmp.name, "en.po")
        run(["msgen", "--no-wrap", "-o", english, pot])
        run(["msgfmt", "-o", english + ".mo", english])
        cls.texts, _ = read_mo(english + ".mo")
        cls.languages = linguas(SOURCE_DIR)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def catalogue(self, lang):
        # Merged with the fresh template first, so each text carries the format flags the
        # sources give it, whatever the catalogue says; then --check fails on a translation
        # whose placeholders differ from its text's, and on a header or plural formula that
        # does not hold.
        merged = os.path.join(self.tmp.name, lang + ".po")
        run(["msgmerge", "--quiet", "--no-fuzzy-matching", "-o", merged,
             os.path.join(SOURCE_DIR, "po", lang + ".po"), self.pot])
        run(["msgfmt", "--check", "-o", merged + ".mo", merged])
        return read_mo(merged + ".mo")

    def test_the_sources_have_texts(self):
        self.assertIn(LANGUAGE_TAG, [(c, m) for c, m, _ in self.texts])
        self.assertGreaterEqual(len(self.texts), 5)

    def test_linguas_names_every_catalogue_once(self):
        files = sorted(n[:-3] for n in os.listdir(os.path.join(SOURCE_DIR, "po")) if n.endswith(".po"))
        self.assertEqual(sorted(self.languages), files)
        self.assertEqual(len(set(self.languages)), len(self.languages))
        for lang in ("de", "fr", "es", "pt_BR", "ru", "ar", "zh_CN", "ja"):
            self.assertIn(lang, self.languages)

    def test_every_catalogue_translates_every_text(self):
        for lang in self.languages:
            with self.subTest(lang):
                entries, header = self.catalogue(lang)
                self.assertRegex(header, r"(?m)^Language: %s$" % re.escape(lang))
                # Fuzzy and empty translations are not in a compiled catalogue: missing too, as is
                # one whose placeholders differ from its text's (the merge marks it fuzzy).
                missing = [key for key in self.texts if key not in entries]
                self.assertEqual(missing, [], "%s: %d untranslated, fuzzy or with other placeholders"
                                 % (lang, len(missing)))
                forms = nplurals(header)
                for (context, msgid, plural), translation in entries.items():
                    if (context, msgid, plural) not in self.texts:
                        continue  # left over from an earlier text: harmless, not shown
                    if plural is not None:
                        self.assertIsNotNone(forms, "%s: a plural text, no Plural-Forms" % lang)
                        self.assertEqual(len(translation), forms, "%s: %r" % (lang, msgid))
                    self.assertNotIn("", translation, "%s: an empty form of %r" % (lang, msgid))
                    if ACCESS_KEY.search(msgid):
                        for form in translation:
                            self.assertRegex(form, ACCESS_KEY, "%s: %r lost its access key" % (lang, msgid))

    def test_each_catalogue_names_its_own_language(self):
        key = LANGUAGE_TAG + (None,)
        for lang in self.languages:
            with self.subTest(lang):
                entries, _ = self.catalogue(lang)
                [tag] = entries[key]
                self.assertTrue(well_formed_tag(tag), "%s: %r" % (lang, tag))
                language, _, region = lang.split("@")[0].partition("_")
                self.assertEqual(tag.split("-")[0], language, lang)
                if region:
                    self.assertEqual(tag.split("-")[-1], region, lang)


if __name__ == "__main__":
    SOURCE_DIR = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
