"""The minutes a session won or lost, as the BBS that started the door reads
them back: the door run as Synchronet runs a native door (on standard I/O,
with its own DOOR32.SYS and 52-line DOOR.SYS), the files it leaves read the
way Synchronet reads them; and a BBS that reads nothing back, as its caller
and its sysop see it.
"""
import os
import re
import signal
import unittest
from concurrent.futures import ThreadPoolExecutor

from faults import Session
from harness import CONFIG_LINES, FIXTURES, Folder
from test_modern_bbs import SOCAT, StdioDoor

MENU = "Use + and - keys to scroll - Press ENTER to select"
NOTICE = "This BBS does not take time back from doors:"
SCORE_ONLY = "minutes won here count on the score table only."


def fixture(name):
    with open(os.path.join(FIXTURES, name), "rb") as f:
        return f.read()


def lines(data):
    """A text file's lines, whatever its line ends."""
    return re.split(rb"\r\n|\n|\r", data)


def leading_number(line):
    found = re.match(rb"\d+", line)
    return int(found.group()) if found else None


def synchronet_moduser(data):
    """What Synchronet changes in the caller's record from MODUSER.DAT: line 1
    a signed credit change, line 2 a level when it starts with a digit, lines
    3-7 flags and exemptions, line 8 an expiry, line 9 a signed change of
    the minute bank; an empty line changes nothing."""
    text = lines(data) + [b""] * 9
    changes = {}
    if text[0].strip() and int(text[0]) != 0:
        changes["credits"] = int(text[0])
    if text[1][:1].isdigit():
        changes["level"] = leading_number(text[1])
    for number in range(3, 8):
        if text[number - 1]:
            changes["line %d" % number] = text[number - 1]
    if text[7]:
        changes["expiry"] = text[7]
    if text[8].strip() and int(text[8]) != 0:
        changes["minutes"] = int(text[8])
    return changes


def synchronet_bank_after(folder, drop_name, bank):
    """The caller's minute bank once Synchronet has read the door's files
    back: DOOR.SYS line 42 as an absolute bank when it starts with a digit,
    for the other types MODUSER.DAT line 9 as a change; never below 0."""
    if drop_name.upper() == "DOOR.SYS":
        number = leading_number(lines(folder.read(drop_name))[41])
        return bank if number is None else number
    if not folder.exists("MODUSER.DAT"):
        return bank
    changes = synchronet_moduser(folder.read("MODUSER.DAT"))
    # Only the minutes may change: anything else would touch the caller's
    # level, credits or expiry.
    assert set(changes) <= {"minutes"}, changes
    return max(0, bank + changes.get("minutes", 0))


WIN = {5: "1", 6: "1"}  # the secret can only be 1: a prize of 1, net +1
LOSE = {7: "0"}  # no turns: the charge of 5 is lost


def with_line(data, number, text):
    """`data` with line `number` replaced, its line ends kept."""
    end = b"\r\n" if b"\r\n" in data else b"\n"
    parts = data.split(end)
    parts[number - 1] = text
    return end.join(parts)


@unittest.skipUnless(SOCAT, "needs Debian's socat package")
class AsSynchronetRunsIt(unittest.TestCase):
    """Synchronet's native door, I/O method "Standard": `hunchly node.cfg
    STDIO`, the drop file in the node's folder, "Program Can Modify User
    Data" on."""

    def run_door(self, case):
        what, drop_name, data, words, config, play = case
        lines_ = list(CONFIG_LINES)
        lines_[0] = drop_name
        for index, value in config.items():
            lines_[index] = value
        folder = Folder(lines_)
        folder.write(drop_name, data)
        door = StdioDoor(folder, ["hunchly.cfg", "STDIO"] + words)
        try:
            play(door)
            code, _ = door.wait_exit(20)
            return folder, code, door.display(), door.output()
        finally:
            door.close()

    def test_each_setting_as_synchronet_reads_it_back(self):
        door32 = fixture("synchronet/remote-john-native/DOOR32.SYS")
        door_sys = fixture("synchronet/remote-john-native/DOOR.SYS")
        banked = with_line(door_sys, 42, b"30")

        def win(door):
            door.wait_for_text(MENU)
            door.type("\r")
            door.wait_for_text("What is my random number (1-1): ")
            door.type("1\r")

        def lose_once(door):
            door.wait_for_text(MENU)
            door.type("\r")
            door.wait_for_text("Sorry John my number was :")
            door.wait_for_text(MENU)

        def lose(door):
            lose_once(door)
            door.type("-\r")

        def refused(door):
            # Told before the menu, since no round could be paid for.
            door.wait_for_text("your minute bank, which holds 0 min(s).")

        def lose_then_refused(door):
            lose_once(door)
            door.type("\r")
            door.wait_for_text("your minute bank, which holds 3 min(s).")

        def killed(door):
            # The BBS gives up on the door once the round is paid for.
            door.wait_for_text(MENU)
            door.type("\r")
            door.wait_for_text("What is my random number (1-10): ")
            os.kill(door.door_pid(), signal.SIGKILL)
            door.wait_exit()

        # what, drop file, its bytes, words, configuration, play, the bank
        # before, the bank Synchronet keeps, HUNCHLY.TIM
        cases = [
            ("DOOR32.SYS, the default, a win", "DOOR32.SYS", door32, [], WIN, win, 10, 11, b"1"),
            ("DOOR32.SYS, MODUSER, a loss", "DOOR32.SYS", door32, ["TIMEBACK=MODUSER"], LOSE,
             lose, 10, 5, b"-5"),
            ("DOOR32.SYS, a loss beyond the bank", "DOOR32.SYS", door32, [], LOSE, lose, 3, 0,
             b"-5"),
            ("DOOR32.SYS, killed mid-round", "DOOR32.SYS", door32, [], {}, killed, 10, 5, b"-5"),
            ("DOOR32.SYS, NONE", "DOOR32.SYS", door32, ["TIMEBACK=NONE"], WIN, win, 10, 10, b"1"),
            ("DOOR.SYS, DOORSYS42, a win", "DOOR.SYS", banked, ["timeback=doorsys42"], WIN, win,
             30, 31, b"1"),
            ("DOOR.SYS, DOORSYS42, an empty bank", "DOOR.SYS", door_sys, ["TIMEBACK=DOORSYS42"],
             {}, refused, 0, 0, b"0"),
            ("DOOR.SYS, DOORSYS42, a bank spent", "DOOR.SYS", with_line(door_sys, 42, b"8"),
             ["TIMEBACK=DOORSYS42"], LOSE, lose_then_refused, 8, 3, b"-5"),
            ("DOOR.SYS, the default, a win", "DOOR.SYS", banked, [], WIN, win, 30, 30, b"1"),
        ]

        def run(case):
            return self.run_door(case[:6])

        with ThreadPoolExecutor(max_workers=len(cases)) as pool:
            results = list(pool.map(run, cases))
        for case, (folder, code, screen, output) in zip(cases, results):
            what, drop_name, data, words, _, play, bank, kept, tim = case
            with self.subTest(what):
                try:
                    if play is not killed:
                        self.assertEqual(code, 0)
                    self.assertEqual(synchronet_bank_after(folder, drop_name, bank), kept)
                    self.assertEqual(folder.read("HUNCHLY.TIM"), tim + b"\r\n")
                    written = folder.read(drop_name)
                    if "DOORSYS42" in what:
                        # Line 42 alone, in the file's own line ends.
                        self.assertEqual(written, with_line(data, 42, b"%d" % kept))
                    elif drop_name == "DOOR32.SYS":
                        self.assertEqual(written, data)
                    if "NONE" in what:
                        self.assertFalse(folder.exists("MODUSER.DAT"))
                        self.assertIn(NOTICE.encode(), output)
                    else:
                        self.assertNotIn(NOTICE.encode(), output)
                    if play is refused:
                        self.assertIn(b"your minute bank, which holds 0 min(s).", output)
                        self.assertNotIn(MENU.encode(), output)
                    leftovers = [n for n in os.listdir(folder.path) if n.startswith(".")]
                    self.assertEqual(leftovers, [])
                finally:
                    folder.remove()

    def test_an_earlier_callers_figure_is_gone_once_the_door_has_answered(self):
        """HUNCHLY.TIM holds the last caller's figure when the BBS starts the
        door. However this session ends, once the caller has seen the door
        answer or in a start-up that fails after the configuration, the
        after-door script finds this caller's 0, written whole."""
        door32 = fixture("synchronet/remote-john-native/DOOR32.SYS")
        config = ["DOOR32.SYS"] + CONFIG_LINES[1:]

        def killed_at_the_first_screen(door):
            door.wait_for_text("Brought to you by:")
            door.wait_for_text("Test BBS")
            os.kill(door.door_pid(), signal.SIGKILL)
            door.wait_exit()

        def ends_by_itself(door):
            door.wait_exit(20)

        # what, the configuration's lines, the drop file (None: missing),
        # play, the door's exit code
        cases = [
            ("killed once its first screen is up", config, door32, killed_at_the_first_screen,
             None),
            # Run-time error 62 once the drop file is read, before the game.
            ("a configuration that ends before the game's lines", config[:4], door32,
             ends_by_itself, 0),
            # The BBS wrote no drop file, or one the door refuses.
            ("a missing drop file", config, None, ends_by_itself, None),
            ("a drop file cut short", config, b"2\r\n", ends_by_itself, None),
        ]
        for what, config, drop, play, exit_code in cases:
            with self.subTest(what):
                folder = Folder(config)
                try:
                    if drop is not None:
                        folder.write("DOOR32.SYS", drop)
                    folder.write("HUNCHLY.TIM", b"17\r\n")
                    door = StdioDoor(folder, ["hunchly.cfg", "STDIO"])
                    try:
                        play(door)
                        code, _ = door.wait_exit(20)
                    finally:
                        door.close()
                    if exit_code is not None:
                        self.assertEqual(code, exit_code)
                    self.assertEqual(folder.read("HUNCHLY.TIM"), b"0\r\n")
                    leftovers = [n for n in os.listdir(folder.path) if n.startswith(".")]
                    self.assertEqual(leftovers, [])
                finally:
                    folder.remove()


class WhereNothingIsReturned(unittest.TestCase):
    """ENiGMA reads nothing back from a door: the caller is told so before
    staking a minute, and the sysop sees it on the status line."""

    def test_caller_is_told_and_the_sysop_sees_it(self):
        data = fixture("enigma/remote-john/door32.sys")
        session = Session("door32.sys", data, config=LOSE)
        try:
            caller = session.caller
            caller.wait_for_text(NOTICE)
            caller.wait_for_text(SCORE_ONLY)
            # In the game's own colours: light red, then yellow.
            for text, colour in ((NOTICE, "red"), (SCORE_ONLY, "brown")):
                row = next(r for r, line in enumerate(caller.screen.display) if text in line)
                column = caller.screen.display[row].index(text)
                cell = caller.screen.buffer[row][column]
                self.assertEqual((cell.fg, cell.bold), (colour, True), text)
            caller.wait_for(MENU)
            received = bytes(caller.received)
            self.assertLess(received.index(NOTICE.encode()), received.index(MENU.encode()))

            # The status line's second row, after the door's name.
            session.door.wait_for("Time not returned")
            self.assertEqual(session.door.find("Time not returned"), (24, 50))

            session.follow([(MENU, "\r"), ("Sorry John my number was :", None), (MENU, "-\r")])
            self.assertEqual(session.exit_code(), 0)
            self.assertEqual(session.read(), data)
            self.assertEqual(session.read("HUNCHLY.TIM"), b"-5\r\n")
            self.assertFalse(session.folder.exists("MODUSER.DAT"))
            log = session.read("HUNCHLY.LOG").decode("cp437")
            self.assertRegex(log, r"^JOHN Q SMITH lost 5 min on .* \(time not returned\)\r\n$")
            self.assertEqual(log.count("time not returned"), 1)
        finally:
            session.close()


if __name__ == "__main__":
    unittest.main()
