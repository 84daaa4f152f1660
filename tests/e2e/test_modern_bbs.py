"""Callers handed over the way today's Linux BBSes do it: on the door's
standard input and output (socat standing in for the BBS), with DOOR.SYS and
DOOR32.SYS.
"""
import os
import select
import shutil
import signal
import subprocess
import termios
import threading
import time
import unittest

from harness import (BIN, CONFIG_LINES, FIXTURES, CallerScreen, Folder, clock_environment,
                     lines_of, preload_list)

SOCAT = shutil.which("socat")

# What only the sysop's screen may show: the secret (configuration line 10
# is Y), the status line, and ncurses taking a terminal over.
SYSOP_ONLY = [b"My number is", b"Timeleft", b"Sysop information", b"\x1b[?1049h", b"\x1b[?1h",
              b"\x1b(B"]


def descendants(pid):
    """Every process below `pid`, nearest first."""
    found, queue = [], [pid]
    while queue:
        parent = queue.pop(0)
        try:
            with open("/proc/%d/task/%d/children" % (parent, parent)) as f:
                children = [int(c) for c in f.read().split()]
        except OSError:
            children = []
        found += children
        queue += children
    return found


class StdioDoor(CallerScreen):
    """The door on standard I/O under socat, and its caller's terminal.

    socat relays between the caller's pseudo-terminal, whose slave the test
    holds, and one it gives the door as standard input, output and error, the
    way a Linux BBS runs a door on a pty. socat does not pass a program's exit
    status on, so the shell that starts the door writes it to a file."""

    def __init__(self, folder, args, linger=1, clock="fast"):
        self.link = os.path.join(folder.path, "caller")
        self.status = os.path.join(folder.path, "door-status")
        # The clock is the door's alone: socat keeps the real one.
        timing, faketime = clock_environment(clock, None)
        if faketime:
            timing["LD_PRELOAD"] = preload_list(faketime)
        # Handed to the door's shell under names of their own (socat would
        # take quotes out of the command): the values need no quoting in an
        # assignment.
        environment = dict(os.environ, **{"HUNCHLY_DOOR_" + k: v for k, v in timing.items()})
        settings = ["%s=$HUNCHLY_DOOR_%s" % (k, k) for k in timing]
        command = "%s; echo $? >door-status" % " ".join(settings + [BIN] + list(args))
        # socat closes the other side `linger` seconds after one side has
        # gone: 0 to give a hang-up to the door at once, more for the caller
        # to read the door's last bytes before its own pty hangs up.
        self.process = subprocess.Popen(
            [SOCAT, "-t", str(linger), "PTY,link=%s,rawer,wait-slave" % self.link,
             "SYSTEM:%s,pty,rawer,stderr" % command],
            cwd=folder.path, env=environment, stderr=subprocess.PIPE, start_new_session=True)
        end = time.monotonic() + 10
        while not os.path.exists(self.link):
            if time.monotonic() > end or self.process.poll() is not None:
                raise AssertionError("socat made no pty: %r" % self.process.stderr.read())
            time.sleep(0.05)
        fd = os.open(self.link, os.O_RDWR | os.O_NOCTTY)
        mode = termios.tcgetattr(fd)
        mode[3] &= ~(termios.ECHO | termios.ICANON)
        termios.tcsetattr(fd, termios.TCSANOW, mode)
        super().__init__(fd)
        # The caller's terminal reads all the time, as a caller's does: when
        # the door ends, its pty hangs up and drops whatever is still unread.
        self.lock = threading.Lock()
        self.reading = True
        self.reader = threading.Thread(target=self.read_all, daemon=True)
        self.reader.start()

    def read_all(self):
        while self.reading:
            ready, _, _ = select.select([self.fd], [], [], 0.02)
            if not ready:
                continue
            try:
                data = os.read(self.fd, 65536)
            except OSError:
                data = b""
            if not data:
                break
            with self.lock:
                self.take(data)

    def pump(self, timeout=0.1):
        # The reader thread takes what arrives.
        time.sleep(min(timeout, 0.05))
        return False

    def text(self):
        with self.lock:
            return super().text()

    display = text

    def read_to_the_end(self):
        """Everything the caller got, once the line has closed."""
        self.reader.join(10)
        return self.output()

    def stop_reading(self):
        self.reading = False
        self.reader.join()

    def output(self):
        with self.lock:
            return bytes(self.received)

    def hang_up(self):
        self.stop_reading()
        os.close(self.fd)
        self.fd = None

    def door_pid(self, timeout=10):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            for pid in descendants(self.process.pid):
                try:
                    if os.readlink("/proc/%d/exe" % pid) == os.path.realpath(BIN):
                        return pid
                except OSError:
                    pass
            time.sleep(0.05)
        raise AssertionError("the door is not running")

    def wait_exit(self, timeout=10):
        """The door's exit code and the seconds it took to end."""
        start = time.monotonic()
        while time.monotonic() < start + timeout:
            if os.path.exists(self.status):
                with open(self.status) as f:
                    text = f.read()
                if text.endswith("\n"):
                    return int(text), time.monotonic() - start
            time.sleep(0.005)
        raise AssertionError("the door did not end")

    def close(self):
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except OSError:
            pass
        self.process.wait()
        if self.fd is not None:
            self.stop_reading()
            os.close(self.fd)
        self.process.stderr.close()


@unittest.skipUnless(SOCAT, "needs Debian's socat package")
class StdioCaller(unittest.TestCase):
    def setUp(self):
        self.folder = None
        self.door = None

    def tearDown(self):
        if self.door:
            self.door.close()
        if self.folder:
            self.folder.remove()

    def start(self, drop_name, data, args, linger=1):
        config = list(CONFIG_LINES)
        config[0] = drop_name
        config[9] = "Y"
        self.folder = Folder(config)
        self.folder.write(drop_name, data)
        self.door = StdioDoor(self.folder, ["hunchly.cfg"] + args, linger)
        return self.door

    def fixture(self, name):
        with open(os.path.join(FIXTURES, name), "rb") as f:
            return f.read()

    def assert_nothing_for_the_sysop(self):
        for text in SYSOP_ONLY:
            self.assertNotIn(text, self.door.output())

    def test_caller_hangs_up_and_the_drop_file_is_written_back(self):
        door_sys = self.fixture("synchronet/remote-john-native/DOOR.SYS")
        com0 = b"COM0:STDIO\n" + door_sys.split(b"\n", 1)[1]
        cases = [
            ("the option word", "DOOR.SYS", door_sys, ["STDIO"]),
            ("in any case, door.sys", "door.sys", door_sys, ["stdio"]),
            ("DOOR.SYS line 1", "DOOR.SYS", com0, []),
        ]
        for what, name, data, args in cases:
            with self.subTest(what):
                d = self.start(name, data, args, linger=0)
                d.wait_for_text("Use + and - keys to scroll - Press ENTER to select")
                d.type("\r")  # pays 5 minutes
                d.wait_for_text("What is my random number (1-10): ")
                d.hang_up()
                code, seconds = d.wait_exit()
                print("%s: caller hung up, door ended with %d after %.3f s"
                      % (what, code, seconds))
                self.assertEqual(code, 0)
                out = lines_of(self.folder.read(name))
                self.assertEqual(len(out), 53)  # 52 lines, each with its CR LF
                self.assertEqual(out[0], data.split(b"\n")[0].decode())
                self.assertIn(out[18], (" 40 ", " 39 "))  # a minute may turn
                self.assertEqual(out[19], "GR")
                self.assert_nothing_for_the_sysop()
                self.assertIn(b"\x1b[1;33;40m", d.output())  # the caller's ANSI
                d.close()
                self.folder.remove()
                self.door = self.folder = None

    def test_utf8_word_translates_the_line(self):
        d = self.start("DOOR.SYS", self.fixture("synchronet/remote-john/DOOR.SYS"),
                       ["STDIO", "UTF8"])
        self.folder.write("hunchly", "\xc9\xcd\xbb Help \xb0\r\n".encode("latin-1"))
        d.wait_for_text("Use + and - keys to scroll - Press ENTER to select")
        d.type("+\r")  # item 2: the help file
        end = time.monotonic() + 15
        while "╔═╗ Help ░".encode() not in d.output() and time.monotonic() < end:
            time.sleep(0.05)
        self.assertIn("╔═╗ Help ░".encode(), d.output())
        self.assertNotIn(b"\xc9\xcd\xbb", d.output())
        d.hang_up()
        code, _ = d.wait_exit()
        self.assertEqual(code, 0)

    def test_terminate_signal_ends_the_session_in_order(self):
        d = self.start("DOOR.SYS", self.fixture("synchronet/remote-john/DOOR.SYS"), ["STDIO"])
        d.wait_for_text("Use + and - keys to scroll - Press ENTER to select")
        os.kill(d.door_pid(), signal.SIGTERM)
        code, seconds = d.wait_exit()
        print("SIGTERM: door ended with %d after %.3f s" % (code, seconds))
        self.assertEqual(code, 0)
        out = lines_of(self.folder.read("DOOR.SYS"))
        self.assertIn(out[18], (" 45 ", " 44 "))
        self.assert_nothing_for_the_sysop()

    def test_enigma_door32_caller_on_standard_io_plays_and_quits(self):
        # ENiGMA writes comm type 2 with the handle -1 and hands the caller
        # over on the standard streams; DOOR32.SYS is never written to.
        data = self.fixture("enigma/remote-john/door32.sys")
        d = self.start("door32.sys", data, [])
        d.wait_for_text("Use + and - keys to scroll - Press ENTER to select")
        # The configuration's name (line 2) over DOOR32.SYS line 4.
        d.wait_for_text("Hunchly1 brought to you by Test BBS")
        d.type("-\r")  # round from item 1 to item 3: quit
        d.wait_for_text("Returning you to Test BBS")
        code, _ = d.wait_exit()
        self.assertEqual(code, 0)
        self.assertEqual(self.folder.read("door32.sys"), data)
        log = self.folder.read("HUNCHLY.LOG").decode("cp437")
        self.assertRegex(log, r"JOHN Q SMITH")
        self.assert_nothing_for_the_sysop()

    def test_bad_door32_ends_cleanly_with_one_line_to_the_caller(self):
        data = b"2\r\n-1\r\n38400\r\n"
        d = self.start("DOOR32.SYS", data, ["STDIO"])
        code, _ = d.wait_exit()
        self.assertEqual(code, 0)
        self.assertEqual(self.folder.read("DOOR32.SYS"), data)
        # Standard error is the caller's pty too: the report is not sent
        # there but to the error file; the caller gets one short line.
        self.assertEqual(d.read_to_the_end(), b"The door could not start. Please tell the sysop.\r\n")
        self.assertIn(b"Run-time error 62", self.folder.read("Hunchly.err"))


if __name__ == "__main__":
    unittest.main()
