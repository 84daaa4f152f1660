"""A whole game at the sysop's console in local mode."""
import re
import subprocess
import unittest

from harness import BIN, CONFIG_LINES, Door, Folder


def config(**changes):
    lines = list(CONFIG_LINES)
    names = {"sysop_info": 9, "turns": 7, "log": 10, "plays": 12, "charge": 8}
    for key, value in changes.items():
        lines[names[key]] = value
    return lines


class LocalGame(unittest.TestCase):
    def setUp(self):
        self.folder = Folder(config(sysop_info="Y"))
        self.door = None

    def tearDown(self):
        if self.door:
            self.door.close()
        self.folder.remove()

    def start(self, *extra):
        self.door = Door(["hunchly.cfg", "LOCAL"] + list(extra), self.folder.path)
        return self.door

    def log_on(self, name="ann rivers", ansi="n"):
        d = self.door
        d.wait_for("Please enter your full complete name? ")
        d.type(name + "\r")
        d.wait_for("Do you want ANSI graphics (Y/N)? ")
        d.type(ansi + "\r")
        d.wait_for("Welcome to Hunchly1 V3.01")
        d.wait_for("My number is :")
        secret = re.search(r"My number is : (\d+)", d.text())
        self.assertIsNotNone(secret, d.text())
        return int(secret.group(1))

    def test_lose_a_round_then_quit(self):
        d = self.start()
        secret = self.log_on()
        self.assertTrue(d.find("(Local) ANN RIVERS"), d.text())
        self.assertRegex(d.text(), r"Timeleft :  (500|499)")  # a minute may turn
        self.assertIn("Hunchly1 V3.01", d.text())
        d.wait_for("Type the number of your selection and press ENTER")
        self.assertIn("Hunchly1 brought to you by Test BBS", d.text())  # trimmed
        self.assertIn("Charge to play this game : 5 min(s)", d.text())
        self.assertIn("3: Quit return to Test BBS", d.text())
        d.type("1\r")
        d.wait_for("Charges paid welcome to the game !!")
        d.wait_for("What is my random number (1-10): ")
        self.assertIn("Amount of turns left :  1 / 3", d.text())
        d.type("abc\r")
        d.wait_for("Numbers must be between 1-10")
        d.wait_for("Amount of turns left :  1 / 3")
        wrong = [n for n in range(1, 11) if n != secret][:3]
        for turn, guess in enumerate(wrong, start=1):
            d.wait_for("Amount of turns left :  %d / 3" % turn)
            d.type("%d\r" % guess)
            d.wait_for("My number is higher !!" if guess < secret else "My number is lower !!")
        d.wait_for("Sorry Ann my number was : %d" % secret)
        d.wait_for("Type the number of your selection and press ENTER")
        d.type("3\r")
        d.wait_for("Goodbye from Hunchly v3.01!")
        d.wait_for("Returning you to Test BBS")
        self.assertEqual(d.wait_exit(), 0)
        log = self.folder.read("HUNCHLY.LOG").decode("cp437")
        self.assertRegex(log, r"^ANN RIVERS lost 5 min on \d\d-\d\d-\d{4} at \d\d:\d\d:\d\d\r\n$")

    def test_help_then_win(self):
        d = self.start()
        secret = self.log_on(name="bob", ansi="y")
        d.wait_for("Use + and - keys to scroll - Press ENTER to select")
        d.type("+\r")  # the bar moves to the help item
        d.wait_for("Hunchly help: guess my number.")
        d.wait_for("Press [ANY KEY] to continue:")
        d.type("x")
        d.wait_for("Use + and - keys to scroll")
        d.type("\r")
        d.wait_for("What is my random number (1-10): ")
        d.type("%d\r" % secret)
        d.wait_for("Bob you got it ! your time will be increased by :  %d min" % secret)
        d.wait_for("Bob, you did it !!! Enjoy your extra time....")
        d.wait_for("Goodbye from Hunchly v3.01!")
        self.assertEqual(d.wait_exit(), 0)
        log = self.folder.read("HUNCHLY.LOG").decode("cp437")
        self.assertRegex(log, r"^BOB won  %d min on " % secret)
        bulletin = self.folder.read("BULLETIN.TXT").decode("cp437")
        self.assertIn("BOB" + " " * 22 + "     " + " %d" % secret, bulletin)
        self.assertEqual(len(self.folder.read("Hunchly.sco")), 43)

    def test_guess_input_is_limited_to_the_width_of_the_highest_number(self):
        d = self.start()
        self.log_on()
        d.wait_for("Type the number of your selection")
        d.type("1\r")
        d.wait_for("What is my random number (1-10): ")
        d.type("12345")
        d.wait_for("(1-10): 12")
        self.assertNotIn("(1-10): 123", d.text())
        d.type("\r")
        d.wait_for("Numbers must be between 1-10")


class StartUp(unittest.TestCase):
    def setUp(self):
        self.folder = Folder()

    def tearDown(self):
        self.folder.remove()

    def run_door(self, args):
        d = Door(args, self.folder.path)
        try:
            code = d.wait_exit()
            return code, d.text() + "\n" + d.raw.decode("utf-8", "replace")
        finally:
            d.close()

    def test_messages_and_exit_codes(self):
        # LOCAL says the terminal is the sysop's: the messages stay on it, in
        # their colours (light red, the example lines yellow).
        code, out = self.run_door(["local"])
        self.assertEqual(code, 0)
        self.assertIn("\x1b[1;31mMust still include a configuration file for local mode use!\x1b[0m",
                      out)
        self.assertIn("\x1b[1;33mExample: DOOR DOORCONF.CFG        (for local or remote use)\x1b[0m",
                      out)
        self.assertFalse(self.folder.exists("Hunchly.err"))
        # No BBS starts the door bare: that is the sysop at a shell, shown
        # how to start it.
        code, out = self.run_door([])
        self.assertEqual(code, 0)
        self.assertIn("\x1b[1;31mNo configuration file given!\x1b[0m", out)
        self.assertNotIn("The door could not start.", out)
        self.assertFalse(self.folder.exists("Hunchly.err"))
        # Without LOCAL or a line of the caller's own the terminal may be a
        # caller's: one short line there, the reason in the error file.
        cases = [
            (["missing.cfg"], "Configuration file ( MISSING.CFG ) not found!"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                self.folder.write("Hunchly.err", b"")
                code, out = self.run_door(args)
                self.assertEqual(code, 0)
                self.assertNotIn(message, out)
                self.assertIn("The door could not start. Please tell the sysop.", out)
                errors = self.folder.read("Hunchly.err").decode()
                self.assertRegex(errors, r"Start-up on \S+ at \S+, node not known, command line "
                                 r'"%s": %s\r\n' % (re.escape(" ".join(args)), re.escape(message)))

    def test_local_mode_without_a_terminal_says_so(self):
        done = subprocess.run([BIN, "hunchly.cfg", "LOCAL"], cwd=self.folder.path,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=20)
        self.assertEqual(done.returncode, 0)
        self.assertIn(b"Local mode needs the sysop's terminal", done.stderr)

    def test_short_configuration_is_a_run_time_error(self):
        self.folder.write("short.cfg", b"DOOR.SYS\r\nBBS\r\n")
        code, out = self.run_door(["short.cfg", "LOCAL"])
        self.assertEqual(code, 0)
        self.assertIn("Run-time error 62", out)
        # Four kit lines but not the game's nine: found once the caller is on.
        self.folder.write("game.cfg", b"DOOR.SYS\nBBS\nSam\nSysop\nB.TXT\n1\n")
        d = Door(["game.cfg", "LOCAL"], self.folder.path)
        try:
            d.wait_for("Please enter your full complete name? ")
            d.type("ann\r")
            d.wait_for("Do you want ANSI graphics (Y/N)? ")
            d.type("\r")
            self.assertEqual(d.wait_exit(), 0)
            self.assertIn("Run-time error 62", d.raw.decode("utf-8", "replace"))
        finally:
            d.close()

if __name__ == "__main__":
    unittest.main()
