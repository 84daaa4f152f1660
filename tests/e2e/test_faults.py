"""Faults a door meets on a real BBS, through the real binary: the caller's
line closing wherever the door waits, the BBS's signals, a full disk and a
read-only folder, and the BBS replacing the drop file while the door runs.

Whatever goes wrong, the BBS must get its drop file back whole (or keep its
old one whole), and the door must end with 0 within seconds."""
import unittest

from faults import (CHARGE, MINUTES, Session, assert_door_sys_written_back,
                    assert_pcboard_written_back, door_sys_with_minutes, fixture,
                    in_parallel, pcboard_with_minutes)

MENU = "Use + and - keys to scroll"
PROMPT = "What is my random number (1-10): "
PLAY = [(MENU, "\r")]
HELP = [(MENU, "+\r")]
QUIT = [(MENU, "-\r")]
WRONG = [(PROMPT, "{wrong}\r")]

# A help file long enough for a More prompt.
LONG_HELP = b"".join(b"Help line %d\r\n" % n for n in range(1, 31))
# JOHN Q SMITH has played all five of today's rounds.
PLAYED_OUT = b"JOHN Q SMITH" + b" " * 17 + b"5\r\n"

# Where the caller hangs up: the steps that lead there (the last text is the
# moment of hanging up), the minutes the session added to the caller's time
# by then, the minutes the caller started with, whether the goodbye (and so
# the log line) was reached, and what else the folder or configuration holds.
CARRIER_CASES = [
    ("welcome pause", [("Brought to you by:", None)], 0, MINUTES, False, {}),
    ("menu", [(MENU, None)], 0, MINUTES, False, {}),
    ("pause after paying", PLAY + [("Charges paid welcome to the game !!", None)],
     -CHARGE, MINUTES, False, {}),
    ("guess prompt", PLAY + [(PROMPT, None)], -CHARGE, MINUTES, False, {}),
    ("pause after a hint", PLAY + WRONG + [("My number is", None)], -CHARGE, MINUTES, False, {}),
    ("pause after a guess out of range", PLAY + [(PROMPT, "0\r"), ("Numbers must be between", None)],
     -CHARGE, MINUTES, False, {}),
    ("pause after a lost round", PLAY + WRONG * 3 + [("my number was :", None)],
     -CHARGE, MINUTES, False, {}),
    ("pause after a win", PLAY + [(PROMPT, "{secret}\r"), ("Enjoy your extra time", None)],
     "secret", MINUTES, False, {}),
    ("More prompt of the help", HELP + [("More [", None)], 0, MINUTES, False,
     {"files": {"hunchly": LONG_HELP}}),
    ("press-any-key prompt of the help", HELP + [("More [", "c"), ("Press [", None)],
     0, MINUTES, False, {"files": {"hunchly": LONG_HELP}}),
    ("pause after the daily limit", PLAY + [("EXCEEDED", None)], 0, MINUTES, False,
     {"files": {"hunchly.cnt": PLAYED_OUT}}),
    ("pause after too little time", [("do not have enough time", None)], 0, 3, False, {}),
    ("goodbye's first pause", QUIT + [("Closing Door ", None)], 0, MINUTES, True, {}),
    ("goodbye's last pause", QUIT + [("Closing Door . . ", None)], 0, MINUTES, True, {}),
    ("goodbye after the error trap", QUIT + [("Error code 76", None), ("Closing Door ", None)],
     0, MINUTES, False, {"config": {10: "NOWHERE/HUNCHLY.LOG"}}),
]


def drop_for(kind, minutes):
    if kind == "PCBOARD.SYS":
        return pcboard_with_minutes(minutes)
    return door_sys_with_minutes(minutes)


class CarrierLoss(unittest.TestCase):
    def hang_up_at(self, kind, case):
        where, steps, added, minutes, logged, extra = case
        before = drop_for(kind, minutes)
        session = Session(kind, before, **extra)
        try:
            session.follow(steps)
            session.caller.hang_up()
            self.assertEqual(session.exit_code(timeout=10), 0)
            session.door.wait_for("Carrier Dropped...")
            after = session.read()
            if added == "secret":
                added = session.secret()
            if kind == "PCBOARD.SYS":
                assert_pcboard_written_back(self, before, after, added)
            else:
                assert_door_sys_written_back(self, before, after, minutes + added)
            self.assertEqual(session.folder.exists("HUNCHLY.LOG"), logged)
            self.assertEqual(session.left_over(), [])
        finally:
            session.close()

    def test_caller_hangs_up_wherever_the_door_waits(self):
        for kind in ("PCBOARD.SYS", "DOOR.SYS"):
            with self.subTest(kind=kind):
                in_parallel(self, lambda case: self.hang_up_at(kind, case), CARRIER_CASES,
                            name="where")


if __name__ == "__main__":
    unittest.main()
