"""Every way the program can be ended from outside gives the terminal back
(cooked mode, cursor shown, normal screen, no paste marks) and closes its
lines; stopping it under a job-control shell and going on with fg works."""

import os
import shlex
import signal
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kaptest  # noqa: E402

# One signal of each kind that ends a program unless it is caught.
ENDING_SIGNALS = [
    ("interrupt", signal.SIGINT),
    ("quit", signal.SIGQUIT),
    ("user", signal.SIGUSR1),
    ("user 2", signal.SIGUSR2),
    ("timer", signal.SIGALRM),
    ("virtual timer", signal.SIGVTALRM),
    ("profiling timer", signal.SIGPROF),
    ("cpu limit", signal.SIGXCPU),
    ("power", signal.SIGPWR),
    ("real-time", signal.SIGRTMIN + 2),
]


def tty_modes(pane):
    """The terminal's local modes as stty names them, e.g. {"icanon", "-echo"}."""
    output = subprocess.run(["stty", "-a", "-F", pane.info("pane_tty")], capture_output=True,
                            text=True, timeout=10, check=True).stdout
    return set(output.split())


class Restored(kaptest.KapTestCase):
    def assert_terminal_given_back(self, pane):
        self.assertEqual(pane.info("alternate_on"), "0", pane.screen())
        self.assertEqual(pane.info("cursor_flag"), "1")
        modes = tty_modes(pane)
        for mode in ("icanon", "echo", "isig", "icrnl", "opost"):
            self.assertIn(mode, modes)
        # Paste marks are off again: pasted text reaches the shell's side bare.
        pane.tmux("set-buffer", "-b", "check", "PASTED")
        pane.tmux("paste-buffer", "-p", "-b", "check", "-t", "S")
        pane.wait_for_text("PASTED")
        self.assertNotIn("200~", pane.screen())

    def test_each_ending_signal_restores_the_terminal_and_closes_the_line(self):
        runs = []
        for name, number in ENDING_SIGNALS:
            peer = self.tcp_peer()
            pane = self.pane(["--com1=tcp://127.0.0.1:%d" % peer.port, "1"])
            runs.append((name, number, peer, pane))
        for name, number, peer, pane in runs:
            with self.subTest(signal=name):
                peer.wait_for_bytes(b"\x13\x53")
                pane.wait_for_page_text(2, "Aide:ALT-Z")
                os.kill(pane.program_pid(), number)
        for name, number, peer, pane in runs:
            with self.subTest(signal=name):
                self.assertEqual(pane.wait_for_exit(), 128 + number)
                kaptest.wait_for(lambda: peer.closed)
                self.assert_terminal_given_back(pane)

    def test_fault_restores_the_terminal_before_the_report(self):
        pane = self.pane(["1"])
        pane.wait_for_page_text(2, "Aide:ALT-Z")
        os.kill(pane.program_pid(), signal.SIGSEGV)
        self.assertNotEqual(pane.wait_for_exit(), 0)
        self.assertEqual(pane.info("alternate_on"), "0")
        self.assertEqual(pane.info("cursor_flag"), "1")
        self.assertIn("icanon", tty_modes(pane))

    def test_recording_past_the_file_size_limit_does_not_end_the_call(self):
        # However the program then ends, it says the recording is incomplete.
        endings = [("Alt-X", lambda pane: pane.keys("M-x"), 0),
                   ("SIGTERM", lambda pane: os.kill(pane.program_pid(), signal.SIGTERM),
                    128 + signal.SIGTERM)]
        for name, end, status in endings:
            with self.subTest(ending=name):
                peer = self.tcp_peer()
                record = os.path.join(self.tmp_dir(), "page.vdt")
                # sh counts the limit in 512-byte blocks.
                pane = self.pane(["--record=" + record, "--com1=tcp://127.0.0.1:%d" % peer.port,
                                  "1"], before="ulimit -f 1; ")
                peer.wait_for_bytes(b"\x13\x53")
                peer.send(b"\x0c" + b"x" * 900 + b"\x1f\x45\x41Still here")
                pane.wait_for_page_text(5, "Still here")
                self.assertIsNone(pane.exit_status())
                end(pane)
                self.assertEqual(pane.wait_for_exit(), status)
                self.assert_terminal_given_back(pane)
                pane.wait_for_text("recording incomplete: " + record)


class JobShell(kaptest.Pane):
    """An interactive bash in the pane (job control on), the program typed into it."""

    def __init__(self, args):
        self.width, self.height = 80, 25
        self.workdir = tempfile.mkdtemp(prefix="kaptest-")
        self.socket = os.path.join(self.workdir, "tmux")
        self.status_file = os.path.join(self.workdir, "status")
        self.tmux("new-session", "-d", "-s", "S", "-x", str(self.width), "-y", str(self.height),
                  "env -i PATH=/usr/bin:/bin HOME=%s TERM=screen LANG=C.UTF-8 LC_ALL=C.UTF-8 "
                  "PS1='$ ' bash --norc --noprofile -i" % shlex.quote(self.workdir))
        self.wait_for_text("$")
        environment = ["%s=%s" % (name, shlex.quote(os.environ[name]))
                       for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS") if name in os.environ]
        self.text(" ".join(["env"] + environment + [shlex.quote(kaptest.BINARY)] +
                           [shlex.quote(a) for a in args]))
        self.keys("Enter")


class JobControl(kaptest.KapTestCase):
    def test_stopped_and_brought_back_with_fg(self):
        peer = self.tcp_peer()
        pane = JobShell(["--com1=tcp://127.0.0.1:%d" % peer.port, "1"])
        self.addCleanup(pane.close)
        peer.wait_for_bytes(b"\x13\x53")
        pane.wait_for_page_text(2, "Aide:ALT-Z")
        os.kill(pane.program_pid(), signal.SIGTSTP)
        pane.wait_for_text("Stopped")
        self.assertEqual(pane.info("alternate_on"), "0")
        self.assertEqual(pane.info("cursor_flag"), "1")
        pane.text("fg")
        pane.keys("Enter")
        kaptest.wait_for(lambda: pane.info("alternate_on") == "1", describe=pane.screen)
        pane.wait_for_page_text(2, "Aide:ALT-Z")
        # The shell turned paste marks off at its prompt; they are on again:
        # a typed key still stops a paste.
        peer.take()
        pane.tmux("set-buffer", "-b", "paste", "p" * 2000)
        pane.tmux("paste-buffer", "-p", "-b", "paste", "-t", "S")
        kaptest.wait_for(lambda: len(peer.received) >= 5)
        pane.text("k")
        peer.wait_for_bytes(b"k")
        self.assertLess(bytes(peer.received).count(b"p"), 2000)
        pane.keys("M-x")
        kaptest.wait_for(lambda: pane.info("alternate_on") == "0", describe=pane.screen)
        pane.text("echo status=$?")
        pane.keys("Enter")
        pane.wait_for_text("status=0")


if __name__ == "__main__":
    unittest.main()
