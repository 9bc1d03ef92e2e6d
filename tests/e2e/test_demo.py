"""The built-in modem and the demo service, driven as a user would: AT
commands typed on the keyboard, the demo's pages on the screen, the hang-up
with Alt-H, and a call to a local TCP service through the phone book."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kaptest  # noqa: E402

MARK_COL = 38


class DemoCall(kaptest.KapTestCase):
    def start(self, *extra):
        pane = self.pane(list(extra) + ["1"])
        pane.wait_for_page_text(2, "Com 1 1200 Bauds")
        return pane

    def mark(self, pane):
        return pane.page_row(0)[MARK_COL]

    def wait_for_mark(self, pane, letter):
        kaptest.wait_for(lambda: self.mark(pane) == letter, describe=pane.screen)

    def dial(self, pane, number):
        pane.text("ATDT " + number)
        pane.keys("Enter")

    def test_dial_the_demo_navigate_and_hang_up(self):
        record = os.path.join(self.pane_dir(), "received.vdt")
        pane = self.start("--record=" + record)
        self.dial(pane, "3615")
        pane.wait_for_page_text(5, "Bienvenue sur le service de démo")
        self.assertEqual(self.mark(pane), "C")
        def recorded():
            with open(record, "rb") as received:
                return received.read()
        # What the service sent, without the modem's echo and its answer.
        data = kaptest.wait_for(recorded, describe=lambda: "nothing recorded")
        self.assertTrue(data.startswith(b"\x0c"), data[:40])
        self.assertNotIn(b"ATDT", data)
        self.assertNotIn(b"CONNECT", data)
        pane.wait_for_page_text(24, "Votre choix : ..")

        pane.text("6")
        pane.wait_for_page_text(24, "Votre choix : 6.")
        pane.keys("Enter")  # ENVOI, now that carrier is up
        pane.wait_for_page_text(2, "I d e n t i f i c a t i o n")  # double size
        pane.wait_for_page_text(13, "Br0")
        pane.wait_for_page_text(14, "01 42 72 30 04")

        pane.keys("M-h")
        self.wait_for_mark(pane, "F")
        kaptest.wait_for(lambda: "NO CARRIER" in "\n".join(
            pane.page_row(row) for row in range(25)), describe=pane.screen)

    def test_fin_says_goodbye_and_the_modem_reports_no_carrier(self):
        pane = self.start()
        self.dial(pane, "36 15")
        pane.wait_for_page_text(5, "Bienvenue")
        pane.keys("F10")  # CONNEXION/FIN
        pane.wait_for_page_text(10, "A u   r e v o i r")
        kaptest.wait_for(lambda: "Merci" in pane.page_row(14), describe=pane.screen)
        kaptest.wait_for(lambda: "NO CARRIER" in pane.page_row(15), describe=pane.screen)
        self.wait_for_mark(pane, "F")
        # The modem takes commands again.
        pane.text("ATI")
        pane.keys("Enter")
        kaptest.wait_for(lambda: any("KAP built-in Hayes modem" in pane.page_row(row)
                                     for row in range(25)), describe=pane.screen)

    def test_phone_book_entry_reaches_a_tcp_service(self):
        peer = self.tcp_peer()
        pane = self.start("--dial=3614=tcp://127.0.0.1:%d" % peer.port)
        self.dial(pane, "3614")
        peer.wait_for_connection()
        peer.wait_for_bytes(b"\x13\x53")  # the program's connection report
        self.wait_for_mark(pane, "C")
        peer.send(b"\x0c\x1f\x45\x41Service TCP")
        pane.wait_for_page_text(5, "Service TCP")
        pane.text("x")
        peer.wait_for_bytes(b"x")
        peer.close_connection()
        self.wait_for_mark(pane, "F")
        # Why the call ended, on a line of its own before the result.
        kaptest.wait_for(lambda: "NO CARRIER" in pane.page_row(7), describe=pane.screen)
        self.assertIn("closed by the far end", pane.page_row(6))

    def test_escape_to_command_mode_and_hang_up(self):
        pane = self.start()
        self.dial(pane, "3615")
        pane.wait_for_page_text(24, "Votre choix")  # the whole page is in
        # One second of silence, "+++", one second of silence: the modem
        # says OK and keeps the call up.
        pane.text("+++")
        kaptest.wait_for(lambda: any("OK" in pane.page_row(row) for row in range(1, 25)),
                         describe=pane.screen)
        self.assertEqual(self.mark(pane), "C")
        # With carrier up, Enter sends ENVOI; Ctrl-J sends a plain CR.
        pane.text("ATH")
        pane.keys("C-j")
        self.wait_for_mark(pane, "F")

    def test_demo_as_the_line_itself(self):
        pane = self.start("--com1=demo")
        pane.wait_for_page_text(5, "Bienvenue sur le service de démo")
        self.assertEqual(self.mark(pane), "C")
        pane.text("2")
        pane.keys("Enter")
        pane.wait_for_page_text(12, "Chaque caractère mosaïque")

    def pane_dir(self):
        directory = tempfile.mkdtemp(prefix="kapdemo-")

        def remove():
            for name in os.listdir(directory):
                os.unlink(os.path.join(directory, name))
            os.rmdir(directory)
        self.addCleanup(remove)
        return directory


if __name__ == "__main__":
    unittest.main()
