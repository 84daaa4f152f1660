"""The endings the clock drives, on the real binary with a fast clock.

libfaketime (Debian's faketime package) starts the door's clock at a chosen
moment and runs it faster, poll() timeouts included, so minutes pass in
seconds and the door is none the wiser.
"""
import unittest

from harness import CONFIG_LINES, LIBFAKETIME, Door, Folder, GameTest


@unittest.skipUnless(LIBFAKETIME, "needs Debian's faketime package")
class ClockEndings(GameTest):
    def setUp(self):
        super().setUp()
        self.folder = Folder()

    def start(self, moment, speed, config=None):
        if config:
            self.folder.write("hunchly.cfg", "".join(l + "\r\n" for l in config).encode())
        self.door = Door(["hunchly.cfg", "LOCAL"], self.folder.path, clock=(moment, speed))
        d = self.door
        d.wait_for("Please enter your full complete name? ")
        d.type("ann rivers\r")
        d.wait_for("Do you want ANSI graphics (Y/N)? ")
        d.type("n\r")
        return d

    def test_keyboard_time_out_across_midnight(self):
        d = self.start("2026-12-20 23:58:30", 50)
        d.wait_for("Type the number of your selection and press ENTER")
        d.wait_for("Sorry, but your keyboard time has expired!", timeout=30)
        d.wait_for("Returning you to Test BBS")
        self.assertEqual(d.wait_exit(), 0)
        # Ended through the kit, not the goodbye: no log line.
        self.assertFalse(self.folder.exists("HUNCHLY.LOG"))

    def test_time_up_with_warnings_across_midnight(self):
        # A charge of 497 of the 500 minutes leaves 3 once the round is paid.
        config = list(CONFIG_LINES)
        config[8] = "497"
        d = self.start("2026-12-20 23:59:00", 20, config)
        d.wait_for("Type the number of your selection and press ENTER")
        d.type("1\r")
        # Paying leaves 3 minutes: said right after "Charges paid", before the
        # round's screen.
        d.wait_for("You have 3 minutes remaining.", timeout=20)
        d.wait_for("What is my random number")
        d.wait_for("You have 1 minute remaining.", timeout=30)
        d.wait_for("Sorry, but your time is up!", timeout=30)
        self.assertNotIn("You have 5 minutes", d.text())
        self.assertEqual(d.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
