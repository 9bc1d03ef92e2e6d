"""Pasted text and the local commands: a paste goes to the line at typing
pace between the terminal's paste marks, a key typed meanwhile stops the rest
of it, and Alt-X never waits behind it."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kaptest  # noqa: E402


class Paste(kaptest.KapTestCase):
    def connected(self):
        peer = self.tcp_peer()
        pane = self.pane(["--com1=tcp://127.0.0.1:%d" % peer.port, "1"])
        peer.wait_for_bytes(b"\x13\x53")
        pane.wait_for_page_text(2, "Aide:ALT-Z")
        peer.take()
        return peer, pane

    def paste(self, pane, text):
        pane.tmux("set-buffer", "-b", "paste", text)
        pane.tmux("paste-buffer", "-p", "-b", "paste", "-t", "S")

    def test_alt_x_does_not_wait_behind_a_long_paste(self):
        peer, pane = self.connected()
        self.paste(pane, "p" * 3000)
        pane.keys("M-x")
        # Behind the paste it would take 150 s at typing pace.
        self.assertEqual(pane.wait_for_exit(), 0)
        self.assertLess(len(peer.received), 3000)
        self.assertEqual(pane.info("alternate_on"), "0")

    def test_typed_key_stops_the_rest_of_the_paste(self):
        peer, pane = self.connected()
        self.paste(pane, "p" * 2000)
        kaptest.wait_for(lambda: len(peer.received) >= 5)
        pane.text("k")
        peer.wait_for_bytes(b"k")
        received = bytes(peer.received)
        self.assertEqual(set(received[:-1]), {ord("p")})
        self.assertLess(received.count(b"p"), 2000)
        self.assertNotIn(b"\x1b", received)  # the paste marks are not typed

    def test_paste_is_typed_to_the_line(self):
        peer, pane = self.connected()
        self.paste(pane, "3615 KAP")
        peer.wait_for_bytes(b"3615 KAP")
        self.assertEqual(peer.take(), b"3615 KAP")


if __name__ == "__main__":
    unittest.main()
