"""The sysop's seat: chat, the flag keys, sending the caller back and the
shell, typed on the sysop's console as a real terminal encodes the keys
(the terminal type's own function-key strings, Esc and a letter for Alt)."""
import re
import subprocess
import time
import unittest

from harness import CallerLine, Door, GameTest, lines_of


def key(capability):
    """What a terminal of the door's type sends for a key, from terminfo."""
    return subprocess.run(["tput", "-T", "xterm-color", capability], check=True,
                          capture_output=True).stdout


F3, F4, F5, F7, F8, F10 = (key(k) for k in ("kf3", "kf4", "kf5", "kf7", "kf8", "kf10"))
ALT_X, ALT_N, ESC = b"\x1bx", b"\x1bn", b"\x1b"


COLOUR = re.compile(rb"\x1b\[[0-9;]*m")


class SysopSeat(GameTest):
    def setUp(self):
        super().setUp()
        self.caller = CallerLine()

    def start(self, drop_name, fixture, help_lines=None, clock="fast"):
        self.make_folder(drop_name, fixture)
        if help_lines:
            self.folder.write("hunchly", "".join("Help line %d\r\n" % i
                                                 for i in range(1, help_lines + 1)).encode())
        self.door = Door(["hunchly.cfg", "PORT=" + self.caller.slave_path], self.folder.path,
                         env={"SHELL": "/bin/sh"}, clock=clock)
        return self.door

    def sysop(self, keys):
        self.door.type(keys)
        # A lone Esc is told from the start of a key sequence by the pause after it.
        time.sleep(0.15)

    def to_guess_prompt(self):
        c = self.caller
        c.wait_for_text("Use + and - keys to scroll")
        c.type("\r")
        c.wait_for_text("What is my random number (1-10): ")

    def caller_gets(self, plain, timeout=10):
        """Waits until the caller has received `plain`, colour changes aside."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if plain in COLOUR.sub(b"", bytes(self.caller.received)):
                return
            self.caller.pump(0.1)
        self.fail("caller did not get %r: %r" % (plain, bytes(self.caller.received[-300:])))

    def status(self):
        return self.door.text().split("\n")[22:24]

    def test_chat_at_the_guess_prompt(self):
        d = self.start("DOOR.SYS", "synchronet/remote-john/DOOR.SYS")
        c = self.caller
        self.to_guess_prompt()
        d.wait_for("My number is :")
        secret = int(re.search(r"My number is : (\d+)", d.text()).group(1))
        c.type("1")
        self.caller_gets(b"(1-10): 1")
        self.sysop(F10)
        c.wait_for_text("Sysop started chat at")
        c.wait_for_text("Hello, JOHN Q SMITH. This is Sam Sysop.")
        c.type(b"hi\x1bthere")
        self.caller_gets(b"Sam Sysop. hi\x1bthere")
        self.sysop(b"yo")
        self.caller_gets(b"hi\x1bthereyo")
        d.wait_for("thereyo")
        # The caller's Esc is text of the chat, in the caller's colour; the
        # sysop's keys come in the sysop's.
        self.assertIn(b"\x1b[1;36;40mi\x1b[1;36;40m\x1b\x1b[1;36;40mt", c.received)
        self.assertIn(b"\x1b[1;32;40my\x1b[1;32;40mo", c.received)
        # The chat went on past the caller's Esc; the sysop's screen took it as
        # the start of a sequence that never came, so it shows no glyph.
        self.assertIn("Sam Sysop. hithereyo", d.text())
        self.sysop(ESC)
        c.wait_for_text("Sysop ended chat at")
        c.wait_for_text("What is my random number (1-10): 1")
        c.type("\b")
        c.type("%d\r" % secret)
        c.wait_for_text("you got it !")
        c.wait_for_text("Returning you to Test BBS", timeout=20)
        self.assertEqual(d.wait_exit(), 0)

    def flags_shown(self):
        return set(re.search(r"\((P?B?A?)\)", self.status()[0][38:46]).group(1))

    def wait_flags(self, flags):
        text = "(" + "".join(f for f in "PBA" if f in flags) + ")"
        self.wait_status_row(0, re.escape(text))

    def test_caller_hangs_up_during_a_chat(self):
        d = self.start("DOOR.SYS", "synchronet/remote-john/DOOR.SYS")
        self.to_guess_prompt()
        self.sysop(F10)
        self.caller.wait_for_text("Sysop started chat at")
        self.caller.type("bye")
        self.caller_gets(b"Sam Sysop. bye")
        self.caller.hang_up()
        d.wait_for("Carrier Dropped...")
        self.assertEqual(d.wait_exit(), 0)
        out = lines_of(self.folder.read("DOOR.SYS"))
        # 45 minutes less the 5 the round cost (one more if a minute turned);
        # an unfinished chat gives nothing back.
        self.assertIn(out[18], (" 40 ", " 39 "))

    def toggle_everything(self):
        """F3 twice, then F3, F4 and F7 once; Alt-N, then Alt-X over it.
        Returns the flags shown before and after."""
        self.door.wait_for("Timeleft")
        first = self.flags_shown()
        self.sysop(F3)
        self.wait_flags(first ^ {"P"})
        self.sysop(F3)
        self.wait_flags(first)
        for k in (F3, F4, F7):
            self.sysop(k)
        self.wait_flags(first ^ {"P", "B", "A"})
        self.sysop(ALT_N)
        self.wait_status(r"\d\d:\d\dN\d\d:\d\d")
        self.sysop(ALT_X)
        self.wait_status(r"\d\d:\d\dX\d\d:\d\d")
        return first, first ^ {"P", "B", "A"}

    def wait_status(self, pattern):
        return self.wait_status_row(1, pattern)

    def wait_status_row(self, which, pattern):
        end = time.monotonic() + 10
        while time.monotonic() < end:
            row = self.status()[which]
            if re.search(pattern, row):
                return row
            self.door.pump(0.1)
        self.fail("status line never matched %r: %r" % (pattern, self.status()))

    def send_back(self):
        self.sysop(F8)
        self.caller.wait_for_text("Sysop requested you return to Test BBS...")
        self.assertEqual(self.door.wait_exit(), 0)

    def test_flags_reach_door_sys(self):
        self.start("DOOR.SYS", "synchronet/remote-john/DOOR.SYS")
        self.to_guess_prompt()
        first, last = self.toggle_everything()
        self.assertEqual(first, {"P", "B", "A"})  # the BBS wrote them all on
        self.send_back()
        out = lines_of(self.folder.read("DOOR.SYS"))
        self.assertEqual(out[6:9], ["N", "N", "N"])  # printer, page bell, caller alarm

    def test_flags_reach_pcboard_sys(self):
        self.start("PCBOARD.SYS", "synchronet/remote-john/PCBOARD.SYS")
        self.to_guess_prompt()
        first, last = self.toggle_everything()
        self.assertEqual(first, set())
        self.send_back()
        after = self.folder.read("PCBOARD.SYS")
        self.assertEqual(after[2:9], b"-1-1-1X")

    def test_shell_at_a_more_prompt(self):
        # The real clock: the sysop's shell inherits what is preloaded into
        # the door, and a sanitizer's run time has no place in /bin/sh.
        d = self.start("DOOR.SYS", "synchronet/remote-john/DOOR.SYS", help_lines=30, clock="real")
        c = self.caller
        c.wait_for_text("Use + and - keys to scroll")
        c.type("+\r")
        c.wait_for_text("ontinous?")
        d.wait_for("ontinous?")
        self.sysop(F5)
        c.wait_for_text("Sysop has exited to DOS, please wait...")
        end = time.monotonic() + 10
        while not d.frozen and time.monotonic() < end:
            d.pump(0.1)
        self.assertTrue(d.frozen, "the door did not hand its terminal to the shell")
        before = list(d.screen.display)
        self.assertIn("Sysop has exited to DOS, please wait...", "\n".join(before))
        d.type("test -f PP40.BSV && echo SAVED-$((40+2))\r")
        end = time.monotonic() + 10
        while b"SAVED-42" not in d.raw and time.monotonic() < end:
            d.pump(0.1)
        self.assertIn(b"SAVED-42", d.raw)
        d.type("exit\r")
        d.wait_for("Thank you for waiting!")
        c.wait_for_text("Thank you for waiting!")
        self.assertFalse(self.folder.exists("PP40.BSV"))
        after = d.screen.display
        # The screen came back as it was; the thank-you scrolled it up by
        # its lines at most.
        self.assertTrue(any(after[:22 - up] == before[up:22] for up in range(4)),
                        "\n".join(before) + "\n----\n" + "\n".join(after))
        self.assertEqual(after[23][:60], before[23][:60])
        # Still at the More prompt: the caller's answer goes on with the file.
        c.type("c")
        c.wait_for_text("Help line 30")
        c.wait_for_text("Press [ANY KEY] to continue:")
        c.type(" ")
        c.wait_for_text("Use + and - keys to scroll")
        c.type("-\r")
        self.assertEqual(d.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
