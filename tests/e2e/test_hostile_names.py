"""Callers whose names carry terminal controls: each plays a round to a win
through the real door, and afterwards every file the door wrote (log,
bulletin, score table, counter file), shown on a UTF-8 terminal as a sysop's
`cat` would, changes nothing on that terminal but text; meanwhile the
status line on the sysop's screen keeps its fields in their columns."""
import os
import re
import unittest

import pyte

from harness import CONFIG_LINES, FIXTURES, CallerLine, Door, Folder, crlf, lines_of

NAMES = [
    ("ESC sequences", b"EVIL\x1b[2J\x1b[31mRED\x1b]0;PWNED\x07"),
    ("UTF-8 C1 controls", b"EVIL\xc2\x9b2J\xc2\x9d0;PWNED\xc2\x9c\xc2\x9bm"),
    ("C0 and DEL", b"EVIL\x7f\x08\x0c\x0e\x00NUL"),
    ("colour codes and macros", b"EVIL@X1E@USER@X4F"),
    ("10 KB", b"EVIL" + b"W" * 10240),
]
FILES = ["HUNCHLY.LOG", "BULLETIN.TXT", "Hunchly.sco", "hunchly.cnt"]


def terminal_after(data):
    """A UTF-8 terminal (pyte) after "MARK" and then the file's bytes."""
    screen = pyte.Screen(80, 400)
    stream = pyte.ByteStream(screen)
    stream.feed(b"MARK\r\n" + data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n"))
    return screen


class HostileNames(unittest.TestCase):
    def setUp(self):
        config = list(CONFIG_LINES)
        config[9] = "Y"  # the secret on the sysop's screen
        self.folder = Folder(config)
        self.drop = lines_of(open(os.path.join(FIXTURES, "synchronet/remote-john/DOOR.SYS"),
                                  "rb").read())
        self.door = None
        self.caller = None

    def tearDown(self):
        if self.door:
            self.door.close()
        if self.caller:
            self.caller.close()
        self.folder.remove()

    def play_a_win(self, name):
        lines = list(self.drop)
        lines[9] = "@NAME@"
        self.folder.write("DOOR.SYS", crlf(lines[:-1]).replace(b"@NAME@", name))
        self.caller = CallerLine()
        self.door = d = Door(["hunchly.cfg", "PORT=" + self.caller.slave_path], self.folder.path)
        d.wait_for("My number is :")
        secret = int(re.search(r"My number is : (\d+)", d.text()).group(1))
        # The status line's fields where they belong, whatever the name.
        top = d.screen.display[22]
        self.assertEqual(top[2:11], " (38400) ", top)
        self.assertEqual(top[11:15], "EVIL", top)
        self.assertEqual(top[39], "(", top)
        self.assertEqual(top[45:49], "(GR)", top)
        self.assertEqual(top[61:71], "Timeleft :", top)
        self.assertTrue(d.screen.display[23].startswith(" Portal Pack 4.0B"), d.screen.display[23])
        for column in range(80):
            self.assertEqual(d.cell(23, column + 1).fg, "black", column)
        self.caller.wait_for_text("Use + and - keys to scroll")
        self.caller.type("\r")
        self.caller.wait_for_text("What is my random number")
        self.caller.type("%d\r" % secret)
        self.caller.wait_for("you got it")
        self.assertEqual(d.wait_exit(), 0)
        d.close()
        self.caller.close()
        self.door = self.caller = None

    def test_files_and_status_line_show_names_only_as_text(self):
        for what, name in NAMES:
            with self.subTest(what):
                self.play_a_win(name)
        fresh = pyte.Screen(80, 400)
        for file in FILES:
            with self.subTest(file):
                data = self.folder.read(file)
                text = data
                if file == "Hunchly.sco":  # 43-byte records: the names are text
                    text = b"".join(data[i:i + 25] for i in range(0, len(data), 43))
                self.assertEqual(re.findall(rb"[\x00-\x09\x0b\x0c\x0e-\x1f\x7f]|\xc2[\x80-\x9f]",
                                            text), [])
                screen = terminal_after(text)
                self.assertEqual(screen.display[0], "MARK" + " " * 76)
                self.assertEqual(screen.title, "")
                self.assertEqual(screen.icon_name, "")
                self.assertEqual(screen.mode, fresh.mode)
                for row in screen.buffer.values():
                    for cell in row.values():
                        self.assertEqual((cell.fg, cell.bg, cell.bold, cell.reverse),
                                         ("default", "default", False, False))
                shown = "\n".join(screen.display)
                self.assertIn("EVIL", shown)
        # A name's "@" starts no colour code in the bulletin: each is followed
        # by the entries' own white on black.
        bulletin = self.folder.read("BULLETIN.TXT").split(b"\r\n")[7:]
        entry = [line for line in bulletin if b"EVIL@" in line]
        self.assertEqual(len(entry), 1, bulletin)
        self.assertIn(b"EVIL@@X0FX1E@@X0FUSER@@X0FX4F", entry[0])


if __name__ == "__main__":
    unittest.main()
