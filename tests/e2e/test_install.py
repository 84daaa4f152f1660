"""The set-up a sysop follows: `cmake --install` of the built tree into a
fresh prefix, a door folder holding only the door's data copied from
PREFIX/share/hunchly, and the BBS's command line changing into that folder
before it starts the installed door; the help a sysop asks for first."""
import os
import shutil
import subprocess
import tempfile
import unittest

from harness import BIN, FIXTURES, Door, crlf

BUILD = os.path.dirname(os.path.abspath(BIN))
OPTION_WORDS = ["LOCAL", "PCB121", "PCB122", "DOORSYS", "WILDCAT", "RBBS", "DOOR32", "IRQ=",
                "ADDR=&H", "PS2", "LOCKED:", "NETWORK", "PORT=", "STDIO", "SOCKET=", "CONNECT=",
                "UTF8", "TIMEBACK=", "DROPFILE", "MODUSER", "DOORSYS42", "LASTUS=", "NONE"]


class Installed(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.top = tempfile.mkdtemp(prefix="hunchly-install-")
        cls.prefix = os.path.join(cls.top, "prefix")
        done = subprocess.run(["cmake", "--install", BUILD, "--prefix", cls.prefix],
                              capture_output=True, text=True)
        assert done.returncode == 0, done.stdout + done.stderr

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.top, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.prefix, *parts)

    def test_files_land_where_a_sysop_looks(self):
        for program in ("hunchly", "hunchly-sysop"):
            self.assertTrue(os.access(self.path("bin", program), os.X_OK), program)
        self.assertEqual(sorted(os.listdir(self.path("share", "hunchly"))),
                         ["hunchly", "hunchly.cfg", "hunchlyg"])
        with open(self.path("share", "man", "man6", "hunchly.6")) as f:
            door_page = f.read()
        with open(self.path("share", "man", "man1", "hunchly-sysop.1")) as f:
            sysop_page = f.read()
        self.assertTrue(door_page.startswith(".TH HUNCHLY 6"))
        self.assertTrue(sysop_page.startswith(".TH HUNCHLY-SYSOP 1"))
        page = door_page.replace("\\", "")
        for word in OPTION_WORDS:
            self.assertIn(word, page)
        self.assertIn("where the caller's time goes back to the bbs", page.lower())

    def test_help_and_version(self):
        here = tempfile.mkdtemp(dir=self.top)
        for program, words in (("hunchly", OPTION_WORDS), ("hunchly-sysop", ["NODE", "SOCKET"])):
            for ask in ("--help", "--version"):
                with self.subTest(program=program, ask=ask):
                    done = subprocess.run([self.path("bin", program), ask], capture_output=True,
                                          text=True, timeout=10, cwd=here)
                    self.assertEqual(done.returncode, 0, done.stderr)
                    self.assertEqual(done.stderr, "")
                    self.assertIn(program + " 3.01", done.stdout)
                    if ask == "--help":
                        self.assertIn("usage: " + program, done.stdout)
                        for word in words + ["--help", "--version"]:
                            self.assertIn(word, done.stdout)
                        if program == "hunchly":
                            self.assertIn("where the caller's time goes back to the BBS",
                                          done.stdout)
                    else:
                        self.assertEqual(done.stdout, program + " 3.01\n")
        # Nothing was taken for a configuration file and nothing was made.
        self.assertEqual(os.listdir(here), [])

    def test_door_runs_from_its_data_folder_and_shows_its_help(self):
        data = os.path.join(self.top, "xtrn", "hunchly")
        node = os.path.join(self.top, "node1")
        os.makedirs(data)
        os.makedirs(node)
        for name in os.listdir(self.path("share", "hunchly")):
            shutil.copy(self.path("share", "hunchly", name), data)
        with open(os.path.join(data, "hunchly.cfg"), "rb") as f:
            config = f.read().decode("cp437").split("\r\n")
        config[0] = os.path.join(node, "DOOR.SYS")
        with open(os.path.join(data, "node1.cfg"), "wb") as f:
            f.write(crlf(config[:-1] if config[-1] == "" else config))
        shutil.copy(os.path.join(FIXTURES, "synchronet/remote-john/DOOR.SYS"), node)
        runtime = tempfile.mkdtemp(prefix="hunchly-run-", dir=self.top)
        env = {"PATH": self.path("bin") + ":" + os.environ.get("PATH", "/usr/bin:/bin"),
               "XDG_RUNTIME_DIR": runtime}
        # The command line a BBS runs, as the set-up gives it.
        d = Door(["-c", "cd %s && exec hunchly node1.cfg STDIO" % data], self.top, env=env,
                 binary="/bin/sh")
        try:
            d.wait_for("Use + and - keys to scroll")
            d.type("+\r")  # item 2: how to play
            d.wait_for("How to play Hunchly")
            self.assertNotIn("ELF", d.text())
            d.wait_for("to continue:")
            d.type(" ")
            d.wait_for("Use + and - keys to scroll")
            d.type("++\r")  # item 3: back to the BBS
            self.assertEqual(d.wait_exit(), 0)
        finally:
            d.close()
        # The folder holds the door's data and nothing that runs.
        for name in os.listdir(data):
            with open(os.path.join(data, name), "rb") as f:
                self.assertNotEqual(f.read(4), b"\x7fELF", name)
        self.assertIn("HUNCHLY.LOG", os.listdir(data))


if __name__ == "__main__":
    unittest.main()
