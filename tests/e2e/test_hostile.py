"""Hostile files and names: what KAP prints about them stays text on the
user's terminal."""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kaptest  # noqa: E402

# Each ESC hides behind a byte that begins a two-byte UTF-8 character.
HOSTILE_NAME = b"p\303\033[2J\303\033[H\303\033[7mALL PAGES RENDERED OK\303\033[8m.vdt"


def is_safe_text(data):
    """Well-formed UTF-8 whose only control character is the newline."""
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError:
        return False
    return all(c == "\n" or not (ord(c) < 0x20 or 0x7F <= ord(c) <= 0x9F) for c in text)


class HostileTestCase(kaptest.KapTestCase):
    def setUp(self):
        self.dir = self.tmp_dir()

    def run_kap(self, *args, env=None):
        """The program without a terminal: its status and what it printed."""
        environment = dict(os.environ, XDG_CONFIG_HOME=self.dir)
        environment.update(env or {})
        result = subprocess.run([kaptest.BINARY] + list(args), capture_output=True,
                                env=environment, timeout=60, stdin=subprocess.DEVNULL)
        return result.returncode, result.stdout, result.stderr


class Names(HostileTestCase):
    def test_a_page_name_cannot_draw_on_the_terminal(self):
        page = os.path.join(self.dir.encode(), HOSTILE_NAME)
        status, out, err = self.run_kap(b"--render=" + os.path.join(self.dir, "out.txt").encode(),
                                        page)
        self.assertEqual(status, 1)
        self.assertTrue(is_safe_text(err), err)
        self.assertIn(b"??[2J??[H??[7mALL PAGES RENDERED OK??[8m.vdt", err)

    def test_a_services_file_cannot_draw_on_the_terminal(self):
        services = os.path.join(self.dir, "services")
        with open(services, "wb") as file:
            file.write(b"x tcp://h\303\377:1 # \302\233" b"2J\303\251\177 ok\n"
                       b"y 127.0.0.1:\303\033[2J\n")
        status, out, err = self.run_kap("--services=" + services, "--list-services")
        self.assertEqual(status, 2)
        self.assertTrue(is_safe_text(err), err)
        with open(services, "wb") as file:
            file.write(b"x tcp://h\303\377:1 # \302\233" b"2J\303\251\177 ok\n")
        status, out, err = self.run_kap("--services=" + services, "--list-services")
        self.assertEqual(status, 0, err)
        self.assertTrue(is_safe_text(out), out)
        self.assertIn("?2Jé? ok".encode(), out)


if __name__ == "__main__":
    unittest.main()
