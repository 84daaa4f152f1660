"""Files that are not what they claim, names that a network file system
holds stale for a moment, and a door killed inside a file replacement,
through the real binary.

A drop file or configuration that is a named pipe, an endless device, a
folder or far too large stops start-up at once with a message naming the
path and what is there, in little memory, the drop file left as it was. A
shared file whose name fails for a moment (ESTALE, or ENOENT though it is
there) costs the caller nothing. A temporary file left by a killed door is
gone after the next session that replaces the same file."""
import os
import re
import shutil
import time
import unittest

from faults import FAULT_INJECT, Session, door_sys_with_minutes
from harness import CONFIG_LINES, SANITIZED, Door, Folder, crlf

MENU = "Use + and - keys to scroll"
PROMPT = "What is my random number (1-10): "
# A win ends the session.
WIN = [(MENU, "\r"), (PROMPT, "{secret}\r")]
# The door's peak resident size when it stops at start-up is about 3 MB;
# reading a 100 MB file or /dev/zero would take a hundred times that.
PEAK_LIMIT_KB = 8 * 1024


def peak_kb(log):
    """The door's own peak resident memory, as the shim noted it at exit
    (ru_maxrss would count the test's forked interpreter too)."""
    with open(log) as f:
        return int(re.search(r"VmHWM:\s*(\d+) kB", f.read()).group(1))


def make_fifo(path):
    os.mkfifo(path)


def make_folder(path):
    os.mkdir(path)


def make_huge(path):
    with open(path, "wb") as f:
        f.truncate(100 * 1024 * 1024)


# (case, how the file is made in the folder or None for /dev/zero, what the
# door must say it found)
KINDS = [
    ("named pipe", make_fifo, "a named pipe (FIFO), not a file"),
    ("/dev/zero", None, "a character device, not a file"),
    ("folder", make_folder, "a folder, not a file"),
    ("100 MB file", make_huge, "too large, over 1024 KB"),
]


def snapshot(path):
    """What must not change about a file the door refused: its kind, size,
    time and (for a small one) bytes."""
    st = os.lstat(path)
    data = None
    if os.path.isfile(path) and st.st_size < 1024 * 1024:
        with open(path, "rb") as f:
            data = f.read()
    return (st.st_mode, st.st_size, st.st_mtime_ns, data)


class RefusedAtStartUp(unittest.TestCase):
    def start(self, which, make):
        folder = Folder(CONFIG_LINES)
        self.addCleanup(folder.remove)
        config, path = "hunchly.cfg", "/dev/zero"
        if which == "drop file":
            if make:
                path = "DOOR.SYS"
                make(os.path.join(folder.path, path))
            else:
                lines = list(CONFIG_LINES)
                lines[0] = path
                folder.write("hunchly.cfg", crlf(lines))
        else:
            if make:
                os.remove(os.path.join(folder.path, config))
                make(os.path.join(folder.path, config))
                path = config
            else:
                config = path
            folder.write("DOOR.SYS", door_sys_with_minutes(45))
        watched = os.path.join(folder.path, "DOOR.SYS")
        before = snapshot(watched) if os.path.lexists(watched) else None
        peak_log = os.path.join(folder.path, "peak.log")
        door = Door([config], folder.path, env={"HUNCHLY_PEAK_LOG": peak_log},
                    preload=FAULT_INJECT)
        self.addCleanup(door.close)
        self.assertEqual(door.wait_exit(timeout=20), 0)
        after = snapshot(watched) if os.path.lexists(watched) else None
        return door, path, before, after, peak_kb(peak_log), folder

    def test_each_kind_of_wrong_file_as_drop_file_and_configuration(self):
        for which in ("drop file", "configuration"):
            for case, make, found in KINDS:
                with self.subTest(which=which, case=case):
                    door, path, before, after, peak, folder = self.start(which, make)
                    told = door.raw.decode("cp437")
                    # Nothing said the terminal is the sysop's: the caller
                    # gets one line, the reason goes to the error file.
                    self.assertIn("The door could not start. Please tell the sysop.", told)
                    errors = os.path.join(folder.path, "Hunchly.err")
                    with open(errors, "rb") as f:
                        logged = f.read().decode("cp437")
                    os.remove(errors)
                    self.assertIn("Run-time error 75: path/File access error (reading %s: %s)"
                                  % (path, found), logged)
                    self.assertEqual(after, before, "the drop file changed")
                    self.assertNotIn("Brought to you by", told)
                    if not SANITIZED:  # the sanitizers' own memory dwarfs the door's
                        self.assertLess(peak, PEAK_LIMIT_KB)


class SharedFileNames(unittest.TestCase):
    def test_stale_names_of_the_shared_files_cost_the_caller_nothing(self):
        scores = b"ANN RIVERS".ljust(25) + bytes(8) + b"12-19-2026"
        counts = b"ANN RIVERS" + b" " * 19 + b"2\r\n"
        log = b"ANN RIVERS lost 5 min on 12-19-2026 at 20:00:00\r\n"
        # "listing": each listing of the folder keeps the names stale for
        # three more calls, as a network client did; a door that lists the
        # folder before every try never gets through.
        for error, renew in (("ESTALE", ""), ("ENOENT", ""), ("ENOENT", "listing")):
            with self.subTest(error=error, renew=renew):
                faults = "%s/faults-%s.log" % (os.environ.get("TMPDIR", "/tmp"), os.getpid())
                env = {"HUNCHLY_FAULT": "stale", "HUNCHLY_FAULT_ERRNO": error,
                       "HUNCHLY_FAULT_RENEW": renew,
                       "HUNCHLY_FAULT_COUNT": "3", "HUNCHLY_FAULT_LOG": faults,
                       "HUNCHLY_FAULT_PATHS": ":".join(
                           "*/%s:*/.%s.*" % (n, n)
                           for n in ("Hunchly.sco", "hunchly.cnt", "HUNCHLY.LOG",
                                     "BULLETIN.TXT"))}
                session = Session("DOOR.SYS", door_sys_with_minutes(45),
                                  files={"Hunchly.sco": scores, "hunchly.cnt": counts,
                                         "HUNCHLY.LOG": log, "BULLETIN.TXT": b"Old\r\n"},
                                  preload=FAULT_INJECT, env=env)
                try:
                    session.follow(WIN)
                    self.assertEqual(session.exit_code(timeout=30), 0)
                    secret = session.secret()
                    self.assertNotIn("Error code", session.plain())
                    self.assertFalse(session.folder.exists("Hunchly.err"))
                    table = session.read("Hunchly.sco")
                    self.assertEqual(table[:43], scores)
                    self.assertEqual(table[43:68], b"JOHN Q SMITH".ljust(25))
                    self.assertEqual(session.read("hunchly.cnt"),
                                     counts + b"JOHN Q SMITH".ljust(29) + b"1\r\n")
                    self.assertRegex(session.read("HUNCHLY.LOG"),
                                     re.escape(log) + rb"JOHN Q SMITH won  %d min on " % secret
                                     + rb"[-0-9]{10} at [:0-9]{8}\r\n$")
                    self.assertIn(b"JOHN Q SMITH", session.read("BULLETIN.TXT"))
                    self.assertEqual(session.left_over(), [])
                    # The names did fail, opening and renaming alike.
                    with open(faults) as f:
                        noted = f.read()
                    for name in ("Hunchly.sco", "hunchly.cnt", "HUNCHLY.LOG", "BULLETIN.TXT"):
                        self.assertIn("%s\n" % name, noted)
                    self.assertIn("stale-" + error.lower(), noted)
                finally:
                    session.close()
                    if os.path.exists(faults):
                        os.remove(faults)


class KilledInsideAReplacement(unittest.TestCase):
    def test_the_next_session_takes_the_temporary_file_away(self):
        first = Session("DOOR.SYS", door_sys_with_minutes(45), preload=FAULT_INJECT,
                        env={"HUNCHLY_FAULT": "kill", "HUNCHLY_FAULT_PATHS": "*/Hunchly.sco"})
        self.addCleanup(first.close)
        first.follow(WIN)
        self.assertEqual(first.exit_code(timeout=20), -9)
        left = first.left_over()
        self.assertEqual(len(left), 1, left)
        self.assertRegex(left[0], r"^\.Hunchly\.sco\.[A-Za-z0-9]{6}$")
        # The kill was a while ago: nothing still running owns that file.
        stale = os.path.join(first.folder.path, left[0])
        then = time.time() - 120
        os.utime(stale, (then, then))

        def keep_what_the_first_left(path):
            for name in os.listdir(first.folder.path):
                if name not in ("hunchly.cfg", "DOOR.SYS"):
                    shutil.copy2(os.path.join(first.folder.path, name), path)

        second = Session("DOOR.SYS", door_sys_with_minutes(45), prepare=keep_what_the_first_left)
        self.addCleanup(second.close)
        # Still there as the second starts (beside, perhaps, the temporary
        # file of its own start-up's HUNCHLY.TIM, there for a moment).
        self.assertIn(left[0], second.left_over())
        second.follow(WIN)
        self.assertEqual(second.exit_code(timeout=20), 0)
        self.assertEqual(second.left_over(), [])
        self.assertEqual(len(second.read("Hunchly.sco")), 43)


if __name__ == "__main__":
    unittest.main()
