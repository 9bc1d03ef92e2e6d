"""Pages in the terminal: --view stepping through a folder of pages with the
Minitel keys, a page named alone, and F12 saving the screen while connected."""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kaptest  # noqa: E402

# A page: clear the screen, then a word on row 5.
PAGES = {"1.vdt": "PREMIERE", "2.vdt": "DEUXIEME", "E.TROIS": "TROISIEME"}


def page_bytes(word):
    return b"\x0c\x1f\x45\x41" + word.encode("ascii")


class View(kaptest.KapTestCase):
    def setUp(self):
        self.folder = self.tmp_dir()
        for name, word in PAGES.items():
            with open(os.path.join(self.folder, name), "wb") as page:
                page.write(page_bytes(word))

    def page_text(self, pane):
        return "\n".join(pane.page_row(row) for row in range(25))

    def wait_for_page(self, pane, word, place):
        """The page shows `word` and the line below it `place`."""
        kaptest.wait_for(lambda: word in self.page_text(pane) and place in pane.lines()[25],
                         describe=pane.screen)

    def test_arrows_and_home_step_through_a_folder(self):
        pane = self.pane(["--view", self.folder], height=26)
        self.wait_for_page(pane, "PREMIERE", "1.vdt  1/3")
        pane.keys("Down")
        self.wait_for_page(pane, "DEUXIEME", "2.vdt  2/3")
        pane.keys("Down")
        self.wait_for_page(pane, "TROISIEME", "E.TROIS  3/3")
        pane.keys("Down")
        self.wait_for_page(pane, "TROISIEME", "3/3  (the last page)")
        pane.keys("Up")
        self.wait_for_page(pane, "DEUXIEME", "2.vdt  2/3")
        pane.keys("Home")
        self.wait_for_page(pane, "PREMIERE", "1.vdt  1/3")
        self.assertNotIn("DEUXIEME", self.page_text(pane))
        pane.keys("M-x")
        self.assertEqual(pane.wait_for_exit(), 0)

    def test_a_page_named_alone_is_shown(self):
        pane = self.pane([os.path.join(self.folder, "2.vdt")], height=26)
        self.wait_for_page(pane, "DEUXIEME", "2.vdt  1/1")
        pane.keys("M-x")
        self.assertEqual(pane.wait_for_exit(), 0)

    def test_no_page_is_refused_before_the_terminal_is_taken(self):
        empty = self.tmp_dir()
        missing = os.path.join(empty, "E.MISSING")
        for pages, message in (([empty], "the folder has no pages"),
                               ([missing], "E.MISSING: no such file")):
            with self.subTest(pages=pages):
                pane = self.pane(["--view"] + pages)
                self.assertEqual(pane.wait_for_exit(), 2)
                self.assertIn(message, pane.screen())
                self.assertEqual(pane.info("alternate_on"), "0")

    def test_q_and_esc_leave_and_the_hint_says_so(self):
        for key in ("q", "Escape"):
            with self.subTest(key=key):
                pane = self.pane(["--view", self.folder])
                self.wait_for_page(pane, "PREMIERE", "1.vdt  1/3")
                self.assertIn("q: quit", pane.lines()[25])
                pane.keys(key)
                self.assertEqual(pane.wait_for_exit(), 0)
                self.assertEqual(pane.info("alternate_on"), "0")

    def test_24_rows_the_name_line_leaves_the_bottom_row_alone(self):
        # A page that writes its bottom row and leaves the cursor at the top,
        # where a message would otherwise move to the bottom.
        page = os.path.join(self.tmp_dir(), "bas.vdt")
        with open(page, "wb") as out:
            out.write(b"\x0c\x1f\x58\x41BOTTOM ROW\x1e")
        pane = self.pane(["--view", page], height=24)
        kaptest.wait_for(lambda: pane.lines()[0].startswith("bas.vdt  1/1"), describe=pane.screen)
        pane.wait_for_page_text(23, "BOTTOM ROW")
        self.assertIn("q: quit", pane.lines()[0])
        pane.keys("q")
        self.assertEqual(pane.wait_for_exit(), 0)

    def test_f12_saves_the_screen_and_leaves_the_page(self):
        shots = self.tmp_dir()
        pane = self.pane(["--view", os.path.join(self.folder, "1.vdt")], height=26,
                         before="cd %s && " % shots)
        self.wait_for_page(pane, "PREMIERE", "1.vdt  1/1")
        before = self.page_text(pane)
        pane.keys("F12")
        kaptest.wait_for(lambda: "Screen saved as kap-" in pane.lines()[25],
                         describe=pane.screen)
        names = sorted(os.listdir(shots))
        self.assertEqual([os.path.splitext(n)[1] for n in names], [".png", ".txt"], names)
        self.assertRegex(names[0], r"^kap-\d{8}-\d{6}\.png$")
        with open(os.path.join(shots, names[0]), "rb") as png:
            self.assertEqual(png.read(8), b"\x89PNG\r\n\x1a\n")
        with open(os.path.join(shots, names[1]), encoding="utf-8") as txt:
            text = txt.read()
        self.assertIn("PREMIERE", text)
        self.assertEqual(text.split("\n")[0], "", "the connection mark is the terminal's")
        self.assertEqual(self.page_text(pane), before)
        # A second one the same second does not replace the first.
        pane.keys("F12")
        kaptest.wait_for(lambda: len(os.listdir(shots)) == 4, describe=lambda: str(os.listdir(shots)))
        pane.keys("M-x")
        self.assertEqual(pane.wait_for_exit(), 0)

    def test_the_connection_mark_is_left_out_unless_asked_for(self):
        page = os.path.join(self.folder, "1.vdt")
        for args, row0 in (([], ""), (["--status"], " " * 38 + "C")):
            with self.subTest(args=args):
                pane = self.pane(["--view"] + args + [page], height=26)
                self.wait_for_page(pane, "PREMIERE", "1.vdt  1/1")
                self.assertEqual(pane.page_row(0).rstrip(), row0)
                pane.keys("M-x")
                self.assertEqual(pane.wait_for_exit(), 0)

    def test_f12_in_a_call_saves_the_page_without_the_mark(self):
        shots = self.tmp_dir()
        pane = self.pane(["--com1=demo", "1"], height=26, before="cd %s && " % shots)
        kaptest.wait_for(lambda: pane.page_row(0)[38] == "C", describe=pane.screen)
        pane.keys("F12")
        kaptest.wait_for(lambda: "Screen saved as kap-" in pane.lines()[25],
                         describe=pane.screen)
        [txt] = [name for name in os.listdir(shots) if name.endswith(".txt")]
        with open(os.path.join(shots, txt), encoding="utf-8") as saved:
            row0 = saved.read().split("\n")[0]
        self.assertEqual(row0, pane.page_row(0)[:38].rstrip())
        self.assertEqual(pane.page_row(0)[38], "C")
        pane.keys("M-x")
        self.assertEqual(pane.wait_for_exit(), 0)


SELECTED = os.path.join(os.environ.get("KAP_SOURCE_DIR", "."), "tests", "pages", "selected")
# The terminal draws a 40-column cell over two columns; its left half is
# what a pane row read a cell at a time shows.
LEFT_HALVES = str.maketrans({"▌": "█", "▐": " "})


class RenderedLikeLive(kaptest.KapTestCase):
    """What --render writes is the screen the terminal shows for the page."""

    def test_text_rendering_matches_the_live_screen(self):
        out = self.tmp_dir()
        for name in ("cquest__images-videotex__E.METEO1", "cquest__E.ARBO2"):
            with self.subTest(page=name):
                page = os.path.join(SELECTED, name + ".vdt")
                text = os.path.join(out, name + ".txt")
                rendered = subprocess.run([kaptest.BINARY, "--render=" + text, page],
                                          capture_output=True, timeout=60)
                self.assertEqual(rendered.returncode, 0, rendered.stderr)
                with open(text, encoding="utf-8") as lines:
                    expected = [line.rstrip("\n").translate(LEFT_HALVES).rstrip()
                                for line in lines]
                self.assertEqual(len(expected), 25)
                pane = self.pane(["--view", page])
                kaptest.wait_for(
                    lambda: [pane.page_row(row).rstrip() for row in range(25)] == expected,
                    describe=lambda: pane.screen() + "\nexpected:\n" + "\n".join(expected))
                pane.keys("M-x")
                self.assertEqual(pane.wait_for_exit(), 0)


if __name__ == "__main__":
    unittest.main()
