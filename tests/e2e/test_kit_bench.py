"""kit_bench, the door kit without the game, run as a Linux BBS runs a door:
the caller's pty is its terminal and its standard input and output. The
caller's bytes are checked as they came, escape sequences and all.
"""
import os
import shutil
import unittest

from harness import FIXTURES, KIT_BENCH_BIN, Door, Folder

ESC = b"\x1b"
ANSI = [30, 34, 32, 36, 31, 35, 33, 37]  # PC colour order to ANSI's


def colour(fore, back):
    bold = b"1" if fore > 7 else b"0"
    return ESC + b"[%s;%d;%dm" % (bold, ANSI[fore % 8], ANSI[back] + 10)


def coloured_lines():
    out = b""
    for i in range(1, 21):
        out += (colour((i - 1) % 15 + 1, 0) + b"Line %d of 20: " % i + colour(15, 1) +
                b" coloured text " + colour(7, 0) + b" through PrintLine\r\n")
    return out


def bulk(size):
    line = bytes(ord("A") + c % 26 for c in range(78)) + b"\r\n"
    return (line * (size // 80 + 1))[:size]


@unittest.skipUnless(os.path.exists(KIT_BENCH_BIN), "kit_bench is built with the benchmarks")
class KitBench(unittest.TestCase):
    def setUp(self):
        self.folder = self.door = None

    def tearDown(self):
        if self.door:
            self.door.close()
        if self.folder:
            self.folder.remove()

    def start(self, env, drop_file="DOOR.SYS"):
        """kit_bench on `drop_file` in a fresh folder."""
        self.tearDown()
        self.folder = Folder()
        shutil.copy(os.path.join(FIXTURES, "synchronet/remote-john", drop_file),
                    os.path.join(self.folder.path, drop_file))
        self.door = Door([drop_file], self.folder.path, env=env, binary=KIT_BENCH_BIN)
        return self.door

    def run_bench(self, env, keys, drop_file="DOOR.SYS"):
        self.start(env, drop_file)
        d = self.door
        d.wait_for("Enter a line: ")
        d.type(keys)
        self.assertEqual(d.wait_exit(), 0)
        return bytes(d.raw)

    def test_lines_bulk_and_one_line_of_input(self):
        # (environment, keys typed, bulk bytes or None, the line as kept)
        cases = [
            ({}, "hello world\r", None, b"hello world"),
            ({"BENCH_BULK": "0"}, "x\r", 0, b"x"),
            # Texts that end inside a line, a total that ends inside a text,
            # and a limit that drops the keys past it.
            ({"BENCH_BULK": "10000", "BENCH_CHUNK": "4096", "BENCH_MAXLEN": "5"},
             "abcdefgh\r", 10000, b"abcde"),
            ({"BENCH_BULK": "250", "BENCH_CHUNK": "1"}, "ok\r", 250, b"ok"),
        ]
        for drop_file in ("DOOR.SYS", "DOOR32.SYS"):
            for env, keys, size, kept in cases:
                with self.subTest(env=env, drop_file=drop_file):
                    self.check_run(env, keys, size, kept, drop_file)

    def check_run(self, env, keys, size, kept, drop_file):
        got = self.run_bench(env, keys, drop_file)
        expected = coloured_lines()
        if size is not None:
            expected += bulk(size) + b"\r\n@@BULKEND@@\r\n"
        expected += colour(14, 0) + b"Enter a line: "
        self.assertTrue(got.startswith(expected), got[:len(expected) + 80])
        rest = got[len(expected):]
        # The echo: the input colour, then each kept key once.
        answer = rest.find(b"\r\n\r\n")
        echoed = rest[:answer].replace(colour(11, 0), b"")
        self.assertEqual(echoed, kept)
        rest = rest[answer + 4:]
        self.assertTrue(rest.startswith(colour(15, 0) + b"You typed: " + kept + b"\r\n"),
                        rest[:80])
        self.assertIn(b"Closing Door ", rest)
        self.assertIn(b"Returning you to ", rest)

    def test_bad_numbers_and_other_drop_files_are_refused_before_anything_is_sent(self):
        cases = [({"BENCH_BULK": "lots"}, "DOOR.SYS", b"must be a whole number"),
                 ({"BENCH_CHUNK": "0"}, "DOOR.SYS", b"must be a whole number"),
                 ({"BENCH_MAXLEN": "-3"}, "DOOR.SYS", b"must be a whole number"),
                 ({}, "PCBOARD.SYS", b"is not a DOOR.SYS or DOOR32.SYS drop file")]
        for env, drop_file, message in cases:
            with self.subTest(env=env, drop_file=drop_file):
                d = self.start(env, drop_file)
                self.assertEqual(d.wait_exit(), 2)
                self.assertIn(message, bytes(d.raw))
                self.assertNotIn(b"Line 1", bytes(d.raw))


if __name__ == "__main__":
    unittest.main()
