"""The sysop watching from the side: the caller is on the door's standard
streams (PORT=-, as a BBS that runs its doors on stdio does), and the real
hunchly-sysop client attaches to the node's socket from another terminal."""
import os
import shutil
import signal
import socket
import stat
import tempfile
import time
import unittest

import pyte

from harness import BIN, FIXTURES, SANITIZED, Door, GameTest, fork_on_pty, sanitizer_environment

SYSOP_BIN = os.path.join(os.path.dirname(BIN), "hunchly-sysop")
NODE = 2  # line 4 of the DOOR.SYS below
MENU = "Use + and - keys to scroll"
# Function keys as an xterm-color terminal sends them.
F3 = "\x1b[13~"
F5 = "\x1b[15~"
F10 = "\x1b[21~"
DETACH = "\x1d"  # Ctrl-]


class SysopClient(Door):
    """hunchly-sysop on a terminal of 80 x 26 (the door's 80 x 25 and a help
    line) unless told otherwise."""

    def __init__(self, args, env, rows=26, term="xterm-color"):
        self.screen = pyte.Screen(80, rows)
        self.stream = pyte.ByteStream(self.screen)
        self.raw = bytearray()
        self.frozen = False
        self.history = []
        self.looked = 0
        self.reports = tempfile.mkdtemp(prefix="hunchly-reports-") if SANITIZED else None
        pid, fd = fork_on_pty(rows)
        if pid == 0:
            environment = dict(os.environ)
            environment.update({"TERM": term, "LANG": "C.UTF-8"})
            environment.update(env)
            if self.reports:
                environment.update(sanitizer_environment(self.reports))
            os.execve(SYSOP_BIN, [SYSOP_BIN] + list(args), environment)
        self.pid, self.fd = pid, fd
        self.status = None

    def said(self, text):
        return text.encode() in self.raw


class SideConsole(GameTest):
    # The caller is on the door's own terminal: self.caller is the door.
    def setUp(self):
        super().setUp()
        self.runtime = tempfile.mkdtemp(prefix="hunchly-run-")
        self.env = {"XDG_RUNTIME_DIR": self.runtime}
        self.socket_path = os.path.join(self.runtime, "hunchly", "node%d.sock" % NODE)
        self.make_folder()
        self.clients = []

    def tearDown(self):
        for c in self.clients:
            c.close()
        super().tearDown()
        shutil.rmtree(self.runtime, ignore_errors=True)

    def start_door(self):
        # The door's standard streams are the caller's terminal.
        self.caller = Door(["hunchly.cfg", "PORT=-"], self.folder.path, env=self.env)
        self.caller.wait_for(MENU)
        self.wait_for_socket()
        return self.caller

    def wait_for_socket(self, timeout=10):
        end = time.monotonic() + timeout
        while not os.path.exists(self.socket_path):
            if time.monotonic() > end:
                raise AssertionError("no socket at " + self.socket_path)
            self.caller.pump(0.05)

    def attach(self, *args, **terminal):
        client = SysopClient(args or [str(NODE)], self.env, **terminal)
        self.clients.append(client)
        return client

    def status_line(self, client):
        return "\n".join(client.screen.display[22:25])

    def flags_shown(self, client):
        """The status line's BBS flags, "(PBA)" and the like."""
        return client.screen.display[22][36:48].strip()

    def test_watch_refuse_a_second_detach_and_attach_again(self):
        caller = self.start_door()
        mode = os.lstat(self.socket_path).st_mode
        self.assertTrue(stat.S_ISSOCK(mode))
        self.assertEqual(stat.S_IMODE(mode), 0o600)
        self.assertEqual(stat.S_IMODE(os.lstat(os.path.dirname(self.socket_path)).st_mode), 0o700)

        sysop = self.attach()
        sysop.wait_for("Timeleft")
        self.assertIn("(38400) JOHN Q SMITH", self.status_line(sysop))
        sysop.wait_for(MENU)  # the caller's screen, as the door has it
        sysop.wait_for("Ctrl-] detaches")
        self.assertIn("Ctrl-] detaches", sysop.screen.display[25])
        # The status line and the secret number are the sysop's alone.
        self.assertNotIn("Timeleft", caller.text())
        self.assertNotIn("My number is", caller.text())

        second = self.attach()
        self.assertNotEqual(second.wait_exit(), 0)
        self.assertTrue(second.said("already being watched"), bytes(second.raw))

        # The first one is still attached and live: the caller's key shows.
        caller.type("-")
        caller.pump(0.2)

        sysop.type(DETACH)
        self.assertEqual(sysop.wait_exit(), 0)
        self.assertTrue(sysop.said("Detached from node %d" % NODE))
        self.assertFalse(caller.exited())

        again = self.attach()
        again.wait_for("Timeleft")
        again.wait_for(MENU)
        again.type(DETACH)
        self.assertEqual(again.wait_exit(), 0)

        third = self.attach(self.socket_path)  # the socket named outright
        third.wait_for("Timeleft")
        caller.type("\r")  # the bar stood on quit after "-"
        caller.wait_for("Goodbye from Hunchly")
        self.assertEqual(caller.wait_exit(), 0)
        self.assertEqual(third.wait_exit(), 0)
        self.assertTrue(third.said("has ended"))
        self.assertFalse(os.path.exists(self.socket_path))

    def wait_until(self, client, what, check):
        end = time.monotonic() + 10
        while not check():
            if time.monotonic() > end:
                self.fail("%s:\n%s" % (what, client.text()))
            client.pump(0.1)

    def test_sysop_keys_and_chat_from_the_side(self):
        caller = self.start_door()
        sysop = self.attach()
        sysop.wait_for("Timeleft")
        caller.type("\r")  # play: the sysop's keys work at the guess prompt
        caller.wait_for("What is my random number")
        sysop.wait_for("What is my random number")

        self.assertIn("P", self.flags_shown(sysop))  # the drop file has the printer on
        for shown in (False, True):  # F3 switches it off, and on again
            sysop.type(F3)
            self.wait_until(sysop, "F3 did not toggle P",
                            lambda: ("P" in self.flags_shown(sysop)) == shown)

        # No shell through the side console: the sysop is told, the caller not.
        sysop.type(F5)
        sysop.wait_for("The shell needs the sysop's own terminal.")
        self.assertNotIn("exited to DOS", caller.text())

        sysop.type(F10)
        caller.wait_for("Sysop started chat at")
        caller.wait_for("Hello, JOHN Q SMITH. This is Sam Sysop.")
        sysop.type("Hi there")
        caller.wait_for("Hi there")
        sysop.wait_for("Hi there")
        sysop.type("\x1b")
        caller.wait_for("Sysop ended chat at")
        sysop.wait_for("What is my random number")

        # Keys xterm-color does not describe, each sent in one burst: the
        # cursor key of the other mode (no key at a prompt), then the
        # keypad's 5 and Enter in application mode, which are the guess.
        sysop.type("\x1b[A\x1bOu\x1bOM")
        answers = ("My number is higher", "My number is lower", "you got it")
        self.wait_until(caller, "the keypad's 5 and Enter made no guess",
                        lambda: any(a in caller.text() for a in answers))
        self.assertRegex(caller.text(), r"What is my random number \(1-10\): 5\s")

    def test_a_terminal_without_a_spare_row_has_the_help_in_its_title(self):
        self.start_door()
        sysop = self.attach(rows=25, term="tmux-256color")
        sysop.wait_for("Timeleft")
        self.assertEqual(sysop.screen.title, "hunchly-sysop: node 2 - Ctrl-] detaches")
        self.assertIn("JOHN Q SMITH", sysop.screen.display[22])
        sysop.type(DETACH)
        self.assertEqual(sysop.wait_exit(), 0)

    def test_socket_is_removed_however_the_door_is_stopped(self):
        for signals in (1, 2):  # an orderly end, then the immediate one
            with self.subTest(signals=signals):
                caller = self.start_door()
                sysop = self.attach()
                sysop.wait_for("Timeleft")
                for _ in range(signals):
                    os.kill(caller.pid, signal.SIGTERM)
                self.assertEqual(caller.wait_exit(), 0)
                self.assertFalse(os.path.exists(self.socket_path))
                self.assertEqual(sysop.wait_exit(), 0)
                caller.close()
                shutil.copy(os.path.join(FIXTURES, "synchronet/remote-john/DOOR.SYS"),
                            os.path.join(self.folder.path, "DOOR.SYS"))

    def test_a_stale_socket_is_replaced_and_a_live_one_kept(self):
        os.makedirs(os.path.dirname(self.socket_path), mode=0o700)
        stale = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        stale.bind(self.socket_path)  # a door that died: bound, nobody listens
        stale.close()
        self.start_door()
        sysop = self.attach()
        sysop.wait_for("Timeleft")

        # A second door on the same node leaves the first one's socket be.
        other = Door(["hunchly.cfg", "PORT=-"], self.folder.path, env=self.env)
        try:
            other.wait_for(MENU)
            other.type("-\r")
            self.assertEqual(other.wait_exit(), 0)
        finally:
            other.close()
        self.assertTrue(os.path.exists(self.socket_path))
        sysop.type(DETACH)
        self.assertEqual(sysop.wait_exit(), 0)
        again = self.attach()
        again.wait_for("Timeleft")


if __name__ == "__main__":
    unittest.main()
