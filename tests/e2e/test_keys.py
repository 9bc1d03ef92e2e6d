"""Keys typed on the user's terminal, as the service and the screen see them."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kaptest  # noqa: E402


class Connected(kaptest.KapTestCase):
    """The program on COM1 with a TCP service behind it (carrier present)."""

    def setUp(self):
        self.peer = self.tcp_peer()
        self.p = self.pane(["--com1=tcp://127.0.0.1:%d" % self.peer.port, "1"],
                           before="echo BEFORE-KAP; ")
        self.peer.wait_for_connection()
        self.peer.wait_for_bytes(b"\x13\x53")
        kaptest.wait_for(lambda: self.p.page_cell(38, 0).char == "C", describe=self.p.screen)
        self.peer.take()

    def sent_for(self, send, expected):
        send()
        self.peer.wait_for_bytes(expected)
        self.assertEqual(self.peer.take(), expected)

    def test_typed_text_goes_to_the_line(self):
        self.sent_for(lambda: self.p.text("abc 12"), b"abc 12")

    def test_pasted_text_arrives_whole(self):
        text = "ATDT 127.0.0.1:12345 then a long line of pasted text, 0123456789"
        self.sent_for(lambda: self.p.text(text), text.encode())

    def test_function_and_cursor_keys(self):
        cases = [
            ("F1", b"\x13\x44"), ("F2", b"\x13\x43"), ("F10", b"\x13\x49"),
            ("Enter", b"\x13\x41"), ("BSpace", b"\x13\x47"), ("Left", b"\x13\x47"),
            ("Up", b"\x13\x42"), ("Down", b"\x13\x48"), ("Home", b"\x13\x46"),
            ("DC", b"\x13\x45"), ("C-j", b"\x0d"),
        ]
        for key, expected in cases:
            with self.subTest(key=key):
                self.sent_for(lambda: self.p.keys(key), expected)

    def test_accented_letters_and_symbols(self):
        cases = [("é", b"\x19\x42\x65"), ("ç", b"\x19\x4b\x63"), ("à", b"\x19\x41\x61"),
                 ("½", b"\x17\x3d")]
        for text, expected in cases:
            with self.subTest(text=text):
                self.sent_for(lambda: self.p.text(text), expected)

    def test_esc_alone_is_sent_once_no_sequence_follows(self):
        self.sent_for(lambda: self.p.keys("Escape"), b"\x1b")

    def test_ctrl_c_and_ctrl_p_go_to_the_line_and_the_program_runs_on(self):
        self.sent_for(lambda: self.p.keys("C-c"), b"\x03")
        self.sent_for(lambda: self.p.keys("C-p"), b"\x10")
        self.assertIsNone(self.p.exit_status())
        self.sent_for(lambda: self.p.text("z"), b"z")

    def test_help_screen_and_back(self):
        self.peer.send(b"\x0c\x1f\x45\x41Page")
        self.p.wait_for_page_text(5, "Page")
        before = self.p.lines()
        self.p.keys("M-z")
        self.p.wait_for_page_text(0, "Touches Fonction")
        self.assertIn("GUIDE", self.p.page_row(2))
        self.assertEqual(self.p.info("cursor_flag"), "0")
        self.p.keys("q")
        kaptest.wait_for(lambda: self.p.lines() == before, describe=self.p.screen)
        self.assertEqual(self.p.info("cursor_flag"), "1")
        self.p.text("y")
        self.peer.wait_for_bytes(b"y")
        self.assertEqual(self.peer.take(), b"y")  # the key that closed the help was not sent

    def test_alt_x_ends_the_program_and_gives_the_terminal_back(self):
        self.p.keys("M-x")
        self.assertEqual(self.p.wait_for_exit(), 0)
        self.assertEqual(self.p.info("alternate_on"), "0")
        self.assertEqual(self.p.info("cursor_flag"), "1")
        screen = self.p.screen()
        self.assertIn("BEFORE-KAP", screen)
        self.assertNotIn("Aide", screen)


class Offline(kaptest.KapTestCase):
    """The built-in modem: keys typed as commands before any connection."""

    def test_enter_sends_a_carriage_return_to_the_modem(self):
        pane = self.pane(["1"])
        pane.wait_for_page_text(2, "Aide:ALT-Z")
        pane.text("AT")
        pane.keys("Enter")
        pane.wait_for_page_text(5, "OK")


class Menu(kaptest.KapTestCase):
    """KAP's own menu, for a terminal whose Alt key sends nothing: Ctrl-] and
    a letter, on the usual 80x24 terminal, where its line covers the top row."""

    MENU = "KAP: x quit · z help · c clear the page · h hang up · s screenshot"

    def connected(self, before=""):
        self.peer = self.tcp_peer()
        pane = self.pane(["--com1=tcp://127.0.0.1:%d" % self.peer.port, "1"], height=24,
                         before=before)
        self.peer.wait_for_bytes(b"\x13\x53")
        self.peer.send(b"\x0c\x1f\x45\x41Page")
        pane.wait_for_page_text(4, "Page")
        self.peer.take()
        return pane

    def open_menu(self, pane, row=0):
        """Its line covers the top row, or the bottom one while the cursor is at the top."""
        pane.keys("C-]")
        kaptest.wait_for(lambda: pane.lines()[row] == self.MENU, describe=pane.screen)

    def test_ctrl_bracket_opens_the_menu_and_any_other_key_closes_it(self):
        pane = self.connected()
        self.open_menu(pane)
        pane.text("a")
        kaptest.wait_for(lambda: self.MENU not in pane.screen(), describe=pane.screen)
        pane.text("b")
        self.peer.wait_for_bytes(b"b")
        # Neither Ctrl-] nor the key that closed the menu reached the line.
        self.assertEqual(self.peer.take(), b"b")
        self.assertIsNone(pane.exit_status())

    def test_a_pasted_ctrl_bracket_is_dropped(self):
        pane = self.connected()
        pane.tmux("set-buffer", "-b", "paste", "a\x1dxb")
        pane.tmux("paste-buffer", "-p", "-b", "paste", "-t", "S")
        self.peer.wait_for_bytes(b"axb")
        self.assertEqual(self.peer.take(), b"axb")
        self.assertNotIn(self.MENU, pane.screen())
        self.assertIsNone(pane.exit_status())

    def test_c_clears_the_page_and_h_hangs_up(self):
        pane = self.connected()
        self.open_menu(pane)
        pane.text("c")
        kaptest.wait_for(lambda: "Page" not in pane.page_row(4), describe=pane.screen)
        self.open_menu(pane, row=23)  # the cursor is home, on the top row
        pane.text("h")
        kaptest.wait_for(lambda: self.peer.closed, describe=pane.screen)
        self.assertEqual(self.peer.take(), b"")

    def test_z_shows_the_help_with_the_menu_in_it(self):
        pane = self.connected()
        self.open_menu(pane)
        pane.text("z")
        pane.wait_for_page_text(1, "GUIDE")  # the help's row 2, row 1 under the title
        kaptest.wait_for(lambda: any(line.strip() == "Ctrl-]: KAP's menu"
                                     for line in pane.lines()), describe=pane.screen)
        pane.text("q")
        pane.wait_for_page_text(4, "Page")
        self.assertNotIn("GUIDE", pane.screen())

    def test_s_saves_the_screen(self):
        shots = self.tmp_dir()
        pane = self.connected(before="cd %s && " % shots)
        self.open_menu(pane)
        pane.text("s")
        kaptest.wait_for(lambda: len(os.listdir(shots)) == 2, describe=pane.screen)
        self.assertEqual(sorted(os.path.splitext(n)[1] for n in os.listdir(shots)),
                         [".png", ".txt"])

    def test_x_quits(self):
        pane = self.connected()
        self.open_menu(pane)
        pane.text("X")
        self.assertEqual(pane.wait_for_exit(), 0)
        self.assertEqual(pane.info("alternate_on"), "0")
        self.assertEqual(self.peer.take(), b"")


if __name__ == "__main__":
    unittest.main()
