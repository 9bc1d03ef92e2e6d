"""Hostile files and names: what KAP prints about them stays text on the
user's terminal; a replay is never recorded over; the files it reads are
read no further than needed and never waited for."""

import os
import resource
import subprocess
import sys
import time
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


class Replays(HostileTestCase):
    def write_recording(self):
        page = os.path.join(self.dir, "x.vdt")
        with open(page, "wb") as out:
            out.write(b"\x0c\x1f\x41\x41FIRST" * 100)
        with open(page + ".timing", "w") as out:
            out.write("0.050000 1000\n")
        return page

    def contents(self, *paths):
        result = []
        for path in paths:
            with open(path, "rb") as kept:
                result.append(kept.read())
        return result

    def test_a_replay_is_not_recorded_over(self):
        page = self.write_recording()
        kept = self.contents(page, page + ".timing")
        pane = self.pane(["--record=" + page, "--com1=file:" + page, "1", "7", "65535"])
        self.assertEqual(pane.wait_for_exit(), 2)
        message = "kap: --com1=file:%s: %s is what --record writes" % (page, page)
        self.assertIn(message.replace(" ", ""), "".join(pane.screen().split()))
        self.assertEqual(self.contents(page, page + ".timing"), kept)

    def test_a_timing_file_that_is_no_file_is_refused_at_once(self):
        page = self.write_recording()
        timing = page + ".timing"
        for name, make, why in (
                ("FIFO", lambda: os.mkfifo(timing), "is a FIFO, not a file"),
                ("device", lambda: os.symlink("/dev/zero", timing), "is a device, not a file")):
            with self.subTest(timing=name):
                os.remove(timing)
                make()
                status, out, err = self.run_kap("--com1=file:" + page, "1")
                self.assertEqual(status, 2)
                self.assertEqual(err.decode(), "kap: --com1=file:%s: cannot read %s: %s\n" % (
                    page, timing, why))

    def test_a_long_timing_file_is_read_as_it_plays(self):
        page = self.write_recording()
        # 48 MB of chunks: kept whole in memory, they would take several times that.
        with open(page + ".timing", "w") as out:
            block = "0.000001 1\n" * 100000
            for _ in range((48 << 20) // len(block)):
                out.write(block)
        # The lines are made, then the program stops for want of a terminal.
        kap = subprocess.Popen([kaptest.BINARY, "--com1=file:" + page, "1"],
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE)
        err = kap.stderr.read()
        _, status, usage = os.wait4(kap.pid, 0)
        kap.returncode = os.waitstatus_to_exitcode(status)
        self.assertEqual(kap.returncode, 2, err)
        self.assertIn(b"must be a terminal", err)
        self.assertLess(usage.ru_maxrss, 100 << 10, "peak memory in KiB")


if __name__ == "__main__":
    unittest.main()
