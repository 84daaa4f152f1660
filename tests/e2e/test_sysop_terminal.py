"""The sysop's terminal while a caller plays on a line of their own: the
sysop's keys among a caller's steady typing, and the door stopped with
SIGTSTP and continued, as a shell's job control does it."""
import os
import signal
import subprocess
import sys
import termios
import time

from harness import BIN, CallerLine, Door, GameTest

# A shell's job control in small: the door in a process group of its own,
# the terminal's foreground group, with this parent waiting beside it in the
# session, so that the door's group is not orphaned and a stop stops it (in
# an orphaned group, as a door a BBS started may be, the kernel ignores it).
# The door's process id goes to the file "door.pid".
JOB_CONTROL = """
import os, signal, sys
door = os.fork()
if door == 0:
    os.setpgid(0, 0)
    signal.signal(signal.SIGTTOU, signal.SIG_IGN)
    os.tcsetpgrp(0, os.getpid())
    signal.signal(signal.SIGTTOU, signal.SIG_DFL)
    os.execv(sys.argv[1], sys.argv[1:])
with open("door.pid.new", "w") as f:
    f.write(str(door))
os.rename("door.pid.new", "door.pid")
while True:
    _, status = os.waitpid(door, os.WUNTRACED | os.WCONTINUED)
    if os.WIFEXITED(status) or os.WIFSIGNALED(status):
        sys.exit(0)
"""

F10 = subprocess.run(["tput", "-T", "xterm-color", "kf10"], check=True,
                     capture_output=True).stdout


def process_state(pid):
    """The state letter of /proc/PID/stat: T when stopped."""
    with open("/proc/%d/stat" % pid) as f:
        return f.read().rsplit(")", 1)[1].split()[0]


def canonical(fd):
    """Whether the terminal on the pty's master side reads by lines (the
    shell's mode) rather than raw (the door's)."""
    return bool(termios.tcgetattr(fd)[3] & termios.ICANON)


class SysopTerminal(GameTest):
    def setUp(self):
        super().setUp()
        self.door_pid = None
        self.caller = CallerLine()
        self.make_folder("DOOR.SYS", "synchronet/remote-john/DOOR.SYS")
        args = ["hunchly.cfg", "PORT=" + self.caller.slave_path]
        if "stop" in self._testMethodName:
            # Started through another program: the real clock (see harness).
            self.door = Door(["-c", JOB_CONTROL, BIN] + args, self.folder.path,
                             binary=sys.executable, clock="real")
            self.wait_until(lambda: self.folder.exists("door.pid"), "the door did not start")
            self.door_pid = int(self.folder.read("door.pid"))
        else:
            self.door = Door(args, self.folder.path)
        self.caller.wait_for_text("Use + and - keys to scroll")
        self.caller.type("\r")
        self.caller.wait_for_text("What is my random number (1-10): ")

    def tearDown(self):
        if self.door_pid:
            try:
                os.kill(self.door_pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        super().tearDown()

    def wait_until(self, check, what, timeout=15):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if check():
                return
            self.door.pump(0.05)
            self.caller.pump(0.05)
        self.fail(what)

    def test_a_sysop_key_among_the_callers_keys_reaches_the_door(self):
        c = self.caller
        # The caller types and erases a digit over and over, each key as
        # soon as the last one's echo is in; the sysop's F10 goes in among them.
        started = b"Sysop started chat at"
        for turn in range(2000):
            if started in c.received:
                break
            if turn == 20:
                self.door.type(F10)
            before = len(c.received)
            c.type("1" if turn % 2 == 0 else "\b")
            end = time.monotonic() + 10
            while len(c.received) == before and time.monotonic() < end:
                c.pump(0.05)
            self.door.pump(0)
        c.wait_for(started)
        c.wait_for_text("This is Sam Sysop.")

    def test_a_stop_hands_the_terminal_back_and_continuing_takes_it_again(self):
        d, c, pid = self.door, self.caller, self.door_pid
        d.wait_for("My number is :")
        self.assertFalse(canonical(d.fd))
        os.kill(pid, signal.SIGTSTP)
        self.wait_until(lambda: process_state(pid) == "T", "the door did not stop")
        # Stopped in the shell's modes, off the alternate screen (where the
        # harness freezes the door's last screen).
        self.wait_until(lambda: d.frozen, "the door's screen was not let go")
        self.assertTrue(canonical(d.fd))
        d.screen.reset()
        d.looked = len(d.history)
        c.type("7")
        self.assertFalse(c.pump(0.3))  # no echo from a stopped door

        os.kill(pid, signal.SIGCONT)
        # The whole screen drawn again in the door's modes; the key typed
        # while it was stopped is echoed on both screens.
        d.wait_for("My number is :")
        self.assertFalse(d.frozen)
        self.assertFalse(canonical(d.fd))
        c.wait_for_text("What is my random number (1-10): 7")
        d.wait_for("(1-10): 7")
        c.type("\b")
        c.wait_for(b"7\b \b")
