"""Callers on the lines today's Linux BBSes give their doors: a telnet
connection the BBS accepted and hands over as an inherited descriptor
(PORT=socket:N), and a TCP port the BBS listens on for the door
(PORT=tcp:HOST:PORT), with and without UTF-8 for the caller's terminal.

The telnet caller runs Debian's own telnet client on a pseudo-terminal, so
the negotiation, the client's Enter and its echo are a real client's; the
test plays the BBS that accepted the connection."""
import re
import socket
import unittest


from harness import AcceptedTelnet, Door, GameTest

HELP = "\xc9\xcd\xcd\xbb Hunchly help: guess my number. \xdb\xb0\r\n".encode("latin-1")


class BbsLines(GameTest):
    def setUp(self):
        super().setUp()
        self.make_folder()
        self.folder.write("hunchly", HELP)

    def start_telnet(self, prefix=""):
        self.caller = AcceptedTelnet()
        fd = self.caller.descriptor_for_door()
        self.door = Door(["hunchly.cfg", "PORT=%ssocket:%d" % (prefix, fd)], self.folder.path)
        self.caller.let_go()
        return self.door, self.caller

    def test_telnet_caller_plays_and_wins(self):
        d, c = self.start_telnet()
        secret = self.secret()
        c.wait_for_text("Use + and - keys to scroll - Press ENTER to select")
        c.type("\r")
        c.wait_for_text("What is my random number (1-10): ")
        c.type("%d\r" % secret)
        c.wait_for_text("John you got it ! your time will be increased by :  %d min" % secret)
        # Echoed once, by the door: the client left echoing to us.
        self.assertEqual(re.search(r"\(1-10\): (\S*)", c.text()).group(1), str(secret))
        c.wait_for_text("Returning you to Test BBS", timeout=20)
        self.assertEqual(d.wait_exit(), 0)
        # No negotiation shows on the caller's screen as text.
        self.assertNotIn("\xff", c.text())
        self.assertIn(b"\x1b[1;33;40m", c.received)
        out = self.folder.read("DOOR.SYS").decode("cp437").split("\r\n")
        self.assertIn(int(out[18]), (45 + secret, 44 + secret))

    def test_telnet_caller_hangs_up(self):
        d, c = self.start_telnet()
        c.wait_for_text("Use + and - keys to scroll")
        c.hang_up()
        d.wait_for("Carrier Dropped...")
        self.assertEqual(d.wait_exit(), 0)
        out = self.folder.read("DOOR.SYS").decode("cp437").split("\r\n")
        self.assertIn(out[18], (" 45 ", " 44 "))

    def test_utf8_terminal_sees_the_code_page_glyphs(self):
        d, c = self.start_telnet("utf8:")
        c.wait_for_text("Use + and - keys to scroll - Press ENTER to select")
        c.type("+\r")
        c.wait_for_text("╔══╗ Hunchly help: guess my number. █░")
        self.assertIn("╔══╗".encode(), c.received)

    def test_tcp_line_to_the_bbs(self):
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        listener.settimeout(10)
        port = listener.getsockname()[1]
        self.door = Door(["hunchly.cfg", "PORT=tcp:127.0.0.1:%d" % port], self.folder.path)
        line, _ = listener.accept()
        listener.close()
        try:
            line.settimeout(15)
            got = b""
            while b"Use + and - keys to scroll" not in got:
                chunk = line.recv(65536)
                self.assertTrue(chunk, "line closed early: %r" % got[-200:])
                got += chunk
            self.assertNotIn(b"\xff\xfb", got)  # a raw line: no telnet offers
            line.close()
            self.door.wait_for("Carrier Dropped...")
            self.assertEqual(self.door.wait_exit(), 0)
        finally:
            line.close()


if __name__ == "__main__":
    unittest.main()
