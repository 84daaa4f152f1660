"""Faults a door meets on a real BBS, through the real binary: the caller's
line closing wherever the door waits, the BBS's signals, a full disk and a
read-only folder, and the BBS replacing the drop file while the door runs.

Whatever goes wrong, the BBS must get its drop file back whole (or keep its
old one whole), and the door must end with 0 within seconds."""
import fcntl
import os
import random
import signal
import termios
import time
import unittest

from faults import (CHARGE, DROP_KINDS, FAULT_INJECT, MINUTES, Session,
                    assert_door_sys_written_back, assert_pcboard_written_back, credit,
                    door_sys_lines, fixture, in_parallel)
from harness import Door, Folder

MENU = "Use + and - keys to scroll"
PROMPT = "What is my random number (1-10): "
PLAY = [(MENU, "\r")]
HELP = [(MENU, "+\r")]
QUIT = [(MENU, "-\r")]
WRONG = [(PROMPT, "{wrong}\r")]

# A help file long enough for a More prompt.
LONG_HELP = b"".join(b"Help line %d\r\n" % n for n in range(1, 31))
# The callers of the fixtures (JANE DOE is PCBoard 12's) have played all
# five of today's rounds.
PLAYED_OUT = b"".join(name.ljust(29) + b"5\r\n" for name in (b"JOHN Q SMITH", b"JANE DOE"))
# Long enough that most of it is still queued for the caller when the
# caller's terminal stops taking it.
BIG_HELP = b"".join(b"%03d " % n + b"x" * 900 + b"\r\n" for n in range(24))

# Where the caller hangs up: the steps that lead there (the last text is the
# moment of hanging up), the minutes the session added to the caller's time
# by then, the minutes the caller started with, whether the goodbye (and so
# the log line) was reached, and what else the folder or configuration holds.
CARRIER_CASES = [
    ("welcome pause", [("Brought to you by:", None)], 0, MINUTES, False, {}),
    ("menu", [(MENU, None)], 0, MINUTES, False, {}),
    ("pause after paying", PLAY + [("Charges paid welcome to the game !!", None)],
     -CHARGE, MINUTES, False, {}),
    ("guess prompt", PLAY + [(PROMPT, None)], -CHARGE, MINUTES, False, {}),
    ("pause after a hint", PLAY + WRONG + [("My number is", None)], -CHARGE, MINUTES, False, {}),
    ("pause after a guess out of range", PLAY + [(PROMPT, "0\r"), ("Numbers must be between", None)],
     -CHARGE, MINUTES, False, {}),
    ("pause after a lost round", PLAY + WRONG * 3 + [("my number was :", None)],
     -CHARGE, MINUTES, False, {}),
    ("pause after a win", PLAY + [(PROMPT, "{secret}\r"), ("Enjoy your extra time", None)],
     "secret", MINUTES, False, {}),
    ("More prompt of the help", HELP + [("More [", None)], 0, MINUTES, False,
     {"files": {"hunchly": LONG_HELP}}),
    ("pause after the help", HELP + [("More [", "c"), ("Press [", "x"), ("\b \b" * 20, None)],
     0, MINUTES, False, {"files": {"hunchly": LONG_HELP}}),
    ("wait for room on the line", HELP + [("000 x", None)], 0, MINUTES, False,
     {"files": {"hunchly": BIG_HELP}}),
    ("press-any-key prompt of the help", HELP + [("More [", "c"), ("Press [", None)],
     0, MINUTES, False, {"files": {"hunchly": LONG_HELP}}),
    ("pause after the daily limit", PLAY + [("EXCEEDED", None)], 0, MINUTES, False,
     {"files": {"hunchly.cnt": PLAYED_OUT}}),
    # Another node holds the counter file while the caller picks a round.
    ("waiting for another node's lock", PLAY + [("\r\n\r\n\r\n\r\n", None)], 0, MINUTES, False,
     {"hold": "hunchly.cnt.lck"}),
    ("pause after too little time", [("do not have enough time", None)], 0, 3, False, {}),
    ("goodbye's first pause", QUIT + [("Closing Door ", None)], 0, MINUTES, True, {}),
    ("goodbye's last pause", QUIT + [("Closing Door . . ", None)], 0, MINUTES, True, {}),
    ("goodbye after the error trap", QUIT + [("Error code 76", None), ("Closing Door ", None)],
     0, MINUTES, False, {"config": {10: "NOWHERE/HUNCHLY.LOG"}}),
]


class CarrierLoss(unittest.TestCase):
    def hang_up_at(self, run):
        kind, (where, steps, added, minutes, logged, extra) = run
        extra = dict(extra)
        held = extra.pop("hold", None)
        before = kind.make(minutes)
        # The hang-up must land inside the pause it is named after.
        session = Session(kind.file, before, args=kind.args, clock="real", **extra)
        try:
            if held:
                lock = open(os.path.join(session.folder.path, held), "w")
                self.addCleanup(lock.close)
                fcntl.lockf(lock, fcntl.LOCK_EX)
            session.follow(steps)
            session.caller.hang_up()
            self.assertEqual(session.exit_code(timeout=10), 0)
            if where.startswith("goodbye") and not session.door.shows("Carrier Dropped..."):
                # On a starved machine the door may have finished its last
                # pause before the hang-up reached it: then the goodbye ran
                # to its end, and the files must be as right as ever.
                session.door.wait_for("Returning you to")
            else:
                session.door.wait_for("Carrier Dropped...")
            if added == "secret":
                added = session.secret()
            kind.check(self, before, session.read(), minutes, added)
            self.assertEqual(session.folder.exists("HUNCHLY.LOG"), logged)
            self.assertEqual(session.left_over(), [])
        finally:
            session.close()

    def test_caller_hangs_up_wherever_the_door_waits(self):
        runs = [(kind, case) for kind in DROP_KINDS for case in CARRIER_CASES]
        in_parallel(self, self.hang_up_at, runs,
                    lambda run: {"kind": run[0].name, "where": run[1][0]})


# A whole session: a wrong guess, a win, the goodbye; about 15 seconds of
# pauses and prompts for the signals to fall into.
WINNING_SESSION = PLAY + WRONG + [(PROMPT, "{secret}\r")]
SIGNAL_RUNS = 15
SHIM_LOG = "{folder}/shim.log"  # what the shim saw: renames, faults
SEED = 1992


def signal_plan(rng):
    """One or two of the signals a BBS sends a door it wants gone, at seeded
    random moments of the session."""
    first = rng.choice([signal.SIGHUP, signal.SIGTERM])
    plan = [(rng.uniform(0.2, 16.0), first)]
    if rng.random() < 0.5:  # the hang-up and the terminate both, either order
        second = signal.SIGTERM if first == signal.SIGHUP else signal.SIGHUP
        plan.append((plan[0][0] + rng.uniform(0.0, 3.0), second))
    return plan


class Signals(unittest.TestCase):
    def signalled_run(self, run):
        number, kind, plan = run
        before = kind.make(MINUTES)
        # The plan's moments are spread over the session as the real clock
        # paces it.
        session = Session(kind.file, before, args=kind.args, preload=FAULT_INJECT,
                          env={"HUNCHLY_FAULT_LOG": SHIM_LOG}, clock="real")
        try:
            start = time.monotonic()
            pending, steps = list(plan), list(WINNING_SESSION)
            while not session.door.exited():
                if pending and time.monotonic() - start >= pending[0][0]:
                    os.kill(session.door.pid, pending.pop(0)[1])
                if steps and session.plain().find(steps[0][0], session.seen) >= 0:
                    session.follow([steps.pop(0)])
                session.caller.pump(0.05)
                session.door.pump(0)
            self.assertEqual(session.exit_code(), 0, plan)
            # The drop file was replaced exactly once, by a whole file that
            # holds the time of one of the moments the signal could fall in:
            # before paying, after paying, after the win (which the caller
            # may not have been told of: after a hang-up nothing more is
            # sent).
            renames = [line.split(" ", 1)[1] for line in session.read("shim.log").decode().splitlines()
                       if line.startswith("renamed ")]
            self.assertEqual(renames.count(os.path.join(session.folder.path, kind.file)), 1)
            failures = []
            # A signal that lands before the round begins leaves no secret.
            won = session.secret_if_shown()
            for added in [0, -CHARGE] + ([won] if won is not None else []):
                try:
                    kind.check(self, before, session.read(), MINUTES, added, hung_up=None)
                    break
                except AssertionError as failure:
                    failures.append(failure)
            else:
                raise failures[-1]
            self.assertEqual(session.left_over(), [])
            # The game's own files are whole too, wherever the signal fell.
            if session.folder.exists("Hunchly.sco"):
                self.assertEqual(len(session.read("Hunchly.sco")) % 43, 0)
            if session.folder.exists("BULLETIN.TXT"):
                self.assertRegex(session.read("BULLETIN.TXT"),
                                 rb"\r\n {21}%s *  +\d+\r\n$" % kind.caller)
            if session.folder.exists("HUNCHLY.LOG"):
                self.assertRegex(session.read("HUNCHLY.LOG"), rb"^%s [^\r\n]*\r\n$" % kind.caller)
        finally:
            session.close()

    def test_second_terminate_while_the_drop_file_is_written(self):
        # A BBS that gives up waiting sends SIGTERM again: the door ends at
        # once, but not halfway through replacing the drop file. The write is
        # slowed down by the shim, so the signals land inside it.
        before = fixture("PCBOARD.SYS")
        # The real clock, so that the shim's pause is as long as it says.
        session = Session("PCBOARD.SYS", before, preload=FAULT_INJECT,
                          env={"HUNCHLY_FAULT": "slow", "HUNCHLY_FAULT_PATHS": "*PCBOARD.SYS*",
                               "HUNCHLY_FAULT_LOG": SHIM_LOG}, clock="real")
        try:
            session.follow(QUIT + [("Closing Door ", None)])
            os.kill(session.door.pid, signal.SIGTERM)
            session.door.wait_for("Carrier Dropped...")
            while not (session.folder.exists("shim.log")
                       and b"slow-write" in session.read("shim.log")):
                session.door.pump(0.05)
            os.kill(session.door.pid, signal.SIGTERM)
            self.assertEqual(session.exit_code(), 0)
            self.assertEqual(session.left_over(), [])
            # Replaced whole before the signal took effect.
            assert_pcboard_written_back(self, before, session.read(), 0)
        finally:
            session.close()

    def test_hang_up_signal_in_a_local_session(self):
        # Without a caller, SIGHUP means the sysop's terminal went away: the
        # door ends at once with 0 and puts the terminal back, rather than
        # keep running until the keyboard limit.
        folder = Folder()
        door = Door(["hunchly.cfg", "LOCAL"], folder.path)
        try:
            door.wait_for("Please enter your full complete name? ")
            os.kill(door.pid, signal.SIGHUP)
            self.assertEqual(door.wait_exit(timeout=5), 0)
            self.assertTrue(termios.tcgetattr(door.fd)[3] & termios.ICANON)
        finally:
            door.close()
            folder.remove()

    def test_hang_up_and_terminate_signals_at_random_moments(self):
        rng = random.Random(SEED)
        runs = [(n, DROP_KINDS[n % len(DROP_KINDS)], signal_plan(rng)) for n in range(SIGNAL_RUNS)]
        in_parallel(self, self.signalled_run, runs,
                    lambda run: {"run": run[0], "kind": run[1].name, "plan": run[2]})


OLD_BULLETIN = b"Last month's winners\r\n"
OLD_COUNTS = b"ANN RIVERS" + b" " * 19 + b"2\r\n"
OLD_LOG = b"ANN RIVERS lost 5 min on 12-19-2026 at 20:00:00\r\n"
OLD_SCORES = b"ANN RIVERS".ljust(25) + bytes(8) + b"12-19-2026"
# JOHN Q SMITH played once today: counting him again rewrites the file
# through the scratch copy.
PLAYED_ONCE = {"hunchly.cnt": OLD_COUNTS + b"JOHN Q SMITH" + b" " * 17 + b"1\r\n",
               "HUNDOR.TMP": OLD_COUNTS}
WIN = PLAY + [(PROMPT, "{secret}\r")]

# A fault while the door writes one of its files: the file (shim pattern),
# how the disk fails, what the caller does to get the file written, the
# run-time error number the door must report, the minutes the caller's
# time must have moved by at the end (a failed counter update charges
# nothing; a failed bulletin takes back the win but not the charge; None:
# the drop file is the one that failed), and files the folder holds besides
# the usual old bulletin, counts, log and score table.
FULL = {"HUNCHLY_FAULT": "full"}
FULL_MID_WRITE = {"HUNCHLY_FAULT": "full", "HUNCHLY_FAULT_ROOM": "20"}
FULL_AT_CLOSE = {"HUNCHLY_FAULT": "full", "HUNCHLY_FAULT_ON": "close"}
READ_ONLY = {"HUNCHLY_FAULT": "readonly"}
DISK_CASES = [
    ("counter file, disk full", "hunchly.cnt", FULL, PLAY, 61, 0),
    ("counter file of a known caller, disk full", "hunchly.cnt", FULL, PLAY, 61, 0, PLAYED_ONCE),
    ("scratch counter file, disk full", "HUNDOR.TMP", FULL, PLAY, 61, 0, PLAYED_ONCE),
    ("score table, disk full", "Hunchly.sco", FULL, WIN, 61, -CHARGE),
    ("score table, read-only", "Hunchly.sco", READ_ONLY, WIN, 70, -CHARGE),
    ("first win ever, disk full", "Hunchly.sco", FULL, WIN, 61, -CHARGE,
     {"Hunchly.sco": None, "BULLETIN.TXT": None}),
    ("counter file, read-only", "hunchly.cnt", READ_ONLY, PLAY, 70, 0),
    ("bulletin, disk full", "BULLETIN.TXT", FULL, WIN, 61, -CHARGE),
    ("bulletin, disk full mid-write", "BULLETIN.TXT", FULL_MID_WRITE, WIN, 61, -CHARGE),
    ("bulletin, read-only", "BULLETIN.TXT", READ_ONLY, WIN, 70, -CHARGE),
    ("log, disk full", "HUNCHLY.LOG", FULL, QUIT, 61, 0),
    ("log, disk full mid-line", "HUNCHLY.LOG", FULL_MID_WRITE, QUIT, 61, 0),
    ("log, read-only", "HUNCHLY.LOG", READ_ONLY, QUIT, 70, 0),
    ("drop file, disk full", "PCBOARD.SYS", FULL, QUIT, 61, None),
    ("drop file, disk full mid-write", "PCBOARD.SYS", FULL_MID_WRITE, QUIT, 61, None),
    ("drop file, disk full told at close", "PCBOARD.SYS", FULL_AT_CLOSE, QUIT, 61, None),
    ("drop file, read-only", "PCBOARD.SYS", READ_ONLY, QUIT, 70, None),
]


class DiskFaults(unittest.TestCase):
    def fault_while_writing(self, case):
        where, name, fault, steps, number, added = case[:6]
        before = fixture("PCBOARD.SYS")
        old = {"BULLETIN.TXT": OLD_BULLETIN, "hunchly.cnt": OLD_COUNTS, "HUNCHLY.LOG": OLD_LOG,
               "Hunchly.sco": OLD_SCORES}
        old.update(case[6] if len(case) > 6 else {})  # None: no such file yet
        env = dict(fault, HUNCHLY_FAULT_PATHS="*/%s*" % name.replace(".", "[.]")
                   + ":*/.%s.*" % name)
        files = {name: data for name, data in old.items() if data is not None}
        session = Session("PCBOARD.SYS", before, files=files, preload=FAULT_INJECT, env=env)
        try:
            session.follow(steps)
            session.expect("Error code %d Please inform sysop !!" % number)
            self.assertEqual(session.exit_code(timeout=20), 0)
            self.assertRegex(session.read("Hunchly.err"),
                             rb"^Error number : %d has happened on [-0-9]{10} at [:0-9]{8}\r\n$"
                             % number)
            # The file the fault hit is as it was: replaced whole or not at
            # all; and so are the ones the step would have changed after it.
            later = {"HUNDOR.TMP": ["hunchly.cnt"], "Hunchly.sco": ["BULLETIN.TXT"]}
            for changed in [name] + later.get(name, []):
                if old.get(changed, before) is None:
                    self.assertFalse(session.folder.exists(changed), changed)
                else:
                    self.assertEqual(session.read(changed), old.get(changed, before), changed)
            self.assertEqual(session.left_over(), [])
            if added is None:
                # The trap's own write-back fails the same way; the door says
                # so on the sysop's screen and still ends with 0.
                self.assertIn("Run-time error %d" % number, session.door.raw.decode("utf-8", "replace"))
                session.expect("Please wait . . .", timeout=5)  # the caller's last line not cut off
            else:
                assert_pcboard_written_back(self, before, session.read(), added)
        finally:
            session.close()

    def folder_without_write_permission(self):
        """Session arguments for a door folder the door may not create or
        remove names in: chmod where that binds, the shim's imitation of it
        for root, whom permissions do not stop."""
        if os.geteuid() != 0:
            return {"prepare": lambda path: os.chmod(path, 0o555)}
        return {"preload": FAULT_INJECT,
                "env": {"HUNCHLY_FAULT": "nodir", "HUNCHLY_FAULT_PATHS": "{folder}/*"}}

    def test_folder_without_write_permission(self):
        # The files that are there may still be written, as a DOS door
        # rewrote them in place: the caller's time still reaches the BBS.
        # What needs a new file (the counter's lock, the error file) fails
        # with 70, and the caller is not charged.
        cases = [("quit", QUIT, None), ("play", PLAY, 70)]

        def run(case):
            where, steps, number = case
            before = fixture("PCBOARD.SYS")
            session = Session("PCBOARD.SYS", before, files={"HUNCHLY.LOG": OLD_LOG},
                              **self.folder_without_write_permission())
            try:
                session.follow(steps)
                if number:
                    session.expect("Error code %d Please inform sysop !!" % number)
                session.expect("Returning you to")
                self.assertEqual(session.exit_code(), 0)
                assert_pcboard_written_back(self, before, session.read(), 0)
                self.assertEqual(session.left_over(), [])
                log = session.read("HUNCHLY.LOG")
                if number:
                    self.assertEqual(log, OLD_LOG)
                else:
                    self.assertRegex(log[len(OLD_LOG):], rb"^JOHN Q SMITH in to Hunchly on .*\r\n$")
            finally:
                session.close()

        in_parallel(self, run, cases, lambda case: {"where": case[0]})

    def test_read_only_file_system(self):
        # Nothing can be written: the first failure (the log at the goodbye)
        # is reported to the caller, the trap's write-back fails the same
        # way and is reported on the sysop's screen, and every file is as
        # it was.
        before = fixture("PCBOARD.SYS")
        session = Session("PCBOARD.SYS", before, files={"HUNCHLY.LOG": OLD_LOG},
                          preload=FAULT_INJECT,
                          env={"HUNCHLY_FAULT": "readonly", "HUNCHLY_FAULT_PATHS": "{folder}/*"})
        try:
            session.follow(QUIT)
            session.expect("Error code 70 Please inform sysop !!")
            self.assertEqual(session.exit_code(), 0)
            session.expect("Please wait . . .", timeout=5)
            self.assertIn("Run-time error 70", session.door.raw.decode("utf-8", "replace"))
            self.assertEqual(session.read(), before)
            self.assertEqual(session.read("HUNCHLY.LOG"), OLD_LOG)
            self.assertFalse(session.folder.exists("Hunchly.err"))
            self.assertEqual(session.left_over(), [])
        finally:
            session.close()

    def test_full_disk_and_read_only_files(self):
        in_parallel(self, self.fault_while_writing, DISK_CASES, lambda case: {"where": case[0]})


class DropFileReplaced(unittest.TestCase):
    """The BBS renames a new drop file over the old one while the door runs
    (a sysop's utility gave the caller time, or the BBS rewrote its files).

    The door reads the drop file again when it closes and changes only what
    the door itself owns: under PCBoard the flags and the credit at offset
    78, which it moves by the minutes this session added or took, so the
    BBS's new credit and every other byte of the new file survive; under
    DOOR.SYS the port, speed, data bits and line 5 as re-read, the lines
    after the 31st copied from the new file, and the caller's record (time
    left, flags and account lines) as this session knows it, since the
    caller's time is what the door was asked to account for. A sysop's
    change to the file is therefore never lost to a stale copy, and the time
    the caller spent here is never lost to the BBS's copy."""

    def replace_mid_session(self, kind, new):
        before = fixture(kind)
        session = Session(kind, before)
        try:
            session.follow(PLAY + [(PROMPT, None)])
            session.folder.write(kind + ".new", new)
            os.rename(os.path.join(session.folder.path, kind + ".new"),
                      os.path.join(session.folder.path, kind))
            session.caller.hang_up()
            self.assertEqual(session.exit_code(), 0)
            self.assertEqual(session.left_over(), [])
            return session.read()
        finally:
            session.close()

    def test_a_file_the_door_cannot_take_back_is_left_as_the_bbs_left_it(self):
        # A PCBOARD.SYS cut short, or none at all: the door has no record to
        # write its time into, says so (caller and sysop), and neither
        # patches the BBS's file nor makes one up.
        cases = [("cut short", b"-1 0 0 0 ", 62), ("removed", None, 53)]
        for where, new, number in cases:
            with self.subTest(where=where):
                session = Session("PCBOARD.SYS", fixture("PCBOARD.SYS"))
                try:
                    session.follow([(MENU, None)])
                    path = os.path.join(session.folder.path, "PCBOARD.SYS")
                    if new is None:
                        os.remove(path)
                    else:
                        session.folder.write("PCBOARD.NEW", new)
                        os.rename(os.path.join(session.folder.path, "PCBOARD.NEW"), path)
                    session.caller.type("-\r")
                    session.expect("Error code %d Please inform sysop !!" % number)
                    self.assertEqual(session.exit_code(timeout=20), 0)
                    self.assertIn("Run-time error %d" % number,
                                  session.door.raw.decode("utf-8", "replace"))
                    self.assertEqual(os.path.exists(path), new is not None)
                    if new is not None:
                        self.assertEqual(session.read(), new)
                    self.assertEqual(session.left_over(), [])
                finally:
                    session.close()

    def test_pcboard_keeps_the_new_file_and_moves_its_credit(self):
        new = bytearray(fixture("PCBOARD.SYS"))
        new[78:80] = (credit(new) + 10).to_bytes(2, "little", signed=True)
        new[128:144] = b"NEW TAIL BYTES!!"
        after = self.replace_mid_session("PCBOARD.SYS", bytes(new))
        assert_pcboard_written_back(self, bytes(new), after, -CHARGE)

    def test_door_sys_keeps_the_new_line_settings_and_its_own_time(self):
        lines = door_sys_lines(fixture("DOOR.SYS"))
        lines[1] = b"19200"  # the BBS's speed
        lines[18] = b"99"  # the BBS's idea of the time: the door's own wins
        lines[40] = b"NEW LINE 41"
        new = b"\r\n".join(lines)
        after = door_sys_lines(self.replace_mid_session("DOOR.SYS", new))
        self.assertEqual(len(after), len(lines))
        self.assertEqual(after[1], b" 19200 ")
        self.assertIn(after[18], (b" %d " % (MINUTES - CHARGE), b" %d " % (MINUTES - CHARGE - 1)))
        self.assertEqual(after[31:], lines[31:])
        self.assertEqual(after[9], b"JOHN Q SMITH")


class DropFileWhereItReallyIs(unittest.TestCase):
    """A drop file is the BBS's: the write-back must reach the file the BBS
    reads, as the BBS set it up."""

    def session(self, prepare):
        session = Session("DOOR.SYS", fixture("DOOR.SYS"), prepare=prepare)
        session.follow(QUIT)
        self.assertEqual(session.exit_code(), 0)
        self.addCleanup(session.close)
        return session

    def test_behind_a_symbolic_link(self):
        # The door's folder points at the node's drop file, which stays
        # where it is; the link stays a link.
        def prepare(path):
            os.mkdir(os.path.join(path, "node1"))
            os.rename(os.path.join(path, "DOOR.SYS"), os.path.join(path, "node1", "DOOR.SYS"))
            os.symlink("node1/DOOR.SYS", os.path.join(path, "DOOR.SYS"))

        session = self.session(prepare)
        self.assertTrue(os.path.islink(os.path.join(session.folder.path, "DOOR.SYS")))
        written = session.read("node1/DOOR.SYS")
        assert_door_sys_written_back(self, fixture("DOOR.SYS"), written, MINUTES)
        self.assertEqual(door_sys_lines(written)[1], b" 38400 ")  # in the door's own form
        self.assertEqual(sorted(os.listdir(os.path.join(session.folder.path, "node1"))),
                         ["DOOR.SYS"])
        self.assertEqual(session.left_over(), [])

    @unittest.skipUnless(os.geteuid() == 0, "only root can give a file to another user")
    def test_keeps_its_owner_and_mode(self):
        # A door run as root must not leave the BBS a drop file it can no
        # longer rewrite.
        def prepare(path):
            os.chown(os.path.join(path, "DOOR.SYS"), 65534, 65534)
            os.chmod(os.path.join(path, "DOOR.SYS"), 0o640)

        session = self.session(prepare)
        st = os.stat(os.path.join(session.folder.path, "DOOR.SYS"))
        self.assertEqual((st.st_uid, st.st_gid, st.st_mode & 0o7777), (65534, 65534, 0o640))
        assert_door_sys_written_back(self, fixture("DOOR.SYS"), session.read(), MINUTES)


if __name__ == "__main__":
    unittest.main()
