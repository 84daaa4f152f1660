"""Drives the real hunchly binary the way a sysop and a caller would.

The sysop's console is a pseudo-terminal; what the door draws there is fed to
pyte, a terminal emulator this project did not write, and judged from pyte's
screen. A caller's line, when a test needs one, is another pseudo-terminal
whose slave the door opens through PORT=.

Doors run on a fast clock (libfaketime, Debian's faketime package) unless a
test asks for the real one: the game's pauses (the welcome's four seconds,
the goodbye's three) then pass in a fraction of the time, and the door is
none the wiser. Tests about what happens within a pause (a hang-up or a
signal that must land in it) ask for `clock="real"`; HUNCHLY_E2E_CLOCK=real
runs every door on the real clock.
"""
import fcntl
import glob
import os
import pty
import re
import select
import shutil
import signal
import socket
import struct
import tempfile
import termios
import time
import unittest

import pyte

BIN = os.environ.get("HUNCHLY_BIN", os.path.join(os.path.dirname(__file__), "../../build/hunchly"))
KIT_BENCH_BIN = os.environ.get("KIT_BENCH_BIN", os.path.join(os.path.dirname(__file__),
                                                             "../../build/bench/kit_bench"))
_SHARED_FIXTURES = os.path.join(os.path.dirname(__file__), "../../../shared/fixtures")
FIXTURES = os.environ.get("HUNCHLY_FIXTURES") or (
    _SHARED_FIXTURES if os.path.isdir(_SHARED_FIXTURES)
    else os.path.join(os.path.dirname(__file__), "../data/bbs"))
# In a sanitizer build reports go to files the test reads, since the door's
# stderr is the sysop's screen. What a test preloads (libfaketime, the fault
# shim) comes ahead of the sanitizer's run time, which ASan then must not
# refuse; preloading the run time itself instead would put it into every
# program the door starts (its shell), and such a program of no sanitizer's
# own hangs with it and libfaketime before its first line.
SANITIZED = bool(os.environ.get("HUNCHLY_SANITIZED"))
if SANITIZED:
    os.environ["ASAN_OPTIONS"] = ":".join(
        filter(None, [os.environ.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))


def sanitizer_environment(reports):
    """ASAN/UBSAN options that log into the folder `reports`."""
    environment = {}
    for name, prefix in (("ASAN_OPTIONS", "asan"), ("UBSAN_OPTIONS", "ubsan")):
        options = os.environ.get(name, "")
        environment[name] = (options + ":" if options else "") + "log_path=" + \
            os.path.join(reports, prefix)
    return environment

CONFIG_LINES = [
    "DOOR.SYS", "  Test BBS  ", "Sam", "Sysop",
    "BULLETIN.TXT", "1", "10", "3", "5", "N", "HUNCHLY.LOG", "unused", "5",
]


ENTER_ALTERNATE = (b"\x1b[?47h", b"\x1b[?1049h")
LEAVE_ALTERNATE = (b"\x1b[2J\x1b[?47l", b"\x1b[?1049l", b"\x1b[?47l")


def lines_of(data):
    """A drop file's lines, as the door writes them."""
    return data.decode("cp437").split("\r\n")


def crlf(lines):
    return "".join(line + "\r\n" for line in lines).encode("cp437")


LIBFAKETIME = (glob.glob("/usr/lib/*/faketime/libfaketime.so.1") or [None])[0]
# The fast clock starts on the first second of a minute: a test then has
# two whole minutes of the door's time before "a minute may turn" (a time
# left one less than expected) no longer covers it. At four times the
# speed that is half a minute of a loaded machine's time per door.
FAST_CLOCK_START = "2026-12-21 10:00:00"
FAST_CLOCK_SPEED = 4
REAL_CLOCK_ONLY = os.environ.get("HUNCHLY_E2E_CLOCK") == "real"


def clock_environment(clock, env):
    """The environment and preload that give a door the clock asked for:
    "fast", "real", or (moment, speed) for a clock of the test's own. A
    test that sets FAKETIME itself keeps its own clock."""
    if clock == "real" or not LIBFAKETIME or "FAKETIME" in (env or {}):
        return {}, None
    if clock == "fast":
        if REAL_CLOCK_ONLY:
            return {}, None
        clock = (FAST_CLOCK_START, FAST_CLOCK_SPEED)
    moment, speed = clock
    return {"FAKETIME": "@%s x%g" % (moment, speed), "FAKETIME_NO_CACHE": "1"}, LIBFAKETIME


def fork_on_pty(rows, columns=80):
    """pty.fork() with the terminal's size set before the child runs on: a
    program that reads its size at once (ncurses does) must find it set,
    however late the parent is scheduled."""
    pid, fd = pty.fork()
    if pid == 0:
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
    return pid, fd


def preload_list(*libraries):
    """LD_PRELOAD for the given libraries."""
    return ":".join(filter(None, libraries))


class Folder:
    """A door folder: configuration, drop files and the game's own files."""

    def __init__(self, config=None):
        self.path = tempfile.mkdtemp(prefix="hunchly-e2e-")
        self.write("hunchly.cfg", crlf(config or CONFIG_LINES))
        self.write("hunchly", crlf(["Hunchly help: guess my number."]))

    def write(self, name, data):
        with open(os.path.join(self.path, name), "wb") as f:
            f.write(data)

    def read(self, name):
        with open(os.path.join(self.path, name), "rb") as f:
            return f.read()

    def exists(self, name):
        return os.path.exists(os.path.join(self.path, name))

    def remove(self):
        shutil.rmtree(self.path, ignore_errors=True)


# Where the sysop's screen stream is cut for the history of lines shown:
# after each carriage return and before each escape.
PIECES = re.compile(rb"(?<=\r)|(?=\x1b)")


class Door:
    """The door on a sysop's console of 80 x 25, on a fast clock unless
    `clock` says otherwise (see clock_environment)."""

    def __init__(self, args, cwd, env=None, preload=None, binary=None, clock="fast"):
        self.screen = pyte.Screen(80, 25)
        self.stream = pyte.ByteStream(self.screen)
        self.raw = bytearray()
        self.frozen = False
        self.history = []
        self.looked = 0  # history before this was seen by an earlier wait
        self.reports = tempfile.mkdtemp(prefix="hunchly-reports-") if SANITIZED else None
        timing, faketime = clock_environment(clock, env)
        pid, fd = fork_on_pty(25)
        if pid == 0:
            os.chdir(cwd)
            environment = dict(os.environ)
            # xterm-color scrolls with IND and RI only, both of which pyte
            # knows; with "xterm" ncurses may scroll with SU/SD, which pyte
            # ignores.
            environment.update({"TERM": "xterm-color", "LANG": "C.UTF-8"})
            environment.update(timing)
            environment.update(env or {})
            if self.reports:
                environment.update(sanitizer_environment(self.reports))
            if preload or faketime:
                # libfaketime ahead of a test's own shim, so that the shim's
                # calls to the clock are the fast clock's too.
                environment["LD_PRELOAD"] = preload_list(faketime, preload)
            binary = binary or BIN
            os.execve(binary, [binary] + list(args), environment)
        self.pid, self.fd = pid, fd
        self.status = None

    def pump(self, timeout):
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if not ready:
            return False
        try:
            data = os.read(self.fd, 65536)
        except OSError:
            return False
        if not data:
            return False
        self.raw += data
        while data:
            if self.frozen:
                # The door takes its screen back (after the sysop's shell).
                starts = [at for at in (data.find(enter) for enter in ENTER_ALTERNATE) if at >= 0]
                if not starts:
                    break
                data = data[min(starts):]
                self.frozen = False
            # Leaving the alternate screen hands the terminal back to what
            # was there before the door; the door's last screen is what the
            # sysop saw, so that is what pyte keeps.
            shown, rest = data, b""
            for leave in LEAVE_ALTERNATE:
                at = data.find(leave)
                if at >= 0:
                    shown, rest = data[:at], data[at + len(leave):]
                    self.frozen = True
                    break
            self.feed(shown)
            data = rest
        return True

    def feed(self, data):
        # Frames may arrive faster than a test looks: every line shown on
        # the way is kept, so a message that is cleared again a moment later
        # still counts as seen.
        # Cut before every escape sequence too: a line that the next cursor
        # move overwrites (the sysop information under a status line redrawn
        # at the minute) is kept even when both arrived in one read. Only
        # the lines a piece changed are kept, so a long text stays cheap.
        screen = self.screen
        for piece in PIECES.split(data):
            if not piece:
                continue
            self.stream.feed(piece)
            for row in sorted(screen.dirty):
                if row < screen.lines:
                    cells = screen.buffer[row]
                    self.history.append(
                        "".join(cells[column].data for column in range(screen.columns)).strip())
            screen.dirty.clear()

    def text(self):
        return "\n".join(self.screen.display)

    def shows(self, needle):
        # Rows joined without breaks as well, for a text wrapped at column 80.
        if needle in self.text() or needle in "".join(self.screen.display):
            return True
        return any(needle in line for line in self.history[self.looked:])

    def wait_for(self, needle, timeout=15):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if self.shows(needle):
                self.looked = len(self.history)
                return True
            if not self.pump(min(0.2, end - time.monotonic())) and self.exited():
                if self.shows(needle):
                    return True
                break
        raise AssertionError("did not see %r on the screen:\n%s" % (needle, self.text()))

    def type(self, keys):
        if isinstance(keys, str):
            keys = keys.encode("latin-1")
        os.write(self.fd, keys)

    def exited(self):
        if self.status is None:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.status = status
        return self.status is not None

    def wait_exit(self, timeout=30):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            self.pump(0.1)
            if self.exited():
                while self.pump(0.05):
                    pass
                return os.waitstatus_to_exitcode(self.status)
        raise AssertionError("door did not end:\n" + self.text())

    def close(self):
        if not self.exited():
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
        try:
            os.close(self.fd)
        except OSError:
            pass
        self.check_sanitizer_reports()

    def check_sanitizer_reports(self):
        """Fails the test with whatever a sanitizer reported in the program."""
        if not getattr(self, "reports", None):
            return
        found = []
        for name in sorted(os.listdir(self.reports)):
            with open(os.path.join(self.reports, name), errors="replace") as f:
                found.append(name + ":\n" + f.read())
        shutil.rmtree(self.reports, ignore_errors=True)
        self.reports = None
        if found:
            raise AssertionError("sanitizer report from the door:\n" + "\n".join(found))

    def cell(self, row, column):
        """pyte's cell at 1-based row and column."""
        return self.screen.buffer[row - 1][column - 1]

    def find(self, needle):
        """1-based (row, column) of the first place the text shows, or None."""
        for r, line in enumerate(self.screen.display):
            c = line.find(needle)
            if c >= 0:
                return r + 1, c + 1
        return None


class CallerScreen:
    """A caller's terminal of 80 x 25 on the descriptor `fd`: every byte the
    door sent it (`received`) and the screen pyte makes of them."""

    def __init__(self, fd):
        self.fd = fd
        self.received = bytearray()
        self.screen = pyte.Screen(80, 25)
        self.stream = pyte.ByteStream(self.screen)

    def take(self, data):
        """Bytes that reached the caller's terminal."""
        self.received += data
        # A BBS caller's terminal clears its screen on a form feed; pyte
        # would only move down a line.
        self.stream.feed(data.replace(b"\f", b"\x1b[2J\x1b[H"))

    def pump(self, timeout=0.1):
        """Takes what arrives within `timeout`; False when nothing did."""
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if not ready:
            return False
        try:
            data = os.read(self.fd, 65536)
        except OSError:
            return False
        self.take(data)
        return bool(data)

    def text(self):
        return "\n".join(self.screen.display)

    def wait_for_text(self, needle, timeout=15):
        """Waits until the caller's terminal shows `needle`."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if needle in self.text():
                return True
            self.pump(0.1)
        raise AssertionError("caller's screen lacks %r:\n%s" % (needle, self.text()))

    def wait_for(self, needle, timeout=15):
        """Waits until the caller has received `needle` (bytes, or text in
        code page 437), wherever it went on the screen."""
        if isinstance(needle, str):
            needle = needle.encode("cp437")
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if needle in self.received:
                return True
            self.pump(0.1)
        raise AssertionError("caller did not receive %r; got %r" % (needle, bytes(self.received[-400:])))

    def type(self, keys):
        if isinstance(keys, str):
            keys = keys.encode("latin-1")
        os.write(self.fd, keys)


class CallerLine(CallerScreen):
    """The caller's side of a serial line carried by a pseudo-terminal."""

    def __init__(self):
        master, self.slave = pty.openpty()
        mode = termios.tcgetattr(self.slave)
        mode[3] &= ~(termios.ECHO | termios.ICANON)
        termios.tcsetattr(self.slave, termios.TCSANOW, mode)
        self.slave_path = os.ttyname(self.slave)
        super().__init__(master)

    @property
    def master(self):
        return self.fd

    @master.setter
    def master(self, fd):
        self.fd = fd

    def hang_up(self):
        os.close(self.fd)
        self.fd = None

    def close(self):
        for fd in (self.fd, self.slave):
            if fd is not None:
                try:
                    os.close(fd)
                except OSError:
                    pass


class TelnetTerminal(CallerScreen):
    """Debian's telnet client on a pseudo-terminal of 80 x 25 of its own, as
    a caller's terminal, connected to a port on this machine."""

    def __init__(self, port):
        telnet = shutil.which("telnet") or "telnet"
        pid, fd = fork_on_pty(25)
        if pid == 0:
            os.execvp(telnet, [telnet, "127.0.0.1", str(port)])
        self.pid = pid
        super().__init__(fd)

    def hang_up(self):
        os.kill(self.pid, signal.SIGKILL)

    def close(self):
        try:
            os.kill(self.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        try:
            os.waitpid(self.pid, 0)
        except ChildProcessError:
            pass
        try:
            os.close(self.fd)
        except OSError:
            pass



class AcceptedTelnet(TelnetTerminal):
    """The real telnet client connected to a port that the test listens on
    as a BBS would; the test holds the accepted connection for the door."""

    def __init__(self):
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        listener.settimeout(15)
        super().__init__(listener.getsockname()[1])
        self.connection, _ = listener.accept()
        listener.close()

    def descriptor_for_door(self):
        """The connection's descriptor, inherited by a door started now."""
        fd = self.connection.fileno()
        os.set_inheritable(fd, True)
        return fd

    def let_go(self):
        """The BBS's own copy: closed once the door has the line."""
        self.connection.close()

    def close(self):
        super().close()
        self.connection.close()

class GameTest(unittest.TestCase):
    """A game in a door folder of its own, the door on `self.door` and the
    caller (whatever kind of line) on `self.caller`; both are closed and the
    folder removed after each test."""

    def setUp(self):
        self.door = None
        self.caller = None
        self.folder = None

    def tearDown(self):
        for part in (self.door, self.caller):
            if part:
                part.close()
        if self.folder:
            self.folder.remove()

    def make_folder(self, drop_name="DOOR.SYS", fixture="synchronet/remote-john/DOOR.SYS",
                    sysop_info="Y", log="HUNCHLY.LOG"):
        """The folder with its configuration naming `drop_name` and that drop
        file: `fixture` is a path under the fixtures (or absolute), the
        file's bytes, or None for none. `sysop_info` Y shows the number to
        guess on the sysop's screen."""
        config = list(CONFIG_LINES)
        config[0] = drop_name
        config[9] = sysop_info
        config[10] = log
        self.folder = Folder(config)
        if isinstance(fixture, bytes):
            self.folder.write(drop_name, fixture)
        elif fixture:
            source = fixture if os.path.isabs(fixture) else os.path.join(FIXTURES, fixture)
            shutil.copy(source, os.path.join(self.folder.path, drop_name))
        return self.folder

    def secret(self):
        """The number to guess, as the sysop's screen shows it."""
        self.door.wait_for("My number is :")
        return int(re.search(r"My number is : (\d+)", self.door.text()).group(1))
