"""Helpers for the fault tests: a remote caller's session in a folder of its
own, drop files of the made-up caller JOHN Q SMITH, and the checks that a
drop file came back whole."""
import os
import re
import struct
import time
from concurrent.futures import ThreadPoolExecutor

from harness import CONFIG_LINES, FIXTURES, CallerLine, Door, Folder

FAULT_INJECT = os.environ.get(
    "HUNCHLY_FAULT_INJECT",
    os.path.join(os.path.dirname(__file__), "../../build/tests/libhunchly_fault_inject.so"))

ANSI = re.compile(rb"\x1b\[[0-9;?]*[A-Za-z]")

# What the made-up caller's drop files of the Synchronet fixture hold.
MINUTES = 45
CHARGE = 5
PCB12_FIXTURE = os.path.join(os.path.dirname(__file__), "../data/drop/pcb12/PCBOARD.SYS")


def fixture(kind):
    path = PCB12_FIXTURE if kind == "PCB12" else os.path.join(FIXTURES, "synchronet/remote-john",
                                                                 kind)
    with open(path, "rb") as f:
        return f.read()


def door_sys_with_minutes(minutes):
    return text_lines_with("DOOR.SYS", {18: 60, 19: 1}, minutes)


def pcboard_with_minutes(minutes):
    data = bytearray(fixture("PCBOARD.SYS"))
    data[109:111] = minutes.to_bytes(2, "little")
    return bytes(data)


def text_lines_with(kind, numbers, minutes):
    """A text drop file of the fixture with its time lines set: numbers maps
    a line number to the unit (60 for seconds)."""
    lines = fixture(kind).split(b"\r\n")
    for number, unit in numbers.items():
        lines[number - 1] = b"%d" % (minutes * unit)
    return b"\r\n".join(lines)


def credit(pcboard):
    return int.from_bytes(pcboard[78:80], "little", signed=True)


def door_sys_lines(data):
    return data.split(b"\r\n")


class InOrder:
    """Reading a caller's session in order: `caller`, `door` and `seen` (how
    far expect() has read) are the user's own."""

    label = "caller"
    patience = 20  # seconds expect() waits

    def plain(self):
        """What the caller received, colour sequences taken out."""
        return ANSI.sub(b"", bytes(self.caller.received)).decode("cp437")

    def expect(self, needle, timeout=None):
        """Waits for `needle` to arrive on the caller's line after what an
        earlier expect() took."""
        end = time.monotonic() + (timeout or self.patience)
        while True:
            at = self.plain().find(needle, self.seen)
            if at >= 0:
                self.seen = at + len(needle)
                return
            if time.monotonic() > end:
                raise AssertionError("%s did not receive %r after: %r"
                                     % (self.label, needle, self.plain()[max(0, self.seen - 200):]))
            self.caller.pump(0.1)
            self.door.pump(0)

    def shown_secret(self, timeout=15):
        """The number to guess, looked for in every screen the sysop's side
        has shown (it may since have gone)."""
        self.door.wait_for("My number is :", timeout=timeout)
        seen = "\n".join(self.door.history + [self.door.text()])
        return int(re.search(r"My number is : (\d+)", seen).group(1))


class Session(InOrder):
    """A remote caller: the door on a pty named with PORT=, with its drop file,
    configuration and game files in a temporary folder."""

    def __init__(self, drop_name, drop, config=None, files=None, env=None, preload=None,
                 args=(), prepare=None, binary=None, clock="fast"):
        lines = list(CONFIG_LINES)
        lines[0] = drop_name
        lines[9] = "Y"  # the secret number on the sysop's screen
        for index, value in (config or {}).items():
            lines[index] = value
        self.drop_name = drop_name
        self.caller = CallerLine()
        self.folder = Folder(lines)
        self.folder.write(drop_name, drop)
        for name, data in (files or {}).items():
            self.folder.write(name, data)
        if prepare:
            prepare(self.folder.path)
        self.seen = 0  # how far the caller's stream has been read by expect()
        # "{folder}" in a setting stands for the folder's path.
        env = {k: v.replace("{folder}", self.folder.path) for k, v in (env or {}).items()}
        self.door = Door(["hunchly.cfg", "PORT=" + self.caller.slave_path] + list(args),
                         self.folder.path, env=env, preload=preload, binary=binary,
                         clock=clock)
        self._secret = None

    def secret(self):
        if self._secret is None:
            self._secret = self.shown_secret()
        return self._secret

    def secret_if_shown(self):
        """The secret number if the round began, else None, without waiting."""
        if self._secret is None:
            seen = "\n".join(self.door.history + [self.door.text()])
            found = re.search(r"My number is : (\d+)", seen)
            if found:
                self._secret = int(found.group(1))
        return self._secret

    def follow(self, steps):
        """Plays a script of (text the caller waits for, keys it then types);
        {secret} and {wrong} in the keys are the secret number and one that is
        not."""
        for needle, keys in steps:
            self.expect(needle)
            if keys:
                secret = self.secret() if "{" in keys else 0
                self.caller.type(keys.format(secret=secret, wrong=1 if secret != 1 else 2))

    def exit_code(self, timeout=10):
        return self.door.wait_exit(timeout)

    def read(self, name=None):
        return self.folder.read(name or self.drop_name)

    def left_over(self):
        """Names in the folder that a finished door must not leave behind:
        temporary files of a replacement."""
        return sorted(n for n in os.listdir(self.folder.path) if n.startswith("."))

    def close(self):
        self.door.close()
        self.caller.close()
        os.chmod(self.folder.path, 0o755)
        self.folder.remove()


def in_parallel(test, function, cases, label):
    """Runs function(case) for every case at once (each door waits seconds
    in its pauses) and reports each as a sub-test of `test`, named by
    label(case)."""
    with ThreadPoolExecutor(max_workers=len(cases)) as pool:
        futures = [pool.submit(function, case) for case in cases]
    for case, future in zip(cases, futures):
        with test.subTest(**label(case)):
            future.result()


def assert_pcboard_written_back(test, before, after, added):
    """PCBOARD.SYS of PCBoard 14: the credit at offset 78 moved by `added`,
    the flags kept their values (in the door's own form, so a file left as
    it was does not pass), every other byte as the BBS wrote it."""
    test.assertEqual(len(after), len(before))
    test.assertRegex(after[:8], rb"^(-1|0 ){4}$")
    test.assertEqual(credit(after), credit(before) + added)
    for offset in (0, 2, 4, 6):
        test.assertEqual(int(after[offset:offset + 2]), int(before[offset:offset + 2]))
    test.assertEqual(after[8:78], before[8:78])
    test.assertEqual(after[80:], before[80:])


def assert_door_sys_written_back(test, before, after, minutes):
    """DOOR.SYS: the time in lines 18 and 19 is `minutes` (or one less, when
    a minute turned meanwhile), every other line holds what it held, and the
    lines after the 31st are copied byte for byte."""
    old, new = door_sys_lines(before), door_sys_lines(after)
    test.assertEqual(len(new), len(old))
    left = int(new[18])
    test.assertIn(left, (minutes, minutes - 1))
    test.assertEqual(new[17], b" %d " % (left * 60))
    for number, (a, b) in enumerate(zip(old, new), start=1):
        if number not in (18, 19):
            test.assertEqual(b.strip(), a.strip(), "line %d" % number)
    test.assertEqual(new[31:], old[31:])


def assert_text_written_back(test, before, after, times, minutes, fixed=None):
    """A text drop file: the lines of `times` (line number: unit) hold the
    minutes left (or a minute less, when one turned meanwhile) in the
    writer's number form, the lines of `fixed` what they say, every other
    line what it held (blanks aside: the writer pads fields to their
    width). `fixed` gives each of its lines the values it may hold."""
    old, new = before.split(b"\r\n"), after.split(b"\r\n")
    test.assertEqual(len(new), len(old))
    first = min(times)
    left = int(new[first - 1]) // times[first]
    test.assertIn(left, (minutes, minutes - 1))
    for number, unit in times.items():
        test.assertEqual(new[number - 1], b" %d " % (left * unit), "line %d" % number)
    for number, values in (fixed or {}).items():
        test.assertIn(new[number - 1], values, "line %d" % number)
    for number, (a, b) in enumerate(zip(old, new), start=1):
        if number not in times and number not in (fixed or {}):
            test.assertEqual(b.strip(), a.strip(), "line %d" % number)


class DropKind:
    """One kind of drop file as the tests use it: its fixture with a given
    time left, how the door is started for it, and what its write-back must
    hold after a session that added `added` minutes, the caller having hung
    up before it (True), not (False) or either (None)."""

    def __init__(self, name, file, args, make, check, caller=b"JOHN Q SMITH"):
        self.name, self.file, self.args = name, file, args
        self.make, self.check, self.caller = make, check, caller


def check_pcb12(test, before, after, minutes, added):
    test.assertEqual(len(after), len(before))
    test.assertRegex(after[:8], rb"^(-1|0 ){4}$")
    seconds = struct.unpack("<f", after[76:80])[0]
    test.assertIn(seconds, ((minutes + added) * 60.0, (minutes + added - 1) * 60.0))
    test.assertEqual(after[8:76], before[8:76])
    test.assertEqual(after[80:], before[80:])


def pcb12_with_minutes(minutes):
    data = bytearray(fixture("PCB12"))
    data[76:80] = struct.pack("<f", minutes * 60.0)
    return bytes(data)


def check_callinfo(test, before, after, minutes, added, hung_up=True):
    # Line 28 says whether the caller was still on the line when the file
    # was written.
    line28 = {True: (b"LOCAL",), False: (b"REMOTE",), None: (b"LOCAL", b"REMOTE")}[hung_up]
    assert_text_written_back(test, before, after, {5: 1}, minutes + added, {28: line28})


DROP_KINDS = [
    DropKind("PCBoard 14", "PCBOARD.SYS", [], pcboard_with_minutes,
             lambda t, b, a, m, added, hung_up=True: assert_pcboard_written_back(t, b, a, added)),
    DropKind("PCBoard 12", "PCBOARD.SYS", ["PCB121"], pcb12_with_minutes,
             lambda t, b, a, m, added, hung_up=True: check_pcb12(t, b, a, m, added),
             caller=b"JANE DOE"),
    DropKind("DOOR.SYS", "DOOR.SYS", [], door_sys_with_minutes,
             lambda t, b, a, m, added, hung_up=True:
             assert_door_sys_written_back(t, b, a, m + added)),
    # Synchronet's speed code 6 is not one of Wildcat!'s.
    DropKind("CALLINFO.BBS", "CALLINFO.BBS", ["LOCKED:38400"],
             lambda m: text_lines_with("CALLINFO.BBS", {5: 1}, m), check_callinfo),
    DropKind("DORINFO2.DEF", "DORINFO2.DEF", [],
             lambda m: text_lines_with("DORINFO2.DEF", {12: 1}, m),
             lambda t, b, a, m, added, hung_up=True:
             assert_text_written_back(t, b, a, {12: 1}, m + added)),
]
