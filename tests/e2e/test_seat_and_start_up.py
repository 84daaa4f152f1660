"""Whose the door's terminal is, and what is seen when the door cannot start.

A BBS that runs the door on one pty for its caller and writes a drop file
that calls the session local (x/84's DOOR32.SYS comm type 0, a DOOR.SYS with
COM0:) gives the caller the door's terminal: the caller must get the game and
nothing of the sysop's (no status line, no shell, no chat, no flag keys),
while the sysop's seat is offered on the side console. Only LOCAL, or a
caller on a line of its own, makes the door's terminal the sysop's.
"""
import os
import shutil
import socket
import stat
import subprocess
import tempfile
import time
import unittest

from harness import BIN, CONFIG_LINES, FIXTURES, CallerLine, Door, Folder, lines_of

# Function keys as an xterm-color terminal sends them.
F3, F5, F10 = b"\x1b[13~", b"\x1b[15~", b"\x1b[21~"
MENU = "Use + and - keys to scroll"
GUESS = "What is my random number (1-10): "
COULD_NOT_START = b"The door could not start. Please tell the sysop.\r\n"
# What only the sysop may see: the secret (configuration line 10 is Y), the
# status line, the shell's and the chat's texts, ncurses taking a terminal.
SYSOP_ONLY = [b"My number is", b"Timeleft", b"Portal Pack", b"Sysop has exited to DOS",
              b"Sysop started chat", b"\x1b[?1049h"]


def children(pid):
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
            return f.read().split()
    except OSError:
        return []


def fixture(name):
    with open(os.path.join(FIXTURES, name), "rb") as f:
        return f.read()


def with_line(data, number, text):
    lines = data.split(b"\r\n")
    lines[number - 1] = text
    return b"\r\n".join(lines)


class Seat(unittest.TestCase):
    def setUp(self):
        self.runtime = tempfile.mkdtemp(prefix="hunchly-run-")
        os.chmod(self.runtime, 0o700)
        self.env = {"XDG_RUNTIME_DIR": self.runtime, "SHELL": "/bin/sh"}
        self.folder = self.door = None

    def tearDown(self):
        if self.door:
            self.door.close()
        if self.folder:
            self.folder.remove()
        shutil.rmtree(self.runtime, ignore_errors=True)

    def start(self, drop_name, data, words=()):
        config = list(CONFIG_LINES)
        config[0] = drop_name
        config[9] = "Y"
        self.folder = Folder(config)
        self.folder.write(drop_name, data)
        self.door = Door(["hunchly.cfg"] + list(words), self.folder.path, env=self.env)
        return self.door

    def test_a_caller_on_the_doors_terminal_never_holds_the_sysops_keys(self):
        door_sys = with_line(fixture("synchronet/remote-john/DOOR.SYS"), 1, b"COM0:")
        cases = [("x/84 DOOR32.SYS, comm type 0", "DOOR32.SYS",
                  fixture("x84/remote-john/DOOR32.SYS")),
                 ("DOOR.SYS COM0:", "DOOR.SYS", door_sys)]
        for what, name, data in cases:
            with self.subTest(what):
                self.tearDown()
                self.setUp()
                d = self.start(name, data)
                d.wait_for(MENU)
                # The sysop's seat is on the side console of node 2.
                sock = os.path.join(self.runtime, "hunchly", "node2.sock")
                end = time.monotonic() + 10
                while not os.path.exists(sock) and time.monotonic() < end:
                    d.pump(0.1)
                self.assertTrue(stat.S_ISSOCK(os.stat(sock).st_mode))
                d.type("\r")
                d.wait_for(GUESS)
                for key in (F5, F3, F10):
                    d.type(key)
                # The keys were the caller's text: Enter after them is a guess.
                d.type("\r")
                d.wait_for("Numbers must be between 1-10")
                self.assertEqual(children(d.pid), [])  # no shell
                self.assertFalse(self.folder.exists("PP40.BSV"))
                with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as side:
                    side.settimeout(10)
                    side.connect(sock)
                    cells = side.recv(65536)
                    # The sysop's screen: characters with their attributes.
                    self.assertTrue(b"Timeleft" in cells[0::2] or b"Timeleft" in cells[1::2])
                os.close(d.fd)  # the caller hangs up
                end = time.monotonic() + 15
                while not d.exited() and time.monotonic() < end:
                    time.sleep(0.05)
                self.assertEqual(os.waitstatus_to_exitcode(d.status), 0)
                for text in SYSOP_ONLY:
                    self.assertNotIn(text, bytes(d.raw))
                if name == "DOOR.SYS":
                    # Printer, page bell and caller alarm as the BBS wrote them.
                    self.assertEqual(lines_of(self.folder.read(name))[6:9], ["Y", "Y", "Y"])

    def test_local_at_the_sysops_terminal_still_gives_the_shell(self):
        d = self.start("DOOR.SYS", fixture("synchronet/remote-john/DOOR.SYS"), ["LOCAL"])
        d.wait_for("Please enter your full complete name? ")
        d.type("ann\r")
        d.wait_for("Do you want ANSI graphics (Y/N)? ")
        d.type("y\r")
        d.wait_for(MENU)
        d.wait_for("Timeleft")
        d.type("\r")
        d.wait_for(GUESS)
        d.type(F5)
        d.wait_for("Sysop has exited to DOS, please wait...")
        end = time.monotonic() + 10
        while not d.frozen and time.monotonic() < end:
            d.pump(0.1)
        self.assertTrue(d.frozen, "the door did not hand its terminal to the shell")
        d.type("echo SHELL-$((6*7))\r")
        end = time.monotonic() + 10
        while b"SHELL-42" not in d.raw and time.monotonic() < end:
            d.pump(0.1)
        self.assertIn(b"SHELL-42", d.raw)
        d.type("exit\r")
        d.wait_for("Thank you for waiting!")

    def test_port_puts_the_caller_on_the_named_line_whatever_the_file_says(self):
        caller = CallerLine()
        try:
            d = self.start("DOOR32.SYS", fixture("x84/remote-john/DOOR32.SYS"),
                           ["PORT=" + caller.slave_path, "NOLOCAL"])
            caller.wait_for_text(MENU)
            # The door's terminal is the sysop's: status line and secret there.
            d.wait_for("Timeleft")
            self.assertNotIn(b"Timeleft", bytes(caller.received))
            # A word that is no option is ignored, reported where the sysop looks.
            d.wait_for("Option ( NOLOCAL ) is not known and was ignored.")
            self.assertIn(b"Option ( NOLOCAL ) is not known and was ignored.",
                          self.folder.read("Hunchly.err"))
            caller.type("-\r")  # item 3: back to the BBS
            caller.wait_for_text("Returning you to Test BBS", timeout=20)
            self.assertEqual(d.wait_exit(), 0)
            self.assertEqual(self.folder.read("DOOR32.SYS"),
                             fixture("x84/remote-john/DOOR32.SYS"))
        finally:
            caller.close()

    def test_a_side_console_that_cannot_be_offered_says_why(self):
        first = self.start("DOOR32.SYS", fixture("x84/remote-john/DOOR32.SYS"))
        first.wait_for(MENU)
        sock = os.path.join(self.runtime, "hunchly", "node2.sock")
        end = time.monotonic() + 10
        while not os.path.exists(sock) and time.monotonic() < end:
            first.pump(0.1)
        # A second door on the same node finds the socket taken.
        second = Door(["hunchly.cfg"], self.folder.path, env=self.env)
        try:
            second.wait_for(MENU)
            end = time.monotonic() + 10
            while not self.folder.exists("Hunchly.err") and time.monotonic() < end:
                second.pump(0.1)
            errors = self.folder.read("Hunchly.err").decode()
            self.assertRegex(errors, r'node 2, command line "hunchly.cfg": No side console: '
                             r'%s: another door is watched through it\r\n' % sock)
            second.type("-\r")
            self.assertEqual(second.wait_exit(), 0)
        finally:
            second.close()
        self.assertTrue(os.path.exists(sock))  # the first door's, left alone


class StartUpSeen(unittest.TestCase):
    def setUp(self):
        self.folder = Folder(["DOOR.SYS"] + CONFIG_LINES[1:])

    def tearDown(self):
        self.folder.remove()

    def run_door(self, args, separate_stderr=True):
        done = subprocess.run([BIN] + args, cwd=self.folder.path, stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE if separate_stderr else subprocess.STDOUT,
                              timeout=20)
        return done.returncode, done.stdout, done.stderr

    def test_each_failure_with_the_caller_on_standard_io(self):
        cases = [
            ("no configuration", ["missing.cfg", "STDIO"], None,
             "Configuration file ( MISSING.CFG ) not found!"),
            ("no drop file", ["hunchly.cfg", "STDIO"], None, "Could not find ( DOOR.SYS )!"),
            ("a drop file cut short", ["hunchly.cfg", "STDIO"], b"COM1:\r\n38400\r\n",
             "Run-time error 62"),
            ("a word that names no line", ["hunchly.cfg", "SOCKET=x"], None,
             "Option ( SOCKET=x ) names no line!"),
        ]
        for what, args, drop, message in cases:
            for separate in (True, False):
                with self.subTest(what, separate_stderr=separate):
                    if os.path.exists(os.path.join(self.folder.path, "DOOR.SYS")):
                        os.remove(os.path.join(self.folder.path, "DOOR.SYS"))
                    if drop:
                        self.folder.write("DOOR.SYS", drop)
                    self.folder.write("Hunchly.err", b"")
                    code, out, err = self.run_door(args, separate)
                    self.assertEqual(code, 0)
                    # The caller's stream gets the one line and nothing else,
                    # standard error the report when it is not the caller's.
                    self.assertEqual(out, COULD_NOT_START)
                    if separate:
                        self.assertIn(message.encode(), err)
                    errors = self.folder.read("Hunchly.err").decode()
                    self.assertRegex(errors.splitlines()[0],
                                     r'^Start-up on \d\d-\d\d-\d{4} at \d\d:\d\d:\d\d, node not '
                                     r'known, command line "%s": ' % " ".join(args))
                    self.assertIn(message, errors)
                    if drop:
                        self.assertEqual(self.folder.read("DOOR.SYS"), drop)

    def test_a_line_that_does_not_open_says_why_on_the_sysops_screen(self):
        shutil.copy(os.path.join(FIXTURES, "synchronet/remote-john/DOOR.SYS"),
                    os.path.join(self.folder.path, "DOOR.SYS"))
        probe = socket.socket()
        probe.bind(("127.0.0.1", 0))
        closed_port = probe.getsockname()[1]
        probe.close()
        cases = [
            ("PORT=/dev/ttyUSB-hunchly-none", "No such file or directory"),
            ("CONNECT=127.0.0.1:%d" % closed_port, "Connection refused"),
            ("SOCKET=7", "not an open socket"),
        ]
        for word, why in cases:
            with self.subTest(word):
                d = Door(["hunchly.cfg", word], self.folder.path)
                try:
                    self.assertEqual(d.wait_exit(), 0)
                    # Left on the terminal in light red once the screen is back.
                    self.assertIn(b"\x1b[1;31mError -9 opening comm port\x1b[0m", d.raw)
                    self.assertIn(("\x1b[1;31m%s: %s\x1b[0m" % (word, why)).encode(), d.raw)
                finally:
                    d.close()
                self.assertFalse(self.folder.exists("Hunchly.err"))


if __name__ == "__main__":
    unittest.main()
