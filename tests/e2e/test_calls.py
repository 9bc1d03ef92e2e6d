"""How calls on the network lines begin and end, against python3-websockets,
node's ws and our stand-ins in tests/peers: keep-alive pings on a slow line,
the Close said on every hang-up, the far end's reason on the notice row and
on the modem's reason line, and every failure told, with F10 calling again.

Direct lines (--com1=...) are run 29 rows high, so their notices show on the
rows below the page (up to four).
"""

import os
import signal
import socket
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kaptest  # noqa: E402

MARK_COL = 38
NOTICE_ROW = 25
NOTICE_ROWS = 4
PEERS = os.path.join(kaptest.SOURCE_DIR, "tests", "peers")
NODE_SERVICE = ["node", os.path.join(PEERS, "ws_node_service.js")]


class CallTestCase(kaptest.KapTestCase):
    def ws_peer(self, *args):
        return self.shared_peer("ws_service.py", *args)

    def node_peer(self, *args):
        peer = self.peer(NODE_SERVICE + [str(a) for a in args])
        return peer, int(peer.wait_for_event("port ").split()[1])

    def direct(self, target, *program_args):
        return self.pane(["--com1=" + target, "1"] + list(program_args),
                         height=NOTICE_ROW + NOTICE_ROWS)

    def notice(self, pane):
        """The rows below the page, blanks run together."""
        return " ".join(" ".join(pane.lines()[NOTICE_ROW:]).split())

    def wait_for_notice(self, pane, text, deadline=kaptest.DEFAULT_DEADLINE):
        kaptest.wait_for(lambda: text in self.notice(pane), deadline, pane.screen)

    def mark(self, pane):
        return pane.page_row(0)[MARK_COL]

    def wait_for_mark(self, pane, letter):
        kaptest.wait_for(lambda: self.mark(pane) == letter, describe=pane.screen)

    def modem(self, *host_args, program=("1",)):
        pane = self.pane(list(host_args) + list(program))
        pane.wait_for_page_text(2, "Com 1")
        return pane

    def dial(self, pane, target):
        pane.text("ATDT " + target)
        pane.keys("Enter")

    def page_text(self, pane):
        """The page's rows end to end, blanks run together: a line the page
        or the modem broke reads whole."""
        return " ".join("".join(pane.page_row(row) for row in range(1, 25)).split())

    def wait_for_modem_text(self, pane, text, deadline=kaptest.DEFAULT_DEADLINE):
        kaptest.wait_for(lambda: text in self.page_text(pane), deadline, pane.screen)


class KeepAlive(CallTestCase):
    def test_a_slow_line_answers_the_pings_of_a_page_that_takes_half_a_minute(self):
        # 3 KB at 1200 bit/s: 25 s of painting, while the service wants each
        # pong within 2 s of its ping.
        page = b"\x0c" + bytes(0x41 + i % 26 for i in range(3000)) + b"\x1f\x41\x41END-OF-PAGE"
        runs = []
        for name, (peer, port) in (("python3-websockets", self.ws_peer("keepalive", 2, 2)),
                                   ("node ws", self.node_peer("keepalive", 2))):
            pane = self.direct("ws://127.0.0.1:%d/" % port)
            peer.wait_for_event("text 1353")  # the connection report
            peer.command("send " + page.hex())
            runs.append((name, peer, pane))
        for name, peer, pane in runs:
            with self.subTest(server=name):
                pane.wait_for_page_text(1, "END-OF-PAGE", 60)
                self.assertFalse([e for e in peer.snapshot() if e.startswith("closed")])
                self.assertEqual(self.mark(pane), "C")
                pane.text("k")
                peer.wait_for_event("text 6b")


class HangingUp(CallTestCase):
    """Each way of ending a call says Close (1000), and the service logs it."""

    def endings(self):
        def alt_h(pane):
            pane.keys("M-h")

        def alt_x(pane):
            pane.keys("M-x")

        def sigterm(pane):
            os.kill(pane.program_pid(), signal.SIGTERM)
        return (("Alt-H", alt_h, None), ("Alt-X", alt_x, 0), ("SIGTERM", sigterm, 128 + 15))

    def test_every_hang_up_of_a_direct_line_says_close(self):
        runs = []
        for server in ("python3-websockets", "node ws"):
            for ending, end, status in self.endings():
                peer, port = self.ws_peer("plain") if server != "node ws" else self.node_peer()
                pane = self.direct("ws://127.0.0.1:%d/" % port)
                runs.append((server, ending, end, status, peer, pane))
        for server, ending, end, status, peer, pane in runs:
            with self.subTest(server=server, ending=ending):
                peer.wait_for_event("text 1353")
                end(pane)
                self.assertEqual(peer.wait_for_event("closed"), "closed 1000 ")
                if status is not None:
                    self.assertEqual(pane.wait_for_exit(), status)

    def test_a_call_the_modem_made_says_close_when_it_hangs_up(self):
        peer, port = self.ws_peer("plain")
        pane = self.modem()
        self.dial(pane, "ws://127.0.0.1:%d/" % port)
        peer.wait_for_event("text 1353")
        pane.keys("M-h")
        self.assertEqual(peer.wait_for_event("closed"), "closed 1000 ")
        self.wait_for_modem_text(pane, "NO CARRIER")

    def test_a_service_ending_the_call_on_connexion_fin_hears_close_answered(self):
        peer, port = self.ws_peer("ends-on-fin")
        pane = self.direct("ws://127.0.0.1:%d/" % port)
        peer.wait_for_event("text 1353")
        pane.keys("F10")
        self.assertEqual(peer.wait_for_event("closed"), "closed 1000 ")
        self.wait_for_notice(pane, "the service closed the connection (1000)")


class Reasons(CallTestCase):
    def test_a_close_reason_in_utf8_shows_as_written_and_in_ascii_on_the_modems_line(self):
        direct_peer, direct_port = self.ws_peer("locked")
        modem_peer, modem_port = self.ws_peer("locked")
        direct = self.direct("ws://127.0.0.1:%d/" % direct_port)
        modem = self.modem()
        self.dial(modem, "ws://127.0.0.1:%d/" % modem_port)
        self.wait_for_notice(direct, "the service closed the connection (4000: fermé à clé) - F10")
        self.wait_for_modem_text(modem, "NO CARRIER")
        self.assertIn("the service closed the connection (4000: ferme a cle)",
                      self.page_text(modem))
        # What the service sent before it closed was shown first.
        self.assertIn("PAGE", modem.page_row(1))
        self.assertIn("PAGE", direct.page_row(1))

    def test_a_service_that_closes_right_after_a_long_page_is_the_far_end_closing(self):
        page = b"\x0c" + bytes(0x41 + i % 26 for i in range(20000)) + b"\x1f\x41\x41LAST-ROW"
        listener = socket.socket()
        self.addCleanup(listener.close)
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        # At 38400 bit/s, five seconds of painting; keys typed meanwhile go to
        # a connection the service has already closed.
        pane = self.modem(program=("1", "7", "38400"))
        self.dial(pane, "tcp://127.0.0.1:%d" % listener.getsockname()[1])
        listener.settimeout(kaptest.DEFAULT_DEADLINE)
        connection, _ = listener.accept()
        connection.sendall(page)
        connection.close()
        self.wait_for_mark(pane, "C")
        pane.text("abc")
        kaptest.wait_for(lambda: pane.page_row(12).strip(), describe=pane.screen)
        pane.text("def")
        self.wait_for_modem_text(pane, "NO CARRIER", 60)
        self.assertIn("LAST-ROW", pane.page_row(1))
        self.assertIn("connection closed by the far end", self.page_text(pane))
        self.assertNotIn("Broken pipe", self.page_text(pane))


class Failures(CallTestCase):
    """Every line form says why a call failed; a direct line says so below the
    page and calls again on F10."""

    def test_a_service_that_never_answers_the_handshake_is_given_up_after_30_seconds(self):
        direct_peer, direct_port = self.ws_peer("silent")
        modem_peer, modem_port = self.ws_peer("silent")
        target = "ws://127.0.0.1:%d/" % direct_port
        direct = self.direct(target)
        self.wait_for_notice(direct, "calling %s ..." % target)
        direct_peer.wait_for_event("connected")
        modem = self.modem()
        modem_target = "ws://127.0.0.1:%d/" % modem_port
        self.dial(modem, modem_target)
        modem_peer.wait_for_event("connected")
        self.wait_for_notice(direct, "no answer from %s (timed out) - F10" % target, 45)
        self.wait_for_modem_text(modem, "NO ANSWER", 45)
        self.assertIn("no answer from %s (timed out)" % modem_target, self.page_text(modem))
        self.assertEqual(direct_peer.wait_for_event("closed"), "closed")  # let go
        direct.keys("F10")
        kaptest.wait_for(lambda: direct_peer.snapshot().count("connected") == 2,
                         describe=lambda: repr(direct_peer.snapshot()))

    def test_a_service_that_answers_no_http_is_refused_at_once(self):
        peer, port = self.ws_peer("not-http")
        pane = self.direct("ws://127.0.0.1:%d/" % port)
        self.wait_for_notice(pane, "does not speak HTTP: 'SSH-2.0-OpenSSH_9.2p1 Debian-2'", 5)

    def test_a_dead_call_is_given_up_after_two_silent_intervals_and_f10_calls_again(self):
        peer, port = self.ws_peer("deaf")
        pane = self.direct("ws://127.0.0.1:%d/ ping=1" % port)
        peer.wait_for_event("connected")
        self.wait_for_mark(pane, "C")
        self.wait_for_notice(pane, "no answer for 2 s - F10 (CONNEXION/FIN) calls again")
        self.wait_for_mark(pane, "F")
        pane.keys("F10")
        kaptest.wait_for(lambda: peer.snapshot().count("connected") == 2,
                         describe=lambda: repr(peer.snapshot()))
        self.wait_for_mark(pane, "C")

    def test_a_network_serial_port_says_why_it_is_down_and_f10_calls_again(self):
        port = kaptest.free_port()
        pane = self.direct("rfc2217://127.0.0.1:%d" % port)
        self.wait_for_notice(pane, "connection refused - F10 (CONNEXION/FIN) calls again")
        listener = socket.socket()
        self.addCleanup(listener.close)
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind(("127.0.0.1", port))
        listener.listen(1)
        listener.settimeout(kaptest.DEFAULT_DEADLINE)
        pane.keys("F10")
        connection, _ = listener.accept()
        # The port goes away mid-call.
        connection.close()
        self.wait_for_notice(pane, "connection closed by the far end - F10")
        pane.keys("F10")
        again, _ = listener.accept()
        again.close()

    def test_the_modem_says_why_with_or_without_a_recording(self):
        record = os.path.join(self.tmp_dir(), "call.vdt")
        refused = "tcp://127.0.0.1:%d" % kaptest.free_port()
        for args in ([], ["--record=" + record]):
            with self.subTest(args=args):
                pane = self.modem(*args)
                self.dial(pane, refused)
                self.wait_for_modem_text(pane, "BUSY")
                self.assertIn("connection refused", self.page_text(pane))
                self.dial(pane, "nosuch")
                self.wait_for_modem_text(pane, "ERROR")
                self.assertIn("no service is called 'nosuch'", self.page_text(pane))


if __name__ == "__main__":
    unittest.main()
