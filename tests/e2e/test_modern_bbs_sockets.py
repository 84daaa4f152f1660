"""Callers on sockets, the ways today's Linux BBSes hand them over: the
telnet connection the BBS accepted, inherited by the door (SOCKET=), and a
TCP port of the BBS's that the door connects to (CONNECT=)."""
import os
import re
import select
import shutil
import socket
import time
import unittest


from harness import CONFIG_LINES, FIXTURES, AcceptedTelnet, Door, Folder


TELNET = shutil.which("telnet")


class TelnetCaller(unittest.TestCase):
    """A launcher standing in for the BBS: it accepts the telnet connection and
    starts the door with the socket inherited and named by a DOOR32.SYS (and
    by SOCKET=n), the sysop's console on a pseudo-terminal of the test's."""

    def setUp(self):
        self.folder = None
        self.door = None
        self.client = None

    def tearDown(self):
        for part in (self.client, self.door):
            if part:
                part.close()
        if self.folder:
            self.folder.remove()

    def test_caller_plays_through_telnet_to_a_win(self):
        self.play_to_a_win(with_word=True)

    def test_door32_handle_alone_names_the_socket(self):
        # Synchronet's socket mode: DOOR32.SYS line 2 is the inherited socket.
        self.play_to_a_win(with_word=False)

    def play_to_a_win(self, with_word):
        self.client = AcceptedTelnet()
        handle = self.client.descriptor_for_door()
        door32 = ("2\r\n%d\r\n38400\r\nTelnet Test BBS\r\n7\r\nJOHN Q SMITH\r\nJQS\r\n"
                  "20\r\n45\r\n1\r\n2\r\n" % handle).encode()
        config = list(CONFIG_LINES)
        config[0] = "door32.sys"
        config[1] = ""  # no name in the configuration: DOOR32.SYS line 4 stands in
        config[9] = "Y"
        self.folder = Folder(config)
        self.folder.write("door32.sys", door32)
        words = ["SOCKET=%d" % handle] if with_word else []
        self.door = Door(["hunchly.cfg"] + words, self.folder.path)
        self.client.let_go()  # the door has its own copy now

        d, c = self.door, self.client
        d.wait_for("My number is :")
        secret = int(re.search(r"My number is : (\d+)", d.text()).group(1))
        c.wait_for_text("Hunchly1 brought to you by Telnet Test BBS")
        c.wait_for_text("Use + and - keys to scroll - Press ENTER to select")
        c.type("\r")
        c.wait_for_text("What is my random number (1-10): ")
        c.type("%d\r" % secret)
        c.wait_for_text("you got it ! your time will be increased by :  %d min" % secret)
        c.wait_for_text("Returning you to Telnet Test BBS", timeout=20)
        self.assertEqual(d.wait_exit(), 0)
        c.wait_for_text("Connection closed by foreign host.")
        self.assertNotIn(b"My number is", bytes(c.received))
        self.assertEqual(self.folder.read("door32.sys"), door32)
        self.assertIn("JOHN Q SMITH", self.folder.read("BULLETIN.TXT").decode("cp437"))


class ConnectCaller(unittest.TestCase):
    """ENiGMA's socket mode: the BBS listens on a local port and the door
    connects to it (CONNECT=), a raw line; the test is the BBS's side."""

    def test_door_connects_and_the_caller_quits(self):
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        folder = Folder(["door32.sys"] + CONFIG_LINES[1:])
        with open(os.path.join(FIXTURES, "enigma/remote-john/door32.sys"), "rb") as f:
            data = f.read()
        folder.write("door32.sys", data)
        door = Door(["hunchly.cfg", "CONNECT=127.0.0.1:%d" % listener.getsockname()[1]],
                    folder.path)
        try:
            listener.settimeout(15)
            line, _ = listener.accept()
            received = bytearray()
            end = time.monotonic() + 15
            while b"Press ENTER to select" not in received and time.monotonic() < end:
                ready, _, _ = select.select([line], [], [], 0.2)
                if ready:
                    received += line.recv(65536)
            self.assertIn(b"Press ENTER to select", received)
            line.sendall(b"-\r")
            self.assertEqual(door.wait_exit(), 0)
            while True:
                chunk = line.recv(65536)
                if not chunk:
                    break
                received += chunk
            # The configuration's name, not DOOR32.SYS line 4.
            self.assertIn(b"Returning you to Test BBS", received)
            self.assertNotIn(b"\xff", received)  # a raw line: no telnet commands
            self.assertEqual(folder.read("door32.sys"), data)
            line.close()
        finally:
            listener.close()
            door.close()
            folder.remove()


if __name__ == "__main__":
    unittest.main()
