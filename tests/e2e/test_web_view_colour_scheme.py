"""The page follows the desktop's colour scheme, read from the desktop portal (a stand-in on a
private session bus): dark when the portal says so, light for any other value or without a
portal, and changes are followed."""

import unittest

import harness

DARK_QUERY = "return matchMedia('(prefers-color-scheme: dark)').matches"


class ColourSchemeTest(harness.E2ETestCase):
    def setUp(self):
        super().setUp()
        self.pages = self.page_server({"/": harness.html("<!doctype html><title>scheme</title>")})
        self.bus = self.session_bus()

    def open_page(self):
        session = self.webdriver_session(env=self.bus.env())
        session.navigate(self.pages.url("/"))
        return session

    def test_portal_dark_preference_is_applied(self):
        self.fake_portal(self.bus, 1)
        session = self.open_page()
        self.assertTrue(session.wait_for_script(DARK_QUERY, message="dark colour scheme"))

    def test_other_values_stay_light_and_changes_are_followed(self):
        portal = self.fake_portal(self.bus, 2)  # 2 is "prefer light"
        session = self.open_page()
        self.program_window(session)
        # The portal logs each answer once it is on the bus. A light answer changes nothing
        # the page could show, so no sign says the program has read it: a command round trip
        # through the program and frames of the page after the answer are what is left.
        portal.wait_for_answer()
        session.later_command()
        session.painted_frames()
        self.assertFalse(session.execute(DARK_QUERY))
        portal.set(1)
        self.assertTrue(session.wait_for_script(DARK_QUERY, message="dark after SettingChanged"))
        portal.set(0)
        session.wait_for_script("return !" + DARK_QUERY[len("return "):],
                                message="light after SettingChanged")

    def test_starts_without_a_portal(self):
        session = self.open_page()  # a bus, but nobody owns the portal's name
        self.assertEqual(session.title(), "scheme")
        self.assertFalse(session.execute(DARK_QUERY))


if __name__ == "__main__":
    unittest.main(verbosity=2)
