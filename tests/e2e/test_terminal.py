"""The built program on a terminal: usage text, the screen it shows, its line
and the way it gives the terminal back."""

import os
import re
import signal
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kaptest  # noqa: E402

TITLE_END = " - Mini terminal minitel texte pour modems hayes"
USAGE_AFTER_TITLE = (
    "\n"
    "\n\tUsage : KAP Port [Speed] [Format]\n\n\n"
    "\t\t\t■ Port  : Com 1 à 4\n"
    "\t\t\t■ Speed : 75 bauds min\n"
    "\t\t\t■ Format: '7' = E 7 1\n"
    "\t\t\t          '8' = N 8 1\n\n\n"
    "\tPar défaut, Speed et Format = 1200  E 7 1.\n\n\n"
    "Tant qu'aucune porteuse n'est présente, les touches RETURN et BACKSPACE\n"
    "jouent leur vrai rôle afin d'envoyer des commandes au modem.\n\n\n")

START_NOTICE = "ATDT 3615: the demo · ATDT NAME: a service (kap --list-services) · Ctrl-]: menu"

# 256-colour indexes of the PC colours the screen uses.
BLACK, RED, LIGHT_GREY = 16, 124, 145


class Usage(kaptest.KapTestCase):
    def run_plain(self, args):
        return subprocess.run(["timeout", "20", kaptest.BINARY] + args, capture_output=True,
                              env=dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8"),
                              timeout=30)

    def check_usage(self, output):
        text = output.decode("utf-8")
        match = re.fullmatch(r"\n\n(KAP[^\n]*)\n(.*)", text, re.S)
        self.assertIsNotNone(match, text)
        self.assertTrue(match.group(1).endswith(TITLE_END), match.group(1))
        self.assertEqual(match.group(2), USAGE_AFTER_TITLE)

    def test_usage_text_and_status(self):
        # The program's own usage text, and one line of the host's that says
        # what was wrong.
        cases = [
            ([], "kap: no port given: a port is 1 to 4 (kap 1 for COM1)"),
            (["0"], "kap: port 0: the ports are 1 to 4"),
            (["5"], "kap: port 5: the ports are 1 to 4"),
            (["-1"], "kap: port -1: the ports are 1 to 4"),
            (["-h"], "kap: -h: options begin with --"),
            (["x"], "kap: x: no such file, and not a port"),
            (["nosuch.vdt", "2400"], "kap: nosuch.vdt: no such file, and not a port"),
        ]
        for args, says in cases:
            with self.subTest(args=args):
                result = self.run_plain(args)
                self.assertEqual(result.returncode, 255)
                self.check_usage(result.stdout)
                error = result.stderr.decode()
                self.assertTrue(error.startswith(says), error)
                self.assertTrue(error.endswith("; see kap --help\n"), error)
                self.assertEqual(error.count("\n"), 1, error)

    def test_arguments_the_program_ignores_are_said(self):
        # The terminal never starts here (no terminal): the warnings come first.
        result = self.run_plain(["1", "2", "3", "4"])
        self.assertEqual(result.stdout, b"")
        self.assertEqual(result.stderr.decode().splitlines(), [
            "kap: 2 is ignored: in the second place a speed is 76 to 32767 (faster ones go "
            "after the format: kap 1 7 38400)",
            "kap: 4 is ignored: kap takes PORT [SPEED] [FORMAT]",
            "kap: the line runs at 3 bit/s, below 75 bit/s",
            "kap: standard input and output must be a terminal"])

    def test_usage_on_a_terminal_stays_on_the_normal_screen(self):
        pane = self.pane([])
        self.assertEqual(pane.wait_for_exit(), 255)
        self.assertIn("Usage : KAP Port [Speed] [Format]", pane.screen())
        self.assertIn("Com 1 à 4", pane.screen())
        self.assertEqual(pane.info("alternate_on"), "0")

    def test_bad_host_option_is_refused_before_the_terminal_is_taken(self):
        for args in (["--bogus", "1"], ["--com1=nowhere", "1"], ["--adapter=ega", "1"]):
            with self.subTest(args=args):
                result = self.run_plain(args)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, b"")
                self.assertIn(args[0].split("=")[0], result.stderr.decode())

    def test_help(self):
        result = self.run_plain(["--help"])
        self.assertEqual(result.returncode, 0)
        for option in ("--com", "--adapter", "--record", "--dial", "tcp://"):
            self.assertIn(option, result.stdout.decode())


class Screen(kaptest.KapTestCase):
    def test_banner_status_row_and_mark(self):
        pane = self.pane(["1"])
        pane.wait_for_page_text(2, "Com 1 1200 Bauds E 7 1 ■ Aide:ALT-Z")
        self.assertTrue(pane.page_row(1).startswith("KAP ■ "), pane.screen())
        self.assertEqual(pane.info("alternate_on"), "1")
        banner = pane.page_cell(0, 1)
        self.assertEqual((banner.char, banner.fg, banner.bg), ("K", RED, BLACK))
        status = pane.page_cell(0, 2)
        self.assertEqual((status.char, status.fg, status.bg), ("C", LIGHT_GREY, BLACK))
        kaptest.wait_for(lambda: pane.page_cell(38, 0).char == "F", describe=pane.screen)
        mark = pane.page_cell(38, 0)
        self.assertEqual((mark.fg, mark.bg), (BLACK, LIGHT_GREY))
        self.assertEqual((pane.info("cursor_x"), pane.info("cursor_y")), ("0", "4"))

    def test_status_row_shows_the_settings(self):
        pane = self.pane(["3", "8"])
        pane.wait_for_page_text(2, "Com 3 1200 Bauds N 8 1 ■ Aide:ALT-Z")

    def test_monochrome_adapter_uses_eighty_columns(self):
        pane = self.pane(["--adapter=mono", "1"])
        pane.wait_for_text("Com 1 1200 Bauds E 7 1 ■ Aide:ALT-Z")
        kaptest.wait_for(lambda: pane.lines()[0][38:39] == "F", describe=pane.screen)
        self.assertTrue(pane.cells()[0][38].reverse)


    def test_ascii_locale_shows_ascii_stand_ins_for_other_glyphs(self):
        pane = self.pane(["1"], env={"LANG": "C", "LC_ALL": "C"}, height=27)
        pane.wait_for_page_text(1, "KAP # Les developpeurs de KAP")
        pane.wait_for_page_text(2, "Com 1 1200 Bauds E 7 1 # Aide:ALT-Z")
        # Said once, below the page, with how to get the full drawing.
        self.assertEqual(pane.lines()[25], START_NOTICE.replace("·", "."))
        self.assertIn("Not a UTF-8 locale", pane.lines()[26])
        self.assertIn("LANG=C.UTF-8", pane.lines()[26])

    def test_ascii_locale_still_reads_the_keys_as_utf8(self):
        peer = self.tcp_peer()
        pane = self.pane(["--com1=tcp://127.0.0.1:%d" % peer.port, "1"],
                         env={"LANG": "C", "LC_ALL": "C"})
        peer.wait_for_bytes(b"\x13\x53")
        pane.wait_for_page_text(2, "Aide:ALT-Z")
        peer.send(b"\x1f\x45\x41Page")
        pane.wait_for_page_text(5, "Page")
        peer.take()
        pane.text("éa")
        peer.wait_for_bytes(b"\x19\x42ea")
        self.assertEqual(peer.take(), b"\x19\x42ea")
        self.assertIn("Page", pane.page_row(5))  # not cleared as by Alt-C

    def test_narrow_terminal_draws_a_column_a_cell(self):
        pane = self.pane(["1"], width=60)
        pane.wait_for_text("Com 1 1200 Bauds E 7 1 ■ Aide:ALT-Z")
        kaptest.wait_for(lambda: pane.lines()[0][38:39] == "F", describe=pane.screen)

    def test_resized_terminal_is_drawn_again(self):
        pane = self.pane(["1"])
        pane.wait_for_page_text(2, "Com 1 1200 Bauds E 7 1 ■ Aide:ALT-Z")
        pane.tmux("resize-window", "-t", "S", "-x", "50", "-y", "25")
        pane.wait_for_text("Com 1 1200 Bauds E 7 1 ■ Aide:ALT-Z")
        pane.tmux("resize-window", "-t", "S", "-x", "80", "-y", "25")
        pane.wait_for_page_text(2, "Com 1 1200 Bauds E 7 1 ■ Aide:ALT-Z")


class Line(kaptest.KapTestCase):
    def test_carrier_mark_and_connection_report(self):
        peer = self.tcp_peer()
        pane = self.pane(["--com1=tcp://127.0.0.1:%d" % peer.port, "1"])
        peer.wait_for_connection()
        kaptest.wait_for(lambda: pane.page_cell(38, 0).char == "C", describe=pane.screen)
        peer.wait_for_bytes(b"\x13\x53")
        self.assertEqual(peer.take(), b"\x13\x53")
        peer.close_connection()
        kaptest.wait_for(lambda: pane.page_cell(38, 0).char == "F", describe=pane.screen)
        self.assertIsNone(pane.exit_status())

    def test_a_burst_at_1200_bit_s_still_takes_its_line_time(self):
        peer = self.tcp_peer()
        pane = self.pane(["--com1=tcp://127.0.0.1:%d" % peer.port, "1"])
        peer.wait_for_connection()
        peer.wait_for_bytes(b"\x13\x53")
        # Six rows from row 1, sent at once: 243 characters, 2 s at 1200 bit/s.
        peer.send(b"\x0c\x1f\x41\x41" + b"A" + b"." * 238 + b"Z")
        kaptest.wait_for(lambda: pane.page_cell(0, 1).char == "A", describe=pane.screen)
        self.assertNotIn("Z", "".join(pane.page_row(row) for row in range(1, 7)),
                         "the whole burst came at once")
        pane.wait_for_page_text(6, "Z")

    def test_received_page_is_shown(self):
        peer = self.tcp_peer()
        pane = self.pane(["--com1=tcp://127.0.0.1:%d" % peer.port, "1"])
        peer.wait_for_connection()
        peer.wait_for_bytes(b"\x13\x53")
        # Clear the page, then text at row 5 column 1 in red.
        peer.send(b"\x0c\x1f\x45\x41\x1b\x41Bonjour")
        pane.wait_for_page_text(5, "Bonjour")
        cell = pane.page_cell(0, 5)
        self.assertEqual(cell.char, "B")
        self.assertEqual(cell.fg, 203)  # bright red

    def test_yellow_is_yellow_where_the_palette_says_so(self):
        # Yellow text (ESC C); F4 then takes the intensity off, leaving PC colour 6.
        for adapter, colour in (("vga", 16 + 36 * 5 + 6 * 3), ("cga", 130)):
            with self.subTest(adapter=adapter):
                peer = self.tcp_peer()
                pane = self.pane(["--adapter=" + adapter,
                                  "--com1=tcp://127.0.0.1:%d" % peer.port, "1"])
                peer.wait_for_connection()
                peer.wait_for_bytes(b"\x13\x53")
                peer.send(b"\x0c\x1f\x45\x41\x1b\x43Jaune")
                pane.wait_for_page_text(5, "Jaune")
                pane.keys("F4")
                kaptest.wait_for(lambda: pane.page_cell(0, 5).fg == colour,
                                 describe=lambda: repr(pane.page_cell(0, 5)))

    def test_record_keeps_what_the_line_delivered(self):
        peer = self.tcp_peer()
        record = os.path.join(self.tmp_dir(), "page.vdt")
        pane = self.pane(["--record=" + record, "--com1=tcp://127.0.0.1:%d" % peer.port, "1"])
        peer.wait_for_connection()
        peer.wait_for_bytes(b"\x13\x53")
        peer.send(b"\x0c\x1f\x45\x41Recorded\x80\x00")
        pane.wait_for_page_text(5, "Recorded")

        def recorded():
            with open(record, "rb") as stream:
                return stream.read() == b"\x0c\x1f\x45\x41Recorded\x80\x00"
        kaptest.wait_for(recorded)

    def test_bell_rings_the_terminal(self):
        peer = self.tcp_peer()
        pane = self.pane(["--com1=tcp://127.0.0.1:%d" % peer.port, "1"])
        peer.wait_for_connection()
        peer.wait_for_bytes(b"\x13\x53")
        self.assertEqual(pane.info("window_bell_flag"), "0")
        peer.send(b"\x07")
        kaptest.wait_for(lambda: pane.info("window_bell_flag") == "1")

    def test_line_bytes_never_reach_the_terminal_as_controls(self):
        peer = self.tcp_peer()
        pane = self.pane(["--com1=tcp://127.0.0.1:%d" % peer.port, "1"])
        peer.wait_for_connection()
        peer.wait_for_bytes(b"\x13\x53")
        peer.send(b"\x0c" + bytes(range(0x80, 0x100)) + b"\x1b[2J\x1b]0;x\x07" + b"END")
        pane.wait_for_text("E N D")
        self.assertEqual(pane.info("alternate_on"), "1")
        self.assertNotEqual(pane.info("pane_title"), "x")  # the OSC did not reach tmux


class TerminalSizes(kaptest.KapTestCase):
    # A terminal type with a title line, as most terminals have.
    TITLED = {"TERM": "tmux-256color"}

    def status_mark(self, pane):
        words = pane.info("pane_title").split()
        return words[-1] if words else ""

    def dial_the_demo(self, pane):
        pane.text("ATDT 3615")
        pane.keys("Enter")

    def test_24_rows_show_every_page_row_and_the_status_row_in_the_title(self):
        pane = self.pane(["1"], height=24, env=self.TITLED)
        # Page row 2 on terminal row 1 (row 1, on terminal row 0, is under the
        # start notice for now): the status row is not on the screen...
        pane.wait_for_page_text(1, "Com 1 1200 Bauds E 7 1 ■ Aide:ALT-Z")
        # ...but in the title, with its mark.
        kaptest.wait_for(lambda: self.status_mark(pane) == "F",
                         describe=lambda: pane.info("pane_title"))
        self.dial_the_demo(pane)
        pane.wait_for_page_text(23, "Votre choix : ..")
        pane.text("6")
        pane.wait_for_page_text(23, "Votre choix : 6.")
        self.assertEqual(pane.info("cursor_y"), "23")
        kaptest.wait_for(lambda: self.status_mark(pane) == "C",
                         describe=lambda: pane.info("pane_title"))

    def test_24_rows_a_start_notice_says_the_next_step(self):
        pane = self.pane(["1"], height=24, env=self.TITLED)
        kaptest.wait_for(lambda: pane.lines()[0] == START_NOTICE, describe=pane.screen)
        pane.wait_for_page_text(1, "Com 1 1200 Bauds E 7 1")
        # Gone after its time, from the page's top row.
        kaptest.wait_for(lambda: pane.page_row(0).startswith("KAP ■ "), describe=pane.screen)

    def test_24_rows_a_service_message_on_row_0_shows_over_the_top_row(self):
        peer = self.tcp_peer()
        pane = self.pane(["--com1=tcp://127.0.0.1:%d" % peer.port, "1"], height=24,
                         env=self.TITLED, before="printf '\\033]2;BEFORE-KAP\\007'; ")
        peer.wait_for_bytes(b"\x13\x53")
        kaptest.wait_for(lambda: self.status_mark(pane) == "C",
                         describe=lambda: pane.info("pane_title"))
        # A page, then a message on row 0 and back (LF) to the page.
        peer.send(b"\x0c\x1f\x45\x41Page\x1f\x40\x41Service inexistant\x0a")
        kaptest.wait_for(lambda: pane.lines()[0].startswith("Service inexistant"),
                         describe=pane.screen)
        self.assertIn("P a g e", pane.lines()[4])
        self.assertEqual(pane.info("pane_title"), "KAP Service inexistant C")
        # The call over, the message is not left in the title.
        peer.close_connection()
        kaptest.wait_for(lambda: pane.info("pane_title") == "KAP F",
                         describe=lambda: pane.info("pane_title"))
        # The terminal's own title comes back from its title stack.
        pane.keys("M-x")
        self.assertEqual(pane.wait_for_exit(), 0)
        self.assertEqual(pane.info("pane_title"), "BEFORE-KAP")

    def test_a_smaller_terminal_says_what_it_needs_and_follows_the_cursor(self):
        pane = self.pane(["1"], height=20)
        pane.wait_for_text("KAP needs a terminal of 40 columns and 24 rows")
        self.assertEqual(pane.lines()[19].strip(), "KAP needs a terminal of 40 columns and 24 rows")
        pane.wait_for_page_text(1, "Com 1 1200 Bauds")
        self.dial_the_demo(pane)
        # The cursor goes to the page's last row: the rows above it slide up.
        pane.wait_for_page_text(18, "Votre choix : ..")
        self.assertEqual(pane.info("cursor_y"), "18")

    def test_terminals_that_cannot_move_the_cursor_are_refused(self):
        for term, reason in (("dumb", "cannot move its cursor"), ("no-such-terminal", "unknown")):
            with self.subTest(term=term):
                pane = self.pane(["1"], env={"TERM": term})
                self.assertEqual(pane.wait_for_exit(), 2)
                self.assertIn(reason, pane.screen())
                self.assertIn("TERM=" + term, pane.screen())
                self.assertEqual(pane.info("alternate_on"), "0")

    def test_double_width_text_reads_as_written(self):
        peer = self.tcp_peer()
        pane = self.pane(["--com1=tcp://127.0.0.1:%d" % peer.port, "1"])
        peer.wait_for_connection()
        peer.wait_for_bytes(b"\x13\x53")
        peer.send(b"\x0c\x1f\x45\x41ALT_X ____ END")
        pane.wait_for_page_text(5, "END")
        self.assertTrue(pane.lines()[5].startswith("A L T _ X   _______   E N D"), pane.screen())


class Ending(kaptest.KapTestCase):
    def test_sigterm_gives_the_terminal_back(self):
        pane = self.pane(["1"], before="echo BEFORE-KAP; ")
        pane.wait_for_page_text(2, "Aide:ALT-Z")
        os.kill(pane.program_pid(), signal.SIGTERM)
        self.assertEqual(pane.wait_for_exit(), 128 + signal.SIGTERM)
        self.assertEqual(pane.info("alternate_on"), "0")
        self.assertEqual(pane.info("cursor_flag"), "1")
        self.assertIn("BEFORE-KAP", pane.screen())
        self.assertNotIn("Aide", pane.screen())

    def test_sighup_gives_the_terminal_back(self):
        pane = self.pane(["1"])
        pane.wait_for_page_text(2, "Aide:ALT-Z")
        os.kill(pane.program_pid(), signal.SIGHUP)
        self.assertEqual(pane.wait_for_exit(), 128 + signal.SIGHUP)
        self.assertEqual(pane.info("alternate_on"), "0")


if __name__ == "__main__":
    unittest.main()
