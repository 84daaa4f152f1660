"""What the BBS's signals and the sysop's terminal going away do to a caller
on a line of its own, through the real binary: the caller's time and prize
always reach the drop file, and only the caller's own line ends the game."""
import glob
import os
import shutil
import signal
import tempfile
import time
import unittest

from harness import BIN
from faults import (CHARGE, FAULT_INJECT, MINUTES, Session, assert_pcboard_written_back,
                    pcboard_with_minutes)

MENU = "Use + and - keys to scroll"
PROMPT = "What is my random number (1-10): "
PLAY = [(MENU, "\r")]
WON = "you did it !!! Enjoy your extra time...."
SHIM_LOG = "{folder}/shim.log"

SIGNAL_AT_CARRIER_LOSS = os.environ.get(
    "HUNCHLY_SIGNAL_AT_CARRIER_LOSS",
    os.path.join(os.path.dirname(__file__), "../../build/tests/hunchly-signal-at-carrier-loss"))
LIBFAKETIME = (glob.glob("/usr/lib/*/faketime/libfaketime.so.1") or [None])[0]


def replacements(session):
    """How many times the drop file was replaced, as the shim saw it."""
    log = session.read("shim.log").decode() if session.folder.exists("shim.log") else ""
    target = os.path.join(session.folder.path, session.drop_name)
    return [line.split(" ", 1)[1] for line in log.splitlines()
            if line.startswith("renamed ")].count(target)


class BbsSignals(unittest.TestCase):
    def start(self, **options):
        self.before = pcboard_with_minutes(MINUTES)
        session = Session("PCBOARD.SYS", self.before, **options)
        self.addCleanup(session.close)
        return session

    def test_terminate_while_the_carrier_loss_makes_the_session_local(self):
        # The test program raises SIGTERM halfway through the carrier-loss
        # sequence, when the session is local already but not yet marked as
        # having lost its carrier: the drop file is owed all the same.
        session = self.start(binary=SIGNAL_AT_CARRIER_LOSS, preload=FAULT_INJECT,
                             env={"HUNCHLY_FAULT_LOG": SHIM_LOG})
        session.follow(PLAY + [(PROMPT, None)])
        session.caller.hang_up()
        self.assertEqual(session.exit_code(), 0)
        self.assertEqual(replacements(session), 1)
        assert_pcboard_written_back(self, self.before, session.read(), -CHARGE)
        session.door.wait_for("Carrier Dropped...")

    @unittest.skipUnless(LIBFAKETIME, "needs Debian's faketime package")
    def test_two_terminates_right_after_a_win(self):
        # The door's clock stops before the caller wins, so a pause of the
        # goodbye would never end: the door can only finish if the second
        # signal cut the goodbye short, and the prize must be in the file.
        session = self.start(
            preload=LIBFAKETIME + ":" + FAULT_INJECT,
            files={"clock": b"+0\n"},
            env={"HUNCHLY_FAULT_LOG": SHIM_LOG, "FAKETIME_TIMESTAMP_FILE": "{folder}/clock",
                 "FAKETIME_NO_CACHE": "1"})
        session.follow(PLAY + [(PROMPT, None)])
        secret = session.secret()
        session.folder.write("clock", time.strftime("%Y-%m-%d %H:%M:%S\n").encode())
        session.caller.type("%d\r" % secret)
        session.expect(WON)
        os.kill(session.door.pid, signal.SIGTERM)
        # The first one is the hang-up: the goodbye begins, and stops in its
        # first pause.
        session.door.wait_for("Carrier Dropped...")
        session.door.wait_for("Closing Door")
        os.kill(session.door.pid, signal.SIGTERM)
        self.assertEqual(session.exit_code(timeout=20), 0)
        self.assertEqual(replacements(session), 1)
        # The prize is the guessed number in minutes and the charge back.
        assert_pcboard_written_back(self, self.before, session.read(), secret)
        self.assertTrue(session.door.shows("Returning you to"))
        self.assertEqual(session.left_over(), [])


SETSID = shutil.which("setsid")


class SysopTerminalLost(unittest.TestCase):
    def play_on_after_the_sysops_terminal_closes(self, binary=None):
        runtime = tempfile.mkdtemp(prefix="hunchly-runtime-")
        self.addCleanup(shutil.rmtree, runtime, True)
        before = pcboard_with_minutes(MINUTES)
        session = Session("PCBOARD.SYS", before, env={"XDG_RUNTIME_DIR": runtime},
                          binary=binary)
        self.addCleanup(session.close)
        session.follow(PLAY + [(PROMPT, None)])
        secret = session.secret()  # read while the sysop's screen is there
        # The sysop's window closes: the door's terminal hangs up.
        os.close(session.door.fd)
        never_ready, keep_open = os.pipe()
        session.door.fd = never_ready
        self.addCleanup(os.close, keep_open)
        return session, before, secret, runtime

    def test_caller_on_a_port_plays_on_after_the_sysops_terminal_closes(self):
        session, before, secret, runtime = self.play_on_after_the_sysops_terminal_closes()
        # The side console is offered for the sysop to take the seat again.
        end = time.monotonic() + 15
        while not glob.glob(os.path.join(runtime, "hunchly", "node*.sock")):
            self.assertLess(time.monotonic(), end, "no side console offered")
            session.caller.pump(0.1)
        self.finish_a_win(session, before, secret)

    @unittest.skipUnless(SETSID, "needs util-linux's setsid")
    def test_a_dead_terminal_that_sends_no_hang_up_ends_nothing(self):
        # The door in a session of its own, so the terminal is not its
        # controlling one: no SIGHUP comes, and every write to the terminal
        # fails (EIO) and every read finds its end.
        folder = tempfile.mkdtemp(prefix="hunchly-setsid-")
        self.addCleanup(shutil.rmtree, folder, True)
        wrapper = os.path.join(folder, "hunchly")
        with open(wrapper, "w") as f:
            # The wrapper, left as the terminal's session leader, outlives the
            # terminal to report the door's exit.
            f.write("#!/bin/sh\ntrap '' HUP\nexec %s --wait %s \"$@\"\n"
                    % (SETSID, os.path.abspath(BIN)))
        os.chmod(wrapper, 0o755)
        session, before, secret, _ = self.play_on_after_the_sysops_terminal_closes(binary=wrapper)
        self.finish_a_win(session, before, secret)

    def finish_a_win(self, session, before, secret):
        session.caller.type("%d\r" % secret)
        session.expect(WON)
        session.expect("Closing Door . . . ")
        session.expect("Returning you to")
        self.assertEqual(session.exit_code(), 0)
        self.assertNotIn("Carrier Dropped", session.plain())
        assert_pcboard_written_back(self, before, session.read(), secret)
        self.assertTrue(session.folder.exists("HUNCHLY.LOG"))


if __name__ == "__main__":
    unittest.main()
