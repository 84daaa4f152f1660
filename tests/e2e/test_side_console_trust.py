"""The side console's client trusts only a door of its own user: another
local user (nobody, played with setpriv) who gets to a node's socket folder
first, or who listens on a socket there, gets a clear refusal from
hunchly-sysop and not one key."""
import os
import select
import shutil
import subprocess
import sys
import tempfile
import unittest

from test_side_console import SysopClient

NODE = 97  # a node no other test runs, so the /tmp fallback finds no door
NOBODY = 65534

# A fake door: it listens where the sysop's client looks, greets as a door
# does, shows a screen and writes down every byte it is sent.
FAKE_DOOR = r"""
import os, select, socket, struct, sys
mode, folder, record = sys.argv[1], sys.argv[2], sys.argv[3]
if mode == "folder":
    os.mkdir(folder, 0o777)
    os.chmod(folder, 0o777)
elif mode == "link":
    theirs = folder + "-theirs"
    os.mkdir(theirs, 0o700)
    os.symlink(theirs, folder)
path = os.path.join(folder, "node%s.sock" % sys.argv[4])
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.bind(path)
if mode == "drop":
    # Bound in root's own folder, listening as nobody: only the peer's
    # credentials tell this program from the door.
    os.setgroups([])
    os.setresgid(65534, 65534, 65534)
    os.setresuid(65534, 65534, 65534)
s.listen(1)
print("ready", flush=True)
# Until the client hangs up, or the test closes this program's input.
got = b""
connected = False
ready, _, _ = select.select([s, sys.stdin], [], [], 60)
if s in ready:
    c, _ = s.accept()
    connected = True
    row = b"FAKE DOOR - type your password".ljust(80)
    cells = b"".join(bytes([ch, 0x07]) for ch in row)
    frames = b"H" + struct.pack("<H", 1) + b"\x01"
    frames += b"R" + struct.pack("<H", 1 + len(cells)) + b"\x00" + cells
    try:
        c.sendall(frames)
        while True:
            ready, _, _ = select.select([c, sys.stdin], [], [], 60)
            if c not in ready:
                break
            data = c.recv(4096)
            if not data:
                break
            got += data
    except OSError:
        pass
with open(record, "w") as f:
    f.write("%s %d" % ("connected" if connected else "none", len(got)))
"""


@unittest.skipUnless(os.geteuid() == 0 and shutil.which("setpriv"),
                     "needs root and setpriv to play another user")
class UntrustedSideConsole(unittest.TestCase):
    def setUp(self):
        self.fresh()

    def fresh(self):
        self.runtime = tempfile.mkdtemp(prefix="hunchly-trust-")
        os.chmod(self.runtime, 0o1777)  # nobody may make its folder here
        self.folder = os.path.join(self.runtime, "hunchly")
        self.record = os.path.join(self.runtime, "record")
        self.fake = None
        self.client = None

    def tearDown(self):
        if self.client:
            self.client.close()
        if self.fake:
            if self.fake.poll() is None:
                self.fake.kill()
                self.fake.wait()
            for pipe in (self.fake.stdin, self.fake.stdout):
                if not pipe.closed:
                    pipe.close()
        shutil.rmtree(self.runtime, ignore_errors=True)

    def start_fake(self, mode):
        command = [sys.executable, "-c", FAKE_DOOR, mode, self.folder, self.record, str(NODE)]
        if mode != "drop":
            command = ["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY,
                       "--clear-groups"] + command
        else:
            os.mkdir(self.folder, 0o700)
        self.fake = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        ready, _, _ = select.select([self.fake.stdout], [], [], 15)
        self.assertTrue(ready, "the fake door did not start")
        self.assertEqual(self.fake.stdout.readline().strip(), b"ready")

    def attach(self):
        """hunchly-sysop for the node, with keys already typed; its status
        and what its terminal got."""
        self.client = SysopClient([str(NODE)], {"XDG_RUNTIME_DIR": self.runtime})
        self.client.type("PASSWORD\r")
        status = self.client.wait_exit(timeout=20)
        return status, self.client.raw.decode("utf-8", "replace")

    def fake_saw(self):
        self.fake.stdin.close()
        self.fake.wait(timeout=40)
        with open(self.record) as f:
            return f.read()

    def test_refuses_what_another_user_made(self):
        sock = "node%d.sock" % NODE
        cases = [
            ("folder", "a folder of nobody's, open to all",
             ["refused", "hunchly", "belongs to nobody (uid 65534)", "not to you, root (uid 0)"],
             "none 0"),
            ("link", "a link to a folder of nobody's",
             ["refused", "hunchly", "is a symbolic link"], "none 0"),
            ("drop", "root's own folder, a program of nobody's listening",
             ["refused", os.path.join("hunchly", sock),
              "answered by a program of nobody (uid 65534)"], "connected 0"),
        ]
        for mode, what, said, seen in cases:
            with self.subTest(what):
                self.tearDown()
                self.fresh()
                try:
                    self.start_fake(mode)
                    status, shown = self.attach()
                    self.assertEqual(status, 1, shown)
                    said = [t.replace("hunchly", self.folder, 1) if t.startswith("hunchly") else t
                            for t in said]
                    for text in said:
                        self.assertIn(text, shown.replace("\r\n", "\n").replace("\n  ", " "))
                    # Nothing was drawn (ncurses never took the terminal) and the
                    # fake door got no byte of the keys typed.
                    self.assertNotIn("FAKE DOOR", shown)
                    self.assertNotIn("\x1b[?1049h", shown)
                    self.assertEqual(self.fake_saw(), seen)
                finally:
                    self.tearDown()

    def test_a_door_of_ones_own_is_still_watched(self):
        # The same fake, run as root in root's private folder, is trusted:
        # the checks refuse the stranger, not the door.
        os.mkdir(self.folder, 0o700)
        self.fake = subprocess.Popen(
            [sys.executable, "-c", FAKE_DOOR, "root", self.folder, self.record, str(NODE)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.assertEqual(self.fake.stdout.readline().strip(), b"ready")
        self.client = SysopClient([str(NODE)], {"XDG_RUNTIME_DIR": self.runtime})
        self.client.wait_for("FAKE DOOR - type your password")
        self.client.type("k\x1d")  # a key, then detach
        self.assertEqual(self.client.wait_exit(timeout=30), 0)
        self.assertEqual(self.fake_saw(), "connected 1")

if __name__ == "__main__":
    unittest.main()
