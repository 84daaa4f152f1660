#!/usr/bin/env python3
"""Winning sessions at once in one door folder reached by two paths (two
hosts' mounts of one network volume, or one local folder given twice), then
the same again; checks the shared files as the records tests do and prints
the figures.

    two_hosts.py --door BIN --shim LIB [--label TEXT] [--sessions 32] FOLDER_A FOLDER_B

Half of the sessions run in FOLDER_A, half in FOLDER_B; both must be the
same folder. Each session is a node of its own: its configuration
NODEnn.CFG in the shared folder names its drop file in a folder of the
node's own outside it, as a BBS's node folders are. Several nodes carry the
same caller. Ends with 1 and says what was wrong when anything was."""
import argparse
import collections
import os
import re
import shutil
import statistics
import sys
import tempfile
import threading
import time
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))

from faults import InOrder, door_sys_with_minutes  # noqa: E402
from harness import CONFIG_LINES, CallerLine, Door, crlf  # noqa: E402

MENU = "Use + and - keys to scroll"
PROMPT = "What is my random number (1-10): "
MINUTES = 45
SHARED_NAMES = ["JOHN Q SMITH", "ANN RIVERS", "BOB"]


def caller_name(node):
    # Two of every three nodes carry one of three callers; the rest a caller
    # of their own.
    return SHARED_NAMES[node % 3] if node % 3 < 2 else "CALLER OF NODE %d" % node


class Node(InOrder):
    """One node's session: its caller's line, the door, what came back."""

    patience = 60

    def __init__(self, node, folder, drop_folder, door, shim, lock_log):
        self.node, self.name = node, caller_name(node)
        self.drop = os.path.join(drop_folder, "node%02d" % node, "DOOR.SYS")
        os.makedirs(os.path.dirname(self.drop), exist_ok=True)
        lines = door_sys_with_minutes(MINUTES).split(b"\r\n")
        lines[9] = self.name.encode()
        self.before = b"\r\n".join(lines)
        with open(self.drop, "wb") as f:
            f.write(self.before)
        self.caller = CallerLine()
        self.door = Door(["NODE%02d.CFG" % node, "PORT=" + self.caller.slave_path], folder,
                         env={"HUNCHLY_LOCK_LOG": lock_log}, preload=shim, binary=door,
                         # The file system's caches keep real time: so must
                         # the door's retries and lock waits.
                         clock="real")
        self.seen = 0
        self.label = "node %d" % node

    def door_report(self):
        """The door's own report of a run-time error, with what it was doing,
        which it prints on the sysop's screen as it ends; None without one."""
        while self.door.pump(0.2):
            pass
        found = re.search(rb"Run-time error [^\r\n\x1b]*", bytes(self.door.raw))
        return found.group(0).decode("utf-8", "replace") if found else None

    def play(self):
        """Plays one winning round; returns the prize."""
        try:
            return self.play_round()
        except AssertionError as error:
            report = self.door_report()
            if report is None:
                raise
            raise AssertionError("%s; the door reported: %s" % (error, report)) from None
        finally:
            self.door.close()
            self.caller.close()

    def play_round(self):
        """The round itself: the menu, the guess, the win, the exit."""
        self.expect(MENU)
        self.caller.type("\r")
        self.expect(PROMPT)
        secret = self.shown_secret(timeout=60)
        self.caller.type("%d\r" % secret)
        self.expect("Enjoy your extra time")
        code = self.door.wait_exit(60)
        problems = []
        if code != 0:
            problems.append("ended with %d" % code)
        if "Error code" in self.plain():
            problems.append("told the caller: " +
                            re.search(r"Error code \d+", self.plain()).group(0))
        with open(self.drop, "rb") as f:
            after = f.read().split(b"\r\n")
        if int(after[18]) not in (MINUTES + secret, MINUTES + secret - 1):
            problems.append("drop file has %r minutes, not %d" % (after[18], MINUTES + secret))
        if problems:
            raise AssertionError("node %d (%s): %s" % (self.node, self.name, "; ".join(problems)))
        return secret


def set_up(folder, nodes, drop_folder):
    for node in range(1, nodes + 1):
        lines = list(CONFIG_LINES)
        lines[0] = os.path.join(drop_folder, "node%02d" % node, "DOOR.SYS")
        lines[9] = "Y"  # the secret number on the sysop's screen
        lines[12] = "1000"  # rounds a caller may play a day
        with open(os.path.join(folder, "NODE%02d.CFG" % node), "wb") as f:
            f.write(crlf(lines))
    with open(os.path.join(folder, "hunchly"), "wb") as f:
        f.write(crlf(["Hunchly help: guess my number."]))


def run_batch(args, drop_folder, lock_log):
    """All sessions at once; (node, caller, prize or the error) for each."""
    folders = [args.folder_a, args.folder_b]
    results = []
    lock = threading.Lock()

    def one(node):
        session = Node(node, folders[node % 2], drop_folder, args.door, args.shim, lock_log)
        try:
            outcome = session.play()
        except AssertionError as error:
            outcome = error
        with lock:
            results.append((node, session.name, outcome))

    with ThreadPoolExecutor(max_workers=args.sessions) as pool:
        list(pool.map(one, range(1, args.sessions + 1)))
    return results


def check_files(folder, wins):
    """The records tests' checks on the shared files after `wins` (caller
    name to prizes, in no particular order); a list of what is wrong."""
    wrong = []
    names = set(wins)
    listing = os.listdir(folder)
    litter = [n for n in listing if n.startswith(".")]
    if litter:
        wrong.append("temporary files left: %s" % litter)
    if "Hunchly.err" in listing:
        with open(os.path.join(folder, "Hunchly.err"), "rb") as f:
            wrong.append("Hunchly.err: %r" % f.read())

    def read(name):
        with open(os.path.join(folder, name), "rb") as f:
            return f.read()

    # Counter file: one whole line per caller, the count every round.
    counts = {}
    text = read("hunchly.cnt")
    if not text.endswith(b"\r\n"):
        wrong.append("counter file does not end with a whole line")
    for line in text.split(b"\r\n")[:-1]:
        match = re.fullmatch(rb"(.{25}) {4}(\d+)", line)
        if not match:
            wrong.append("counter line not whole: %r" % line)
            continue
        name = match.group(1).decode().rstrip()
        if name in counts:
            wrong.append("two counter lines for %s" % name)
        counts[name] = int(match.group(2))
    expected = {name: len(prizes) for name, prizes in wins.items()}
    if counts != expected:
        wrong.append("counts %s, rounds played %s" % (counts, expected))

    # Score table: 43-byte records, one per winner, with one of its prizes.
    table = read("Hunchly.sco")
    if len(table) % 43:
        wrong.append("score table of %d bytes" % len(table))
    records = [table[i:i + 43] for i in range(0, len(table) - len(table) % 43, 43)]
    recorded = [r[:25].decode().rstrip() for r in records]
    if sorted(recorded) != sorted(names):
        wrong.append("score table holds %s, winners were %s" % (sorted(recorded), sorted(names)))

    # Bulletin: the heading and one whole entry per winner.
    lines = read("BULLETIN.TXT").split(b"\r\n")
    entries = [l for l in lines[7:] if l]
    listed = sorted(l[21:46].decode().rstrip() for l in entries)
    if lines[-1] != b"" or len(lines) != 8 + len(names) or listed != sorted(names):
        wrong.append("bulletin lists %s" % listed)
    for line in entries:
        if not re.fullmatch(rb" {21}.{25} {5} \d+", line):
            wrong.append("bulletin line not whole: %r" % line)

    # Log: one whole line per session, every win once.
    logged = collections.Counter()
    text = read("HUNCHLY.LOG")
    for line in text.split(b"\r\n")[:-1]:
        match = re.fullmatch(rb"(.+) won  (\d+) min on [-0-9]{10} at [:0-9]{8}", line)
        if not match:
            wrong.append("log line not whole: %r" % line)
            continue
        logged[(match.group(1).decode(), int(match.group(2)))] += 1
    played = collections.Counter((name, p) for name, prizes in wins.items() for p in prizes)
    if logged != played:
        wrong.append("log has %s, wins were %s" % (dict(logged), dict(played)))
    return wrong, sum(logged.values()), sum(counts.values())


def lock_figures(lock_log):
    waits, helds = [], []
    if os.path.exists(lock_log):
        with open(lock_log) as f:
            for line in f:
                _, wait, held, _ = line.split(" ", 3)
                waits.append(int(wait) / 1000)
                helds.append(int(held) / 1000)
    if not waits:
        return "no locks taken"
    waits.sort()
    return ("%d locked updates, lock wait per update: mean %.1f ms, median %.1f ms, "
            "95th percentile %.1f ms, max %.1f ms; held: mean %.1f ms"
            % (len(waits), statistics.mean(waits), statistics.median(waits),
               waits[int(0.95 * (len(waits) - 1))], waits[-1], statistics.mean(helds)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--door", required=True)
    parser.add_argument("--shim", required=True)
    parser.add_argument("--label", default="shared folder")
    parser.add_argument("--sessions", type=int, default=32)
    parser.add_argument("--batches", type=int, default=2)
    parser.add_argument("folder_a")
    parser.add_argument("folder_b")
    args = parser.parse_args()
    args.door, args.shim = os.path.abspath(args.door), os.path.abspath(args.shim)

    drop_folder = tempfile.mkdtemp(prefix="hunchly-nodes-")
    lock_log = os.path.join(drop_folder, "locks.log")
    set_up(args.folder_a, args.sessions, drop_folder)
    wins = collections.defaultdict(list)
    failed = []
    started = time.monotonic()
    try:
        for batch in range(args.batches):
            at = time.monotonic()
            results = run_batch(args, drop_folder, lock_log)
            for node, name, outcome in results:
                if isinstance(outcome, Exception):
                    failed.append(str(outcome))
                else:
                    wins[name].append(outcome)
            print("%s: batch %d, %d sessions at once (%d through each path): %.1f s"
                  % (args.label, batch + 1, len(results), len(results) // 2,
                     time.monotonic() - at), flush=True)
        wrong, logged, counted = check_files(args.folder_b, wins)
        figures = lock_figures(lock_log)
    finally:
        shutil.rmtree(drop_folder, ignore_errors=True)
    sessions = args.sessions * args.batches
    won = sum(len(p) for p in wins.values())
    print("%s: sessions %d, won %d, wins counted %d (log) and %d (counter file), "
          "%d winners in the table; %s; %.1f s"
          % (args.label, sessions, won, logged, counted, len(wins), figures,
             time.monotonic() - started))
    for problem in failed + wrong:
        print("%s: FAILED: %s" % (args.label, problem))
    return 1 if failed or wrong or won != sessions else 0


if __name__ == "__main__":
    sys.exit(main())
