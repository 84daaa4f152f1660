"""Remote callers: the door on a caller's line (a pty named with PORT=), a
drop file in and out, and the caller hanging up."""
import os
import signal
import struct
import unittest

from harness import FIXTURES, CallerLine, Door, GameTest, lines_of


class RemoteGame(GameTest):
    def setUp(self):
        super().setUp()
        self.caller = CallerLine()

    def start(self, drop_name, fixture, extra=(), sysop_info="Y", log="HUNCHLY.LOG", clock="fast"):
        self.make_folder(drop_name, fixture, sysop_info, log)
        self.door = Door(["hunchly.cfg", "PORT=" + self.caller.slave_path] + list(extra),
                         self.folder.path, clock=clock)
        return self.door

    def test_door_sys_caller_wins(self):
        d = self.start("DOOR.SYS", "synchronet/remote-john/DOOR.SYS")
        secret = self.secret()
        c = self.caller
        c.wait_for_text("Welcome to Hunchly1 V3.01")
        self.assertIn("(38400) JOHN Q SMITH", d.text())
        self.assertRegex(d.text(), r"Timeleft :  (45|44)")  # a minute may turn
        self.assertNotIn("My number", c.text())  # the sysop's line stays local
        c.wait_for_text("Use + and - keys to scroll - Press ENTER to select")
        c.type("\r")
        c.wait_for_text("What is my random number (1-10): ")
        self.assertIn("Amount of turns left :  1 / 3", c.text())
        c.type("%d\r" % secret)
        c.wait_for_text("John you got it ! your time will be increased by :  %d min" % secret)
        c.wait_for_text("Returning you to Test BBS", timeout=20)
        self.assertEqual(d.wait_exit(), 0)
        # The caller's terminal got ANSI colour and what it typed echoed.
        self.assertIn(b"\x1b[1;33;40m", c.received)
        out = lines_of(self.folder.read("DOOR.SYS"))
        original = lines_of(open(os.path.join(FIXTURES, "synchronet/remote-john/DOOR.SYS"), "rb").read())
        self.assertEqual(len(out), len(original))
        self.assertEqual(out[0], "COM1:")
        self.assertEqual(out[1], " 38400 ")
        minutes = int(out[18])
        self.assertIn(minutes, (45 + secret, 45 + secret - 1))
        self.assertEqual(out[17], " %d " % (minutes * 60))
        self.assertEqual(out[18], " %d " % minutes)
        self.assertEqual(out[19], "GR")
        self.assertEqual(out[31:], original[31:])

    def test_caller_hangs_up_at_a_prompt(self):
        d = self.start("CALLINFO.BBS", "synchronet/remote-john/CALLINFO.BBS", ["LOCKED:38400"])
        self.caller.wait_for_text("Use + and - keys to scroll")
        self.caller.hang_up()
        d.wait_for("Carrier Dropped...")
        self.assertEqual(d.wait_exit(), 0)
        out = lines_of(self.folder.read("CALLINFO.BBS"))
        self.assertEqual(out[27], "LOCAL")
        self.assertFalse(self.folder.exists("HUNCHLY.LOG"))

    def test_terminate_signal_still_writes_the_drop_file_back(self):
        d = self.start("DOOR.SYS", "synchronet/remote-john/DOOR.SYS")
        self.caller.wait_for_text("Use + and - keys to scroll")
        os.kill(d.pid, signal.SIGTERM)
        d.wait_for("Carrier Dropped...")
        self.assertEqual(d.wait_exit(), 0)
        out = lines_of(self.folder.read("DOOR.SYS"))
        self.assertIn(out[18], (" 45 ", " 44 "))

    def test_caller_hangs_up_during_the_goodbye(self):
        # The hang-up must land inside the goodbye's pauses.
        d = self.start("DORINFO2.DEF", "synchronet/remote-john/DORINFO2.DEF", clock="real")
        c = self.caller
        c.wait_for_text("Use + and - keys to scroll")
        c.type("-\r")  # the bar goes round from item 1 to item 3
        c.wait_for_text("Goodbye from Hunchly v3.01!")
        c.wait_for_text("Closing Door")
        c.hang_up()
        d.wait_for("Carrier Dropped...")
        self.assertEqual(d.wait_exit(), 0)
        out = lines_of(self.folder.read("DORINFO2.DEF"))
        self.assertIn(out[11].strip(), ("45", "44"))  # a minute may turn meanwhile
        self.assertTrue(self.folder.exists("HUNCHLY.LOG"))

    def test_pcboard_caller_loses_and_quits(self):
        d = self.start("PCBOARD.SYS", "synchronet/remote-john/PCBOARD.SYS")
        secret = self.secret()
        c = self.caller
        c.wait_for_text("Use + and - keys to scroll")
        c.type("\r")  # pays 5 minutes
        for guess in [n for n in range(1, 11) if n != secret][:3]:
            c.wait_for_text("What is my random number")
            c.type("%d\r" % guess)
            c.wait_for_text("My number is")
        c.wait_for_text("Use + and - keys to scroll", timeout=30)
        c.type("-\r")
        self.assertEqual(d.wait_exit(), 0)
        before = open(os.path.join(FIXTURES, "synchronet/remote-john/PCBOARD.SYS"), "rb").read()
        after = self.folder.read("PCBOARD.SYS")
        self.assertEqual(len(after), 144)
        self.assertEqual(after[128:], before[128:])
        self.assertEqual(after[109:111], before[109:111])
        credit = int.from_bytes(after[78:80], "little", signed=True)
        self.assertEqual(credit, int.from_bytes(before[78:80], "little", signed=True) - 5)

    def test_pcboard_12_caller_quits(self):
        fixture = os.path.join(os.path.dirname(__file__), "../data/drop/pcb12/PCBOARD.SYS")
        d = self.start("PCBOARD.SYS", fixture, ["pcb121"])
        c = self.caller
        c.wait_for_text("Use + and - keys to scroll")
        d.wait_for("(2400) JANE DOE")
        c.type("-\r")
        c.wait_for_text("Goodbye from Hunchly v3.01!")
        self.assertEqual(d.wait_exit(), 0)
        after = self.folder.read("PCBOARD.SYS")
        seconds = struct.unpack("<f", after[76:80])[0]
        self.assertIn(seconds, (50 * 60.0, 49 * 60.0))
        before = open(fixture, "rb").read()
        self.assertEqual(after[:8], b"-10 -10 ")  # flags in the writer's own form
        self.assertEqual(after[8:76], before[8:76])
        self.assertEqual(after[80:], before[80:])

    def test_error_trap_still_writes_the_drop_file_back(self):
        # A log in a folder that does not exist: error 76 at the goodbye.
        d = self.start("DOOR.SYS", "synchronet/remote-john/DOOR.SYS", log="NOWHERE/HUNCHLY.LOG")
        c = self.caller
        c.wait_for_text("Use + and - keys to scroll")
        c.type("-\r")
        c.wait_for_text("Error code 76 Please inform sysop !!")
        c.wait_for_text("Returning you to Test BBS")
        self.assertEqual(d.wait_exit(), 0)
        self.assertRegex(self.folder.read("Hunchly.err").decode(),
                         r"^Error number : 76 has happened on \d\d-\d\d-\d{4} at \d\d:\d\d:\d\d\r\n$")
        # What failed is the sysop's: on the terminal once it is handed back,
        # never on the caller's line.
        self.assertRegex(bytes(d.raw).decode("utf-8", "replace"),
                         r"Run-time error 76: path not found \([^)]*NOWHERE[^)]*\)\x1b\[0m\r?\n$")
        self.assertNotIn(b"NOWHERE", c.received)
        out = lines_of(self.folder.read("DOOR.SYS"))
        self.assertIn(out[18], (" 45 ", " 44 "))

    def test_bad_drop_files_end_cleanly_and_stay_untouched(self):
        cases = [
            ("DOOR.SYS", b"COM1:\r\n38400\r\n8\r\n"),         # too few lines
            ("DOOR.SYS", bytes(range(256)) * 8),                     # binary garbage
            ("PCBOARD.SYS", b"-1 0 0 0" * 4),                       # shorter than 128
            ("DORINFO1.DEF", b"BBS\r\nSAM\r\nSYSOP\r\nCOM1\r\nFAST BAUD,N,8,1\r\n"
                             b"0\r\nJOHN\r\nSMITH\r\nTOWN\r\n1\r\n20\r\n45\r\n"),
        ]
        for name, data in cases:
            with self.subTest(name=name, data=data[:20]):
                d = self.start(name, data)
                self.assertEqual(d.wait_exit(), 0)
                self.assertIn("Run-time error", d.raw.decode("utf-8", "replace"))
                self.assertEqual(self.folder.read(name), data)
                self.assertEqual(self.caller.received, b"")
                d.close()
                self.folder.remove()

    def test_missing_drop_file(self):
        d = self.start("DOOR.SYS", None)
        self.assertEqual(d.wait_exit(), 0)
        self.assertIn("Could not find ( DOOR.SYS )!", d.raw.decode("utf-8", "replace"))
        self.assertFalse(self.folder.exists("DOOR.SYS"))


if __name__ == "__main__":
    unittest.main()
