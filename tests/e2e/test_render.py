"""--render and the pages folders it walks, as the built binary does them:
walks that go on past what they cannot walk, inputs that never hang or
swell, outputs that keep other files, messages in the pages' order, and the
one progress line it keeps on a terminal (and only there)."""

import os
import pty
import select
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kaptest  # noqa: E402

RUN_TIMEOUT = 120  # seconds for one render


def page_bytes(word):
    return b"\x0c\x1f\x45\x41" + word.encode("ascii")


def render(args):
    return subprocess.run([kaptest.BINARY] + args, capture_output=True, timeout=RUN_TIMEOUT)


class Render(kaptest.KapTestCase):
    def folder_of_pages(self, count=3):
        folder = self.tmp_dir()
        for n in range(count):
            with open(os.path.join(folder, "%02d.vdt" % n), "wb") as page:
                page.write(page_bytes("PAGE%02d" % n))
        return folder

    def test_a_walk_goes_on_past_a_link_that_loops(self):
        folder = self.folder_of_pages()
        os.symlink("loop", os.path.join(folder, "loop"))
        out = os.path.join(self.tmp_dir(), "out") + "/"
        rendered = render(["--render=" + out, "--format=txt", folder])
        self.assertEqual(rendered.returncode, 1, rendered.stderr)
        self.assertEqual(rendered.stderr.decode(), "kap: %s: cannot follow the link: "
                         "Too many levels of symbolic links\n" % os.path.join(folder, "loop"))
        self.assertEqual(sorted(os.listdir(out)), ["00.txt", "01.txt", "02.txt"])

    def test_endless_and_unwritten_inputs_neither_hang_nor_swell(self):
        folder = self.tmp_dir()
        fifo = os.path.join(folder, "fifo.vdt")
        os.mkfifo(fifo)
        for page, status, message in (
                ("/dev/zero", 1, "kap: /dev/zero: cannot read it: more than 16 MiB: too large "
                                 "for a page\n"),
                (fifo, 0, "")):
            with self.subTest(page=page):
                out = os.path.join(self.tmp_dir(), "page.txt")
                rendered = render(["--render=" + out, page])
                self.assertEqual(rendered.returncode, status, rendered.stderr)
                self.assertEqual(rendered.stderr.decode(), message)
                self.assertEqual(os.path.exists(out), status == 0)

    def test_messages_come_in_the_pages_order_with_many_workers(self):
        folder = self.folder_of_pages(40)
        names = sorted(os.listdir(folder))
        out = self.tmp_dir() + "/"
        # Every fourth page's file is there already: kept, and said in order.
        for name in names[::4]:
            with open(os.path.join(out, name.replace(".vdt", ".txt")), "w") as mine:
                mine.write("mine")
        rendered = render(["--render=" + out, "--format=txt", "--jobs=8", folder])
        self.assertEqual(rendered.returncode, 1)
        expected = "".join("kap: %s%s: kept: a file is there already (--overwrite replaces it)\n"
                           % (out, name.replace(".vdt", ".txt")) for name in names[::4])
        expected += "kap: 10 files kept as they were (--overwrite replaces them)\n"
        self.assertEqual(rendered.stderr.decode(), expected)
        with open(os.path.join(out, "04.txt")) as kept:
            self.assertEqual(kept.read(), "mine")
        with open(os.path.join(out, "05.txt")) as written:
            self.assertIn("PAGE05", written.read())


def stderr_on_a_terminal(args):
    """What the program writes on a standard error that is a terminal."""
    controller, terminal = pty.openpty()
    process = subprocess.Popen([kaptest.BINARY] + args, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=terminal)
    os.close(terminal)
    written = b""
    deadline = time.monotonic() + RUN_TIMEOUT
    while time.monotonic() < deadline:
        ready, _, _ = select.select([controller], [], [], 1)
        if not ready:
            continue
        try:
            chunk = os.read(controller, 65536)
        except OSError:  # EIO: every writer has closed the terminal
            break
        if not chunk:
            break
        written += chunk
    os.close(controller)
    return process.wait(RUN_TIMEOUT), written


class Progress(kaptest.KapTestCase):
    def test_one_progress_line_on_a_terminal_and_none_elsewhere(self):
        folder = self.tmp_dir()
        for n in range(20):
            with open(os.path.join(folder, "%02d.vdt" % n), "wb") as page:
                page.write(page_bytes("PAGE%02d" % n))
        missing = os.path.join(folder, "missing.vdt")
        args = ["--format=txt", "--jobs=4", folder, missing]
        status, written = stderr_on_a_terminal(["--render=%s/" % self.tmp_dir()] + args)
        self.assertEqual(status, 1)
        text = written.decode()
        # The line is rewritten in place, counts up to the last page, and is
        # gone before a message and at the end.
        counts = [int(step.split(" of ")[0]) for step in text.split("\rkap: rendered ")[1:]]
        self.assertEqual(counts, list(range(1, 22)), text)
        self.assertIn("\r\x1b[Kkap: %s: no such file\r\n" % missing, text)
        self.assertTrue(text.endswith("not rendered\r\n"), text)
        self.assertNotIn("\n", text.replace("\r\n", ""))
        piped = render(["--render=%s/" % self.tmp_dir()] + args)
        self.assertEqual(piped.stderr.decode(), "kap: %s: no such file\n"
                         "kap: 1 of 21 pages not rendered\n" % missing)


class View(kaptest.KapTestCase):
    def test_a_folder_with_a_link_that_loops_is_shown_and_said(self):
        folder = self.tmp_dir()
        with open(os.path.join(folder, "1.vdt"), "wb") as page:
            page.write(page_bytes("PREMIERE"))
        os.symlink("loop", os.path.join(folder, "loop"))
        pane = self.pane([folder], height=26)
        kaptest.wait_for(lambda: "PREMIERE" in "".join(pane.page_row(r) for r in range(25)),
                         describe=pane.screen)
        pane.keys("M-x")
        self.assertEqual(pane.wait_for_exit(), 1)
        self.assertIn("loop: cannot follow the link: Too many levels of symbolic links",
                      pane.screen().replace("\n", ""))


if __name__ == "__main__":
    unittest.main()
