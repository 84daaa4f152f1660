"""The door as today's terminals see it and type to it: screens judged by an
emulator that takes a form feed as xterm does (a line feed), keys as Linux
terminals send them on a raw line, the menu's own waits on a fast clock, and
display files as BBS folders hold them."""
import glob
import os
import re
import select
import shutil
import socket
import tempfile
import time
import unittest

from harness import (BIN, CONFIG_LINES, FIXTURES, SANITIZED, CallerLine, Door, Folder,
                     GameTest, crlf, lines_of)

LIBFAKETIME = (glob.glob("/usr/lib/*/faketime/libfaketime.so.1") or [None])[0]
DOOR_SYS = os.path.join(FIXTURES, "synchronet/remote-john/DOOR.SYS")


class XtermCaller(CallerLine):
    """A caller whose terminal clears only on ANSI erase: a form feed moves
    down a line, as on xterm, PuTTY and tmux."""

    def pump(self, timeout=0.1):
        ready, _, _ = select.select([self.master], [], [], timeout)
        if not ready:
            return False
        try:
            data = os.read(self.master, 65536)
        except OSError:
            return False
        self.received += data
        self.stream.feed(data)
        return bool(data)

    def wait_until(self, check, what, timeout=15):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if check():
                return
            self.pump(0.1)
        raise AssertionError("caller's screen never showed %s:\n%s" % (what, self.text()))


def door_sys(graphics="GR"):
    with open(DOOR_SYS, "rb") as f:
        lines = lines_of(f.read())
    lines[19] = graphics
    return "\r\n".join(lines).encode("cp437")


class CallerTerminals(GameTest):
    def setUp(self):
        super().setUp()
        self.caller = XtermCaller()

    def start(self, graphics="GR", sysop_info="Y"):
        config = list(CONFIG_LINES)
        config[9] = sysop_info
        self.folder = Folder(config)
        self.folder.write("DOOR.SYS", door_sys(graphics))
        self.door = Door(["hunchly.cfg", "PORT=" + self.caller.slave_path], self.folder.path)
        return self.door

    def bar_row(self):
        """The 1-based row whose first item text stands in the bar's cyan."""
        screen = self.caller.screen
        for r, line in enumerate(screen.display):
            c = line.find("1: Play")
            if c >= 0 and screen.buffer[r][c].bg == "cyan":
                return r + 1
        return None

    def test_an_ansi_callers_menu_screen_is_cleared_for_it(self):
        self.start("GR")
        c = self.caller
        c.wait_until(lambda: self.bar_row() is not None, "the bar on item 1")
        rows = c.screen.display
        self.assertIn("Hunchly1 brought to you by Test BBS", rows[0])
        text = c.text()
        self.assertIn("Use + and - keys to scroll - Press ENTER to select", text)
        for welcome in ("Welcome to Hunchly1", "A number guessing game", "Brought to you by:"):
            self.assertNotIn(welcome, text)
        # The bar is on its item only: item 2 is drawn in the item colour.
        row2 = next(r for r, line in enumerate(rows) if "2: Tell me more" in line)
        self.assertNotEqual(c.screen.buffer[row2][rows[row2].find("2:")].bg, "cyan")
        self.assertNotIn(b"\f", c.received)
        # The sysop's own screen still draws the menu as before.
        self.door.wait_for("Use + and - keys to scroll")

    def test_a_plain_callers_screen_starts_with_a_form_feed(self):
        self.start("NG")
        c = self.caller
        c.wait_for("Type the number of your selection and press ENTER")
        self.assertNotIn(b"\x1b[2J", c.received)
        menu_screen = bytes(c.received).rsplit(b"\f", 1)
        self.assertEqual(len(menu_screen), 2, c.received)
        self.assertTrue(menu_screen[1].lstrip(b" ").startswith(b"Hunchly1 brought to you by"),
                        menu_screen[1][:200])
        self.assertNotIn(b"Welcome to", menu_screen[1])

    def test_keys_of_a_linux_terminal_on_a_raw_line(self):
        # An unknown sequence then "+", cursor up, Enter as CR LF; at the guess
        # prompt DEL erases and Enter is CR LF again.
        d = self.start("GR")
        d.wait_for("My number is :")
        secret = int(re.search(r"My number is : (\d+)", d.text()).group(1))
        c = self.caller
        c.wait_until(lambda: self.bar_row() is not None, "the bar on item 1")
        first = self.bar_row()
        c.type("\x1b[5~+")
        c.wait_until(lambda: self.bar_row() is None, "the bar leaving item 1")
        c.type("\x1bOA")
        c.wait_until(lambda: self.bar_row() == first, "the bar back on item 1")
        c.type("\r\n")
        c.wait_for("What is my random number (1-10): ")
        wrong = 1 if secret != 1 else 2
        c.type("%d\x7f%d\r\n" % (wrong, secret))
        c.wait_for("you got it !")
        self.assertNotIn(b"Numbers must be between", c.received)
        self.assertEqual(d.wait_exit(), 0)


class DisplayFiles(GameTest):
    """The help file, chosen from the menu at the sysop's console."""

    def setUp(self):
        super().setUp()
        self.folder = Folder()

    def show_help(self):
        d = self.door = Door(["hunchly.cfg", "LOCAL"], self.folder.path)
        d.wait_for("Please enter your full complete name? ")
        d.type("ann rivers\r")
        d.wait_for("Do you want ANSI graphics (Y/N)? ")
        d.type("n\r")
        d.wait_for("Type the number of your selection and press ENTER")
        d.type("2\r")
        return d

    def help_path(self):
        return os.path.join(self.folder.path, "hunchly")

    def test_art_ends_at_ctrl_z_and_its_sauce_record_is_not_shown(self):
        sauce = b"SAUCE00" + b"Hunchly help".ljust(35) + b"Ann".ljust(20) + b"\0" * 40
        self.folder.write("hunchly", crlf(["Guess my number.", "Ten turns at most."])
                          + b"\x1a" + sauce)
        d = self.show_help()
        d.wait_for("Press [ANY KEY] to continue:")
        self.assertTrue(d.shows("Ten turns at most."))
        self.assertFalse(d.shows("SAUCE"))
        self.assertFalse(d.shows("Hunchly help"))

    def test_what_is_not_text_is_not_found(self):
        # The binary under the help name, a FIFO (nobody ever writes to it)
        # and a folder.
        for kind in ("binary", "fifo", "folder"):
            with self.subTest(kind):
                os.remove(self.help_path())  # the previous kind (never the folder, last)
                if kind == "binary":
                    shutil.copy(BIN, self.help_path())
                elif kind == "fifo":
                    os.mkfifo(self.help_path())
                else:
                    os.mkdir(self.help_path())
                d = self.show_help()
                d.wait_for("File not found - Please report to sysop!")
                d.wait_for("Press [ANY KEY] to continue:")
                self.assertFalse(d.shows("ELF"))
                self.assertFalse(d.shows("GLIBC"))
                d.close()
                self.door = None

    @unittest.skipIf(SANITIZED, "a sanitizer's shadow memory is no measure of the door's")
    def test_a_hundred_megabyte_help_file_is_read_as_it_is_paged(self):
        line = b"A line of help text, one of very many in a file far too long.\r\n"
        with open(self.help_path(), "wb") as f:
            block = line * 16384
            for _ in range(100 * 1024 * 1024 // len(block)):
                f.write(block)
        d = self.show_help()
        d.wait_for("More [Y]es, [N]o, [C]ontinous?")
        with open("/proc/%d/status" % d.pid) as f:
            peak = int(re.search(r"VmHWM:\s+(\d+) kB", f.read()).group(1))
        self.assertLess(peak, 16 * 1024, "peak resident memory %d kB" % peak)
        d.type("n")
        d.wait_for("Press [ANY KEY] to continue:")


@unittest.skipUnless(LIBFAKETIME, "needs Debian's faketime package")
class MenuClock(GameTest):
    """The highlight-bar menu's own waits, for an ANSI caller on a clock
    that runs fast."""

    def setUp(self):
        super().setUp()
        self.caller = CallerLine()

    def start(self, speed, minutes=None):
        config = list(CONFIG_LINES)
        config[8] = "0"  # no charge: a caller with 2 minutes still reaches the menu
        self.folder = Folder(config)
        lines = lines_of(door_sys("GR"))
        if minutes is not None:
            lines[17], lines[18] = str(minutes * 60), str(minutes)
        self.folder.write("DOOR.SYS", "\r\n".join(lines).encode("cp437"))
        d = self.door = Door(["hunchly.cfg", "PORT=" + self.caller.slave_path],
                             self.folder.path,
                             env={"FAKETIME": "@2026-12-20 12:00:00 x%d" % speed,
                                  "FAKETIME_NO_CACHE": "1"},
                             preload=LIBFAKETIME)
        self.caller.wait_for_text("Use + and - keys to scroll - Press ENTER to select")
        return d

    def test_an_idle_caller_at_the_menu_is_timed_out(self):
        d = self.start(20)
        # The status line's clock goes on while the menu waits. The limit's
        # minute would be one second of game time from the limit itself: a
        # door woken that late under load may end without drawing it.
        d.wait_for("12:02", timeout=30)
        self.caller.wait_for_text("Sorry, but your keyboard time has expired!", timeout=30)
        self.caller.wait_for_text("Returning you to Test BBS")
        self.assertEqual(d.wait_exit(), 0)

    def test_a_caller_out_of_time_at_the_menu_is_warned_and_ended(self):
        # Three minutes: a door slow to start under load still reaches the
        # menu before the last minute begins.
        d = self.start(20, minutes=3)
        c = self.caller
        c.wait_for("You have 1 minute remaining.", timeout=30)
        c.wait_for("Sorry, but your time is up!", timeout=30)
        self.assertEqual(d.wait_exit(), 0)
        self.assertNotIn(b"keyboard time has expired", c.received)


class SideConsoleFlood(unittest.TestCase):
    """Keys pasted from the side console while the door does not read."""

    def setUp(self):
        self.runtime = tempfile.mkdtemp(prefix="hunchly-run-")
        self.folder = Folder()
        shutil.copy(DOOR_SYS, os.path.join(self.folder.path, "DOOR.SYS"))
        self.door = None

    def tearDown(self):
        if self.door:
            self.door.close()
        self.folder.remove()
        shutil.rmtree(self.runtime, ignore_errors=True)

    @unittest.skipIf(SANITIZED, "a sanitizer's shadow memory is no measure of the door's")
    def test_a_flood_of_keys_during_a_pause_keeps_memory_flat(self):
        # The caller on the door's standard streams; the sysop's keys come in
        # on the node's socket (DOOR.SYS line 4: node 2).
        d = self.door = Door(["hunchly.cfg", "PORT=-"], self.folder.path,
                             env={"XDG_RUNTIME_DIR": self.runtime})
        d.wait_for("Use + and - keys to scroll")
        path = os.path.join(self.runtime, "hunchly", "node2.sock")
        end = time.monotonic() + 10
        while not os.path.exists(path) and time.monotonic() < end:
            d.pump(0.05)
        side = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        side.connect(path)
        side.setblocking(False)
        d.type("\r")
        d.wait_for("Charges paid welcome to the game !!")
        # The two-second pause before the round: keys sent meanwhile wait.
        flood = b"x" * 65536
        sent = 0
        end = time.monotonic() + 1.5
        while time.monotonic() < end:
            try:
                sent += side.send(flood)
            except BlockingIOError:
                select.select([side], [side], [], 0.01)
            try:
                while side.recv(65536):
                    pass
            except BlockingIOError:
                pass
        d.wait_for("What is my random number (1-10): ")
        with open("/proc/%d/status" % d.pid) as f:
            peak = int(re.search(r"VmHWM:\s+(\d+) kB", f.read()).group(1))
        side.close()
        self.assertGreater(sent, 200000)
        self.assertLess(peak, 8 * 1024, "peak %d kB after %d keys" % (peak, sent))


if __name__ == "__main__":
    unittest.main()
