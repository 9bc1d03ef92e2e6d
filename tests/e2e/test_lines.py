"""The lines behind COM1 against real peers: a raw TCP service, a WebSocket
service, RFC 2217 servers (pyserial's port manager, ser2net over a pty), a
recorded page played back, the recording of a call, and lines that fail or
talk nonsense.

The peers that run as their own processes are the shared ones in tests/peers:
they print one event a line on stdout and take commands one a line on stdin.
"""

import binascii
import os
import random
import re
import signal
import socket
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kaptest  # noqa: E402

HERE = os.path.abspath(__file__)
SOURCE_DIR = os.environ.get("KAP_SOURCE_DIR", os.path.dirname(os.path.dirname(
    os.path.dirname(HERE))))
MARK_COL = 38
CONNECTION_REPORT = b"\x13\x53"

# Clear the page, go to row 10 column 5, green letters, then "Café" with the
# é as SS2 + acute accent + e.
PAGE = b"\x0c\x1f\x4a\x45\x1b\x42Caf\x19\x42\x65 au lait"
PAGE_ROW, PAGE_COL, PAGE_TEXT = 10, 4, "Café au lait"


# Whatever sequence noise left open, these bytes close it, and they open none.
SETTLE = b"@@@@"


def noise(seed, length):
    """Random bytes without BEL, which holds the program's loop half a second
    a beep while the line keeps filling the receive ring."""
    generator = random.Random(seed)
    values = [b for b in range(256) if b & 0x7F != 0x07]
    return bytes(generator.choice(values) for _ in range(length))


def rgb(colour):
    """Red, green and blue (0 to 5) of a captured 256-colour or 24-bit colour."""
    if isinstance(colour, tuple):
        return tuple(round(c * 5 / 255) for c in colour)
    if isinstance(colour, int) and 16 <= colour <= 231:
        n = colour - 16
        return (n // 36, n // 6 % 6, n % 6)
    return None


def is_green(colour):
    shade = rgb(colour)
    return shade is not None and shade[1] > 0 and shade[0] < shade[1] and shade[2] < shade[1]


def listening(port):
    """Whether something listens on 127.0.0.1:port, without connecting to it."""
    wanted = "0100007F:%04X" % port
    with open("/proc/net/tcp") as table:
        return any(fields[1] == wanted and fields[3] == "0A"
                   for fields in (line.split() for line in table.readlines()[1:]))


class LineTestCase(kaptest.KapTestCase):

    def mark(self, pane):
        return pane.page_row(0)[MARK_COL]

    def wait_for_mark(self, pane, letter, deadline=kaptest.DEFAULT_DEADLINE):
        kaptest.wait_for(lambda: self.mark(pane) == letter, deadline, pane.screen)

    def assert_page_shown(self, pane):
        pane.wait_for_page_text(PAGE_ROW, PAGE_TEXT)
        self.assertEqual(pane.page_row(PAGE_ROW).index(PAGE_TEXT), PAGE_COL, pane.screen())
        for offset in range(len(PAGE_TEXT)):
            cell = pane.page_cell(PAGE_COL + offset, PAGE_ROW)
            if cell.char != " ":
                self.assertTrue(is_green(cell.fg), "%d: %r" % (offset, cell))

    def quit_with_alt_x(self, pane):
        pane.keys("M-x")
        self.assertEqual(pane.wait_for_exit(), 0)
        self.assertEqual(pane.info("alternate_on"), "0")

    def ser2net_over_pty(self, serial_options, more_config=""):
        """ser2net serving one end of a pty pair over RFC 2217: its port, the
        end it drives and the far end, which stands for the device."""
        directory = self.tmp_dir()
        near, far = os.path.join(directory, "near"), os.path.join(directory, "far")
        self.peer(["socat", "pty,raw,echo=0,link=" + near, "pty,raw,echo=0,link=" + far])
        kaptest.wait_for(lambda: os.path.exists(near) and os.path.exists(far))
        port = kaptest.free_port()
        config = os.path.join(directory, "ser2net.yaml")
        with open(config, "w") as out:
            out.write("connection: &line\n"
                      "  accepter: telnet(rfc2217),tcp,127.0.0.1,%d\n"
                      "  connector: serialdev,%s,%s,local\n" % (port, near, serial_options))
            out.write(more_config)
        self.peer(["ser2net", "-n", "-d", "-u", "-P", os.path.join(directory, "pid"),
                   "-c", config])
        kaptest.wait_for(lambda: listening(port))
        return port, near, far


class TcpLine(LineTestCase):
    def test_page_appears_at_its_place_in_its_colour(self):
        peer = self.tcp_peer()
        pane = self.pane(["--com1=tcp://127.0.0.1:%d" % peer.port, "1"])
        peer.wait_for_connection()
        peer.wait_for_bytes(CONNECTION_REPORT)
        self.wait_for_mark(pane, "C")
        peer.send(PAGE)
        self.assert_page_shown(pane)
        # The page was cleared: nothing is left of the banner.
        self.assertNotIn("Aide:ALT-Z", pane.screen())
        pane.text("é")
        peer.wait_for_bytes(b"\x19\x42\x65")

    def test_record_holds_exactly_what_the_server_sent(self):
        peer = self.tcp_peer()
        record = os.path.join(self.tmp_dir(), "call.vdt")
        pane = self.pane(["--record=" + record, "--com1=tcp://127.0.0.1:%d" % peer.port,
                          "1", "9600"])
        peer.wait_for_connection()
        peer.wait_for_bytes(CONNECTION_REPORT)
        # Every byte value, telnet's IAC included, in a few pieces.
        pieces = [PAGE, bytes(range(256)), b"\xff\xff\xfb\x01", noise(2217, 1000),
                  SETTLE + b"\x0cEND"]
        sent = b"".join(pieces)
        for piece in pieces:
            peer.send(piece)

        def recorded():
            with open(record, "rb") as stream:
                return stream.read()
        kaptest.wait_for(lambda: len(recorded()) >= len(sent), 30,
                         lambda: "recorded %d of %d" % (len(recorded()), len(sent)))
        self.assertEqual(recorded(), sent)
        pane.wait_for_page_text(1, "END")
        self.quit_with_alt_x(pane)
        # The timing file counts every byte, and util-linux's player reads it.
        with open(record + ".timing") as timing:
            counts = [int(line.split()[1]) for line in timing]
        self.assertEqual(sum(counts), len(sent))
        self.assertGreater(len(counts), 1)
        # It skips the header line that script(1) puts before a typescript.
        typescript = record + ".typescript"
        with open(typescript, "wb") as out:
            out.write(b"\n" + sent)
        replayed = subprocess.run(["timeout", "20", "scriptreplay", "--divisor", "1000",
                                   "-t", record + ".timing", typescript], capture_output=True)
        self.assertEqual(replayed.returncode, 0, replayed.stderr)
        self.assertEqual(replayed.stdout.removesuffix(b"\n"), sent)

    def test_a_recording_that_cannot_be_written_stops_and_the_call_goes_on(self):
        directory = self.tmp_dir()
        limited = os.path.join(directory, "limited.vdt")
        # A file size limit is a failed write (EFBIG), not the end of the program.
        for record, before in (("/dev/full", ""), (limited, "ulimit -f 1; ")):
            with self.subTest(record=record):
                peer = self.tcp_peer()
                pane = self.pane(["--record=" + record, "--com1=tcp://127.0.0.1:%d" % peer.port,
                                  "1", "9600"], height=26, before=before)
                peer.wait_for_connection()
                peer.wait_for_bytes(CONNECTION_REPORT)
                sent = b"\x0c" + noise(11, 2000) + SETTLE + b"\x0c\x1f\x41\x41FIRST"
                peer.send(sent)
                pane.wait_for_page_text(1, "FIRST", 30)
                # Told below the page, once; the page and the call go on.
                kaptest.wait_for(lambda: "incomplete" in pane.lines()[25], describe=pane.screen)
                self.assertIn(record, pane.lines()[25])
                peer.send(b"\x0c\x1f\x42\x41SECOND")
                pane.wait_for_page_text(2, "SECOND")
                pane.text("k")
                peer.wait_for_bytes(b"k")
                self.quit_with_alt_x(pane)
                self.assertIn("kap: recording incomplete: " + record, pane.screen())
                if record == limited:
                    # What was written before the limit is the call's beginning.
                    with open(record, "rb") as kept:
                        data = kept.read()
                    self.assertEqual(len(data), 512)
                    self.assertEqual(data, sent[:512])

    def test_a_timed_recording_replays_at_its_pace(self):
        directory = self.tmp_dir()
        page = os.path.join(directory, "call.vdt")
        first = b"\x0c\x1f\x41\x41FIRST"
        second = b"\x1f\x42\x41SECOND"
        with open(page, "wb") as out:
            out.write(first + second)
        pause = 3
        with open(page + ".timing", "w") as out:
            out.write("0.050000 %d\n%d.000000 %d\n" % (len(first), pause, len(second)))
        started = time.monotonic()  # before the program starts, so never late
        pane = self.pane(["--com1=file:" + page, "1", "9600"])
        pane.wait_for_page_text(1, "FIRST")
        pane.wait_for_page_text(2, "SECOND", 30)
        self.assertGreaterEqual(time.monotonic() - started, pause)
        self.quit_with_alt_x(pane)


class WebSocketLine(LineTestCase):
    def test_page_as_a_binary_frame_and_one_text_frame_a_key(self):
        peer, port = self.shared_peer("ws_service.py", "plain")
        pane = self.pane(["--com1=ws://127.0.0.1:%d/" % port, "1"])
        peer.wait_for_event("connected /")
        peer.wait_for_event("text " + binascii.hexlify(CONNECTION_REPORT).decode())
        peer.command("send " + binascii.hexlify(PAGE).decode())
        self.wait_for_mark(pane, "C")
        self.assert_page_shown(pane)
        before = len(peer.snapshot())
        pane.text("a")
        pane.keys("Enter")
        pane.text("é")
        # SEP + code and SS2 + accent + letter each leave as one frame.
        expected = ["text 61", "text 1341", "text 194265"]
        kaptest.wait_for(lambda: [e for e in peer.snapshot()[before:]
                                  if e.startswith("text ")] == expected,
                         describe=lambda: repr(peer.snapshot()[before:]))
        self.assertFalse([e for e in peer.snapshot() if e.startswith("binary ")])
        self.quit_with_alt_x(pane)


class StandInRfc2217(LineTestCase):
    """pyserial's port manager over a serial port whose carrier the test sets."""

    def start(self, *program_args):
        peer, port = self.shared_peer("line_peer.py", "rfc2217")
        pane = self.pane(["--com%s=rfc2217://127.0.0.1:%d" % (program_args[0], port)] +
                         list(program_args))
        peer.wait_for_event("connected")
        return peer, pane

    def test_carrier_bytes_both_ways_and_speed(self):
        peer, pane = self.start("1", "9600")
        peer.wait_for_event("set baudrate 9600")
        peer.wait_for_event("set bytesize 7")
        peer.wait_for_event("set parity E")
        peer.wait_for_event("set dtr True")
        self.wait_for_mark(pane, "F")
        self.assertEqual(peer.data(), b"")  # nothing goes out before carrier

        peer.command("cd 1")
        self.wait_for_mark(pane, "C")
        peer.wait_for_data(CONNECTION_REPORT)
        peer.command("send " + binascii.hexlify(PAGE).decode())
        self.assert_page_shown(pane)
        pane.text("x")
        peer.wait_for_data(CONNECTION_REPORT + b"x")

        peer.command("cd 0")
        self.wait_for_mark(pane, "F")
        self.assertIsNone(pane.exit_status())
        # A new carrier is a new connection, reported again.
        peer.command("cd 1")
        self.wait_for_mark(pane, "C")
        peer.wait_for_data(CONNECTION_REPORT + b"x" + CONNECTION_REPORT)
        self.quit_with_alt_x(pane)

    def test_the_port_gets_back_its_settings_however_the_program_ends(self):
        # The stand-in port starts at 9600 8N1 and tells it when asked.
        endings = (("Alt-X", lambda pane: pane.keys("M-x"), 0),
                   ("SIGTERM", lambda pane: os.kill(pane.program_pid(), signal.SIGTERM),
                    128 + signal.SIGTERM))
        for name, end, status in endings:
            with self.subTest(ending=name):
                peer, pane = self.start("1", "4800")
                peer.wait_for_event("settings 4800 7 E 1")
                end(pane)
                self.assertEqual(pane.wait_for_exit(), status)

                def last_settings():
                    return [e for e in peer.snapshot() if e.startswith("settings ")][-1]
                kaptest.wait_for(lambda: last_settings().startswith("settings 9600 8 N 1 "),
                                 describe=lambda: repr(peer.snapshot()))

    def test_speed_change_on_the_command_line_formats(self):
        for args, baud, bytesize, parity in ((["2", "300", "8"], "300", "8", "N"),
                                             (["1", "4800", "7"], "4800", "7", "E")):
            with self.subTest(args=args):
                peer, pane = self.start(*args)
                peer.wait_for_event("set baudrate " + baud)
                peer.wait_for_event("set bytesize " + bytesize)
                peer.wait_for_event("set parity " + parity)
                pane.wait_for_page_text(2, "Com %s %s Bauds" % (args[0], baud))


class Ser2netOverPty(LineTestCase):
    def test_typed_bytes_reach_the_pty_and_its_speed_follows(self):
        port, near, far = self.ser2net_over_pty("9600n81")
        far_fd = os.open(far, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        self.addCleanup(os.close, far_fd)

        pane = self.pane(["--com1=rfc2217://127.0.0.1:%d" % port, "1", "4800"])
        pane.wait_for_page_text(2, "Com 1 4800 Bauds E 7 1")

        def settings():
            return subprocess.run(["timeout", "10", "stty", "-a", "-F", near], capture_output=True,
                                  text=True).stdout
        # The speed only: a pty keeps cs8 and no parity whatever it is asked.
        kaptest.wait_for(lambda: "speed 4800 baud" in settings(), describe=settings)

        received = bytearray()

        def far_end_has(expected):
            try:
                received.extend(os.read(far_fd, 4096))
            except BlockingIOError:
                pass
            return received.endswith(expected)
        pane.text("ATZ")
        kaptest.wait_for(lambda: far_end_has(b"ATZ"), describe=lambda: repr(received))

        os.write(far_fd, b"\x0c\x1f\x45\x41Par le port")
        pane.wait_for_page_text(5, "Par le port")
        self.wait_for_mark(pane, "F")  # ser2net reports no carrier over a pty
        self.quit_with_alt_x(pane)


class Ser2netPortLeftAsFound(LineTestCase):
    """ser2net keeping its pty open between calls, as a port whose device
    never hangs up: what a call leaves is what its next caller finds."""

    def test_the_speed_and_stop_bits_it_had_come_back_after_the_call(self):
        port, near, _ = self.ser2net_over_pty(
            "9600n82",
            "  options:\n"
            "    max-connections: 2\n"
            # A reverse connection that never comes keeps the pty open.
            "    connback: telnet,tcp,127.0.0.1,%d\n" % kaptest.free_port())

        def speed_and_stop_bits():
            words = subprocess.run(["timeout", "10", "stty", "-a", "-F", near],
                                   capture_output=True, text=True).stdout.replace(";", "").split()
            speed = words[words.index("speed") + 1] if "speed" in words else "?"
            return speed + (" cstopb" if "cstopb" in words else " -cstopb")
        kaptest.wait_for(lambda: speed_and_stop_bits() == "9600 cstopb",
                         describe=speed_and_stop_bits)

        pane = self.pane(["--com1=rfc2217://127.0.0.1:%d" % port, "1", "4800"])
        kaptest.wait_for(lambda: speed_and_stop_bits() == "4800 -cstopb",
                         describe=speed_and_stop_bits)
        self.quit_with_alt_x(pane)
        kaptest.wait_for(lambda: speed_and_stop_bits() == "9600 cstopb",
                         describe=speed_and_stop_bits)


class TelnetGateway(LineTestCase):
    """A gateway's telnet port that takes its first read for the connection
    report (tests/peers/telnet_gateway.py)."""

    def test_the_report_is_one_read_and_the_first_text_typed_arrives_whole(self):
        for how in ("telnet line", "raw TCP through the modem"):
            with self.subTest(how=how):
                peer, port = self.shared_peer("telnet_gateway.py")
                if how == "telnet line":
                    pane = self.pane(["--com1=127.0.0.1:%d" % port, "1"])
                else:
                    pane = self.pane(["1"])
                    pane.wait_for_page_text(2, "Aide:ALT-Z")
                    pane.text("ATDT tcp://127.0.0.1:%d" % port)
                    pane.keys("Enter")
                self.assertEqual(peer.wait_for_event("discarded "),
                                 "discarded " + CONNECTION_REPORT.hex())
                peer.command("send " + binascii.hexlify(PAGE).decode())
                self.assert_page_shown(pane)
                pane.text("abc")
                pane.keys("Enter")
                peer.wait_for_data(b"abc\x13\x41", prefix="read ")
                self.assertEqual(peer.data(prefix="read "), b"abc\x13\x41")
                self.quit_with_alt_x(pane)


class InetutilsTelnetd(LineTestCase):
    PAGE_FILE = os.path.join(SOURCE_DIR, "tests", "pages", "selected",
                             "pack_vdt_leGrenier__meteo.vdt")

    def test_a_recorded_telnet_call_is_the_page_the_server_sent(self):
        directory = self.tmp_dir()
        # telnetd runs a program without arguments: this one passes them on.
        program = os.path.join(directory, "program")
        with open(program, "w") as out:
            out.write("#!/bin/sh\nexec %s %s %s %s\n" % (
                kaptest.PYTHON, os.path.join(SOURCE_DIR, "tests", "peers", "telnetd_program.py"),
                self.PAGE_FILE, os.path.join(directory, "received")))
        os.chmod(program, 0o700)
        port = kaptest.free_port()
        self.peer(["socat", "TCP-LISTEN:%d,bind=127.0.0.1,reuseaddr,fork" % port,
                   "EXEC:/usr/sbin/telnetd -h -E %s,nofork" % program])
        kaptest.wait_for(lambda: listening(port))
        record = os.path.join(directory, "call.vdt")
        pane = self.pane(["--record=" + record, "--com1=127.0.0.1:%d" % port, "1", "9600"])
        with open(self.PAGE_FILE, "rb") as source:
            page = source.read()
        self.assertEqual(len(page), 1336)  # with 23 CRs, which telnetd sends as CR NUL

        def recorded():
            try:
                with open(record, "rb") as stream:
                    return stream.read()
            except FileNotFoundError:  # until the call starts
                return b""
        kaptest.wait_for(lambda: len(recorded()) >= len(page), 30,
                         lambda: "recorded %d of %d" % (len(recorded()), len(page)))
        pane.wait_for_page_text(24, "Menu principal")
        self.quit_with_alt_x(pane)
        self.assertEqual(recorded(), page)


class Replay(LineTestCase):
    PAGE_NAME = "cquest__ARBO__RV__E.MENU.RV"

    def golden_rows(self):
        with open(os.path.join(SOURCE_DIR, "tests", "golden", self.PAGE_NAME + ".txt"),
                  encoding="utf-8") as dump:
            lines = dump.read().split("\n")
        start = lines.index("characters") + 1
        rows = [re.fullmatch(r" ?\d+ \|(.*)\|", line).group(1) for line in lines[start:start + 25]]
        return rows

    def test_archived_page_is_shown_as_decoded(self):
        page = os.path.join(SOURCE_DIR, "tests", "pages", "selected", self.PAGE_NAME + ".vdt")
        pane = self.pane(["--com1=file:" + page, "1", "9600"])
        golden = self.golden_rows()
        pane.wait_for_page_text(22, "Entrez votre choix puis ENVOI", 30)
        for row in range(25):
            shown = pane.page_row(row)
            # Mosaic cells are drawn as half-blocks over two columns; compare
            # the letters and blanks, which are drawn a column a cell.
            for col, expected in enumerate(golden[row]):
                if not "\u2580" <= expected <= "\u259f":
                    self.assertEqual(shown[col], expected,
                                     "row %d col %d\n%s" % (row, col, pane.screen()))
        for row, text in ((4, "LES PROGRAMMES"), (13, "SUR LA STATION"),
                          (18, "ETOUR A COMPUTEL")):
            self.assertIn(text, golden[row])
            self.assertIn(text, pane.page_row(row))
        self.assertEqual(self.mark(pane), "C")
        self.quit_with_alt_x(pane)


class FifoReplay(LineTestCase):
    def test_a_fifo_is_read_when_its_writer_comes(self):
        fifo = os.path.join(self.tmp_dir(), "page.fifo")
        os.mkfifo(fifo)
        pane = self.pane(["--com1=file:" + fifo, "1", "9600"])
        pane.wait_for_page_text(2, "Com 1 9600 Bauds")
        # The program has the FIFO open, so a writer's open does not wait.
        with open(fifo, "wb") as writer:
            writer.write(b"\x0c\x1f\x45\x41PREMIERE")
            writer.flush()
            pane.wait_for_page_text(5, "PREMIERE")
            writer.write(b"\x1f\x46\x41SECONDE")
        pane.wait_for_page_text(6, "SECONDE")
        self.assertEqual(self.mark(pane), "C")
        self.quit_with_alt_x(pane)


class BadLines(LineTestCase):
    def test_unusable_line_is_refused_before_the_terminal_is_taken(self):
        for line in ("serial:/dev/ttyS0", "tcp://127.0.0.1", "tcp://127.0.0.1:0",
                     "tcp://127.0.0.1:70000", "rfc2217://:23", "ws://user@127.0.0.1/",
                     "ws://127.0.0.1:99999/", "file:/nonexistent/page.vdt", "file:/",
                     "/dev/kap-no-such-tty", "/dev/null", "TCP://127.0.0.1:23"):
            with self.subTest(line=line):
                result = subprocess.run(
                    ["timeout", "20", kaptest.BINARY, "--com1=" + line, "1"],
                    capture_output=True, timeout=30,
                    env=dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8"))
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, b"")
                message = result.stderr.decode()
                self.assertTrue(message.startswith("kap: --com1=" + line + ": "), message)
                self.assertGreater(len(message.strip()), len("kap: --com1=: ") + len(line))
        pane = self.pane(["--com1=gopher://127.0.0.1:70", "1"], before="echo BEFORE-KAP; ")
        self.assertEqual(pane.wait_for_exit(), 2)
        self.assertEqual(pane.info("alternate_on"), "0")
        self.assertIn("BEFORE-KAP", pane.screen())
        self.assertIn("kap: --com1=gopher://127.0.0.1:70: unknown line", pane.screen())

    def test_a_command_line_that_fails_leaves_the_recording_as_it_was(self):
        record = os.path.join(self.tmp_dir(), "precious.vdt")
        for name in (record, record + ".timing"):
            with open(name, "wb") as out:
                out.write(b"an earlier call")
        # A line that cannot be had, and a command line the program refuses.
        for args, status in ((["--com1=tpc://127.0.0.1:1", "1"], 2), (["--com1=demo"], 255)):
            result = subprocess.run(["timeout", "20", kaptest.BINARY, "--record=" + record] + args,
                                    capture_output=True, timeout=30)
            self.assertEqual(result.returncode, status, result.stderr)
            for name in (record, record + ".timing"):
                with open(name, "rb") as kept:
                    self.assertEqual(kept.read(), b"an earlier call", args)

    def test_closed_port_leaves_the_program_running_without_carrier(self):
        port = kaptest.free_port()
        pane = self.pane(["--com1=tcp://127.0.0.1:%d" % port, "1"])
        pane.wait_for_page_text(2, "Com 1 1200 Bauds E 7 1")
        self.wait_for_mark(pane, "F")
        pane.text("ATZ")  # keys to a line that is not there go nowhere
        self.assertIsNone(pane.exit_status())
        self.assertEqual(self.mark(pane), "F")
        self.quit_with_alt_x(pane)

    def test_a_line_down_says_why_and_comes_back_with_connexion_fin(self):
        port = kaptest.free_port()
        pane = self.pane(["--com1=tcp://127.0.0.1:%d" % port, "1"], height=26)
        kaptest.wait_for(lambda: "refused" in pane.lines()[25], describe=pane.screen)
        self.assertIn("F10", pane.lines()[25])
        self.wait_for_mark(pane, "F")
        listener = socket.socket()
        self.addCleanup(listener.close)
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind(("127.0.0.1", port))
        listener.listen(4)
        listener.settimeout(kaptest.DEFAULT_DEADLINE)
        for _ in range(2):
            pane.keys("F10")  # CONNEXION/FIN, without carrier: call again
            connection, _ = listener.accept()
            self.addCleanup(connection.close)
            self.wait_for_mark(pane, "C")
            connection.settimeout(kaptest.DEFAULT_DEADLINE)
            # The connection report comes 600 ms after the carrier; a hang-up
            # before it has left the UART would cut it short.
            received = b""
            while b"\x13\x53" not in received:
                data = connection.recv(64)
                self.assertTrue(data, "closed before the connection report")
                received += data
            pane.keys("M-h")  # hang up: the line stays down
            self.wait_for_mark(pane, "F")
            while connection.recv(64):  # up to the close
                pass
        listener.settimeout(0)
        with self.assertRaises(BlockingIOError):
            listener.accept()
        self.quit_with_alt_x(pane)

    def test_tls_to_a_plain_tcp_server_fails_cleanly(self):
        peer = self.tcp_peer()
        pane = self.pane(["--com1=wss://127.0.0.1:%d/" % peer.port, "1"])
        peer.wait_for_connection()
        peer.send(b"HTTP/1.0 400 Bad Request\r\n\r\nno TLS here\r\n")
        kaptest.wait_for(lambda: len(peer.received) > 0, describe=lambda: "no hello")
        self.assertEqual(peer.received[0], 0x16)  # a TLS handshake record
        # The program gives the connection up: the peer sees it closed.
        kaptest.wait_for(lambda: not peer.thread.is_alive(), describe=pane.screen)
        pane.wait_for_page_text(2, "Com 1 1200 Bauds E 7 1")
        self.wait_for_mark(pane, "F")
        self.assertNotIn("TLS here", pane.screen())
        self.assertIsNone(pane.exit_status())
        self.quit_with_alt_x(pane)

    def test_garbage_from_the_peer_never_reaches_the_terminal(self):
        peer = self.tcp_peer()
        pane = self.pane(["--com1=tcp://127.0.0.1:%d" % peer.port, "1", "9600"])
        peer.wait_for_connection()
        peer.wait_for_bytes(CONNECTION_REPORT)
        self.wait_for_mark(pane, "C")
        # The cursor's visibility is the service's to set; these are not.
        modes = ("alternate_on", "pane_width", "pane_height", "pane_title", "keypad_flag", "keypad_cursor_flag", "insert_flag", "wrap_flag",
                 "origin_flag", "mouse_any_flag", "mouse_sgr_flag", "history_size")
        before = {mode: pane.info(mode) for mode in modes}
        garbage = bytes(range(256)) * 2 + noise(80, 3000)
        # In pieces that the receive ring holds even while a beep stalls the
        # program, each followed by a mark to wait for.
        piece_size = 700
        for number, start in enumerate(range(0, len(garbage), piece_size)):
            mark = "GARBAGE-%d" % number
            peer.send(garbage[start:start + piece_size] + SETTLE + b"\x0c\x1f\x41\x41" +
                      mark.encode())
            pane.wait_for_page_text(1, mark, 30)
        self.assertEqual({mode: pane.info(mode) for mode in modes}, before)
        lines = pane.tmux("capture-pane", "-p", "-t", "S").split("\n")
        self.assertEqual(len(lines[:-1] if lines[-1] == "" else lines), pane.height)
        self.assertTrue(all(len(line) <= 80 for line in lines), lines)
        self.assertLess(int(pane.info("cursor_x")), 80)
        self.assertLess(int(pane.info("cursor_y")), 25)
        self.assertIsNone(pane.exit_status())
        # Still alive and listening both ways.
        pane.text("k")
        peer.wait_for_bytes(b"k")
        peer.send(b"\x1f\x45\x41ALIVE")
        pane.wait_for_page_text(5, "ALIVE")
        self.quit_with_alt_x(pane)


if __name__ == "__main__":
    unittest.main()
