"""KAP's screen in a browser (headless Chromium): the page's text follows the
line, the control view's keys reach the line with the codes the terminal's
keys have, the watch view types nothing, a slow viewer does not slow the call,
a reload shows the screen at once, and what is not the page or its socket is
refused."""

import os
import subprocess
import sys
import threading
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kaptest  # noqa: E402
import webtest  # noqa: E402

FAST = ["1", "7", "65535"]  # 115200 bit/s
CONNECTION_REPORT = b"\x13\x53"


def page(row, text):
    """Clears the screen and writes `text` at the start of `row`."""
    return b"\x0c\x1f" + bytes([0x40 + row, 0x41]) + text.encode("latin-1")


class WebViewers(webtest.WebTestCase):
    def direct_line(self, *extra):
        """KAP headless on a TCP line to a local peer, connected."""
        peer = self.tcp_peer()
        kap = self.kap(["--com1=tcp://127.0.0.1:%d" % peer.port] + list(extra) + FAST)
        peer.wait_for_connection()
        peer.wait_for_bytes(CONNECTION_REPORT)
        peer.take()
        return kap, peer

    def test_the_page_text_follows_the_line(self):
        kap, peer = self.direct_line()
        self.browser.open(kap.control_url)
        self.browser.wait_for_text("Com 1 65535 Bauds")
        peer.send(page(5, "BONJOUR"))
        self.browser.wait_for_text("BONJOUR")
        self.assertIn("BONJOUR", self.browser.screen_rows()[5])
        peer.send(b"\x1f\x48\x41\x19\x42e\x19\x41e\x19\x43o")  # row 8: é è ô
        kaptest.wait_for(lambda: self.browser.screen_rows()[8].startswith("éèô"),
                         describe=self.browser.screen_text)
        # Text anywhere in the document is selectable, and the body holds it too.
        self.assertIn("BONJOUR", self.browser.driver.find_element("tag name", "body").text)
        self.assertEqual(self.browser.errors(), [])

    def test_keys_typed_in_the_control_view_reach_the_line(self):
        kap, peer = self.direct_line()
        self.browser.open(kap.control_url)
        self.browser.wait_for_text("Com 1")
        from selenium.webdriver.common.keys import Keys
        cases = [
            (("ab",), b"ab"),
            ((Keys.ENTER,), b"\x13\x41"),        # ENVOI: carrier is up
            ((Keys.ARROW_DOWN,), b"\x13\x48"),   # SUITE
            ((Keys.ARROW_UP,), b"\x13\x42"),     # RETOUR
            ((Keys.HOME,), b"\x13\x46"),         # SOMMAIRE
            ((Keys.F1,), b"\x13\x44"),           # GUIDE
            ((Keys.F2,), b"\x13\x43"),           # REPETITION
            ((Keys.BACKSPACE,), b"\x13\x47"),    # CORRECTION
            ((Keys.DELETE,), b"\x13\x45"),       # ANNULATION
            ((Keys.F10,), b"\x13\x49"),          # CONNEXION/FIN
            (("é",), b"\x19\x42e"),
            (("ç",), b"\x19\x4bc"),
        ]
        for keys, expected in cases:
            with self.subTest(keys=keys):
                self.browser.type(*keys)
                peer.wait_for_bytes(expected)
                self.assertEqual(peer.take(), expected)
        buttons = [("ENVOI", b"\x13\x41"), ("SUITE", b"\x13\x48"), ("RETOUR", b"\x13\x42"),
                   ("SOMMAIRE", b"\x13\x46"), ("GUIDE", b"\x13\x44"),
                   ("REPETITION", b"\x13\x43"), ("CORRECTION", b"\x13\x47"),
                   ("ANNULATION", b"\x13\x45"), ("CONNEXION/FIN", b"\x13\x49")]
        for label, expected in buttons:
            with self.subTest(button=label):
                self.browser.click_button(label)
                peer.wait_for_bytes(expected)
                self.assertEqual(peer.take(), expected)

    def test_enter_is_return_before_the_call_and_envoi_once_connected(self):
        kap = self.kap(["1"])  # the built-in modem
        self.browser.open(kap.control_url)
        self.browser.wait_for_text("Com 1 1200 Bauds")
        from selenium.webdriver.common.keys import Keys
        self.browser.type("AT", Keys.ENTER)
        self.browser.wait_for_text("OK")
        self.browser.type("ATDT 3615", Keys.ENTER)
        self.browser.wait_for_text("Couleurs", deadline=30)
        self.browser.type("1", Keys.ENTER)  # ENVOI: the demo's first item
        self.browser.wait_for_text("huit couleurs", deadline=30)

    def test_the_watch_view_types_nothing(self):
        kap, peer = self.direct_line()
        self.browser.open(kap.watch_url)
        self.browser.wait_for_text("Com 1")
        self.assertIn("watch view", self.browser.element_text("state"))
        self.assertFalse(self.browser.driver.find_element("id", "keys").is_displayed())
        from selenium.webdriver.common.keys import Keys
        self.browser.type("ab", Keys.ENTER, Keys.F1)
        # Nor does a key message sent on the watch view's socket by hand.
        forger = self.ws_client(kap, kap.watch_url)
        self.assertEqual(forger.status, 101)
        forger.send_text("tX")
        forger.send_text("kEnter")
        # A control viewer's key comes after them: whatever they did would be in first.
        control = self.ws_client(kap, kap.control_url)
        control.send_text("tZ")
        peer.wait_for_bytes(b"Z")
        self.assertEqual(peer.take(), b"Z")

    def test_a_slow_viewer_does_not_slow_the_call(self):
        kap, peer = self.direct_line()
        # One reads nothing until the end, through the smallest buffer there is;
        # another reads all the time.
        slow = self.ws_client(kap, kap.control_url, receive_buffer=1024)
        fast = self.ws_client(kap, kap.watch_url)
        reading = threading.Event()
        reader = threading.Thread(target=lambda: [fast.read_some(0.02)
                                                  for _ in iter(reading.is_set, True)])
        reader.start()
        self.addCleanup(reader.join)
        self.addCleanup(reading.set)
        self.browser.open(kap.watch_url)
        self.browser.wait_for_text("Com 1")
        # About five seconds of the line at 115200 bit/s, each page filling the
        # screen with a letter of its own (REP), so each frame is a screen's worth.
        stream = b"".join(b"\x0c\x1f\x41\x41" + bytes([0x41 + n % 26]) + b"\x12\x7f" * 15
                          for n in range(1600))
        peer.send(stream + page(12, "FIN DU FLOT"))
        self.browser.wait_for_text("FIN DU FLOT", deadline=30)
        # Keys still go through at once.
        control = self.ws_client(kap, kap.control_url)
        control.send_text("tK")
        peer.wait_for_bytes(b"K")
        kaptest.wait_for(lambda: "FIN DU FLOT" in fast.text(), describe=fast.text)
        reading.set()
        reader.join()
        # The slow one then gets the latest screen, having missed most frames.
        slow.wait_for_text("FIN DU FLOT")
        self.assertLess(slow.received, fast.received / 2)

    def test_a_reload_shows_the_current_screen_at_once(self):
        kap, peer = self.direct_line()
        self.browser.open(kap.control_url)
        peer.send(page(3, "AVANT"))
        self.browser.wait_for_text("AVANT")
        self.browser.driver.refresh()
        self.browser.wait_for_text("AVANT")
        peer.send(page(4, "APRES"))
        self.browser.wait_for_text("APRES")
        self.assertNotIn("AVANT", self.browser.screen_text())

    def test_the_page_is_drawn_as_the_png_render_draws_it(self):
        page_file = os.path.join(kaptest.SOURCE_DIR, "tests", "pages", "selected",
                                 "cquest__images-videotex__E.METEO1.vdt")
        out = self.tmp_dir()
        renders = {}
        for extension in ("png", "txt"):
            renders[extension] = os.path.join(out, "meteo." + extension)
            subprocess.run([kaptest.BINARY, "--render=" + renders[extension], page_file],
                           check=True, timeout=60, stdout=subprocess.DEVNULL)
        with open(renders["txt"], encoding="utf-8") as text:
            wanted = [row.rstrip() for row in text.read().split("\n")[:25]]
        kap = self.kap(["--com1=file:" + page_file] + FAST)
        self.browser.open(kap.watch_url)
        # Row 0 holds KAP's own connection mark, which renders may leave out.
        kaptest.wait_for(
            lambda: [row.rstrip() for row in self.browser.screen_rows()][1:] == wanted[1:],
            describe=self.browser.screen_text)
        # The cursor's cell may differ too (a render shows no cursor).
        viewer = self.ws_client(kap, kap.watch_url)
        viewer.wait_for_text(wanted[-1] if wanted[-1] else wanted[1])
        kaptest.wait_for(
            lambda: set(differing_cells(self.browser.canvas_png(), renders["png"])) <=
            {(38, 0), viewer.cursor_cell()},
            describe=lambda: "cells %r" % differing_cells(self.browser.canvas_png(),
                                                        renders["png"]))


def read_png(data):
    """The RGB pixels of a PNG (8-bit RGB/RGBA or palette, as the two writers make)."""
    import struct
    import zlib
    at = 8
    width = height = 0
    kind = 0
    palette = b""
    idat = b""
    while at < len(data):
        length, tag = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        at += 12 + length
        if tag == b"IHDR":
            width, height, depth, kind = struct.unpack(">IIBB", body[:10])
            assert depth == 8, depth
        elif tag == b"PLTE":
            palette = body
        elif tag == b"IDAT":
            idat += body
    channels = {2: 3, 6: 4, 3: 1}[kind]
    raw = zlib.decompress(idat)
    stride = width * channels
    rows = []
    previous = bytearray(stride)
    for y in range(height):
        line = raw[y * (stride + 1):(y + 1) * (stride + 1)]
        filter_type, scan = line[0], bytearray(line[1:])
        for x in range(stride):
            left = scan[x - channels] if x >= channels else 0
            up = previous[x]
            corner = previous[x - channels] if x >= channels else 0
            if filter_type == 1:
                scan[x] = (scan[x] + left) & 0xFF
            elif filter_type == 2:
                scan[x] = (scan[x] + up) & 0xFF
            elif filter_type == 3:
                scan[x] = (scan[x] + (left + up) // 2) & 0xFF
            elif filter_type == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                predictor = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                scan[x] = (scan[x] + predictor) & 0xFF
        previous = scan
        if kind == 3:
            rows.append([tuple(palette[3 * i:3 * i + 3]) for i in scan])
        else:
            rows.append([tuple(scan[x:x + 3]) for x in range(0, stride, channels)])
    return rows


def differing_cells(canvas_png, png_path):
    with open(png_path, "rb") as rendered:
        want = read_png(rendered.read())
    got = read_png(canvas_png)
    assert len(got) == len(want) == 400, (len(got), len(want))
    cells = set()
    for y in range(400):
        for x in range(720):
            if got[y][x] != want[y][x]:
                cells.add((x // 18, y // 16))
    return sorted(cells)


class Refusals(kaptest.KapTestCase):
    """What is not the page or its socket, asked without a browser."""

    def kap(self, args, **kwargs):
        kap = webtest.HeadlessKap(args, **kwargs)
        self.addCleanup(kap.stop)
        return kap

    def test_without_a_valid_token_the_answer_is_403_and_nothing_else(self):
        kap = self.kap(["1"])
        token = kap.token(kap.control_url)
        wrong = token[:-1] + ("A" if token[-1] != "A" else "B")
        for request in [webtest.get_request("/", kap.authority),
                        webtest.get_request("/" + wrong, kap.authority),
                        webtest.get_request("/" + token + "/x", kap.authority),
                        webtest.get_request("/" + token + "?x", kap.authority),
                        webtest.get_request("/favicon.ico", kap.authority),
                        ("POST /%s HTTP/1.1\r\nHost: %s\r\nContent-Length: 0\r\n\r\n"
                         % (token, kap.authority)).encode()]:
            with self.subTest(request=request):
                answer = webtest.http_request(kap.port, request)
                self.assertEqual(webtest.status_of(answer), 403, answer)
                self.assertTrue(answer.endswith(b"Content-Length: 0\r\nCache-Control: no-store"
                                                b"\r\nConnection: close\r\n\r\n"), answer)
        page = webtest.http_request(kap.port, webtest.get_request("/" + token, kap.authority))
        self.assertEqual(webtest.status_of(page), 200)
        head = page.split(b"\r\n\r\n")[0].decode()
        self.assertIn("Content-Security-Policy: default-src 'self'", head)

    def test_a_socket_from_a_foreign_origin_is_refused(self):
        kap = self.kap(["1"])
        path = "/" + kap.token(kap.control_url)
        for origin in ["http://evil.example", "http://%s.evil.example" % kap.authority,
                       "https://" + kap.authority, "null", ""]:
            with self.subTest(origin=origin):
                client = webtest.WsClient(kap.authority, path, origin=origin)
                self.addCleanup(client.close)
                self.assertEqual(client.status, 403)
        client = webtest.WsClient(kap.authority, path)
        self.addCleanup(client.close)
        self.assertEqual(client.status, 101)

    def test_beyond_sixteen_viewers_the_answer_is_503(self):
        kap = self.kap(["1"])
        path = "/" + kap.token(kap.watch_url)
        viewers = []
        for _ in range(16):
            viewer = webtest.WsClient(kap.authority, path)
            self.addCleanup(viewer.close)
            self.assertEqual(viewer.status, 101)
            viewer.wait_for_text("Com 1")
            viewers.append(viewer)
        extra = webtest.WsClient(kap.authority, path)
        self.addCleanup(extra.close)
        self.assertEqual(extra.status, 503)
        answer = webtest.http_request(kap.port, webtest.get_request(path, kap.authority))
        self.assertEqual(webtest.status_of(answer), 503)
        # One leaves: the next comes in.
        viewers[0].close()

        def one_more():
            viewer = webtest.WsClient(kap.authority, path)
            self.addCleanup(viewer.close)
            return viewer.status == 101
        kaptest.wait_for(one_more)

    def test_an_address_written_out_is_warned_about(self):
        quiet = self.kap(["1"], web="--web=127.0.0.1:0")
        loud = self.kap(["1"], web="--web=0.0.0.0:0")
        self.assertTrue(loud.control_url.startswith("http://"))
        warning = "anyone who has one of these URLs can use it"
        kaptest.wait_for(lambda: any(warning in line for line in loud.stderr()),
                         describe=loud.stderr)
        self.assertFalse(any(warning in line for line in quiet.stderr()), quiet.stderr())
        # Reached through the loopback address too, as the name in its URL may not be.
        path = "/" + loud.token(loud.watch_url)
        viewer = webtest.WsClient("127.0.0.1:%d" % loud.port, path)
        self.addCleanup(viewer.close)
        self.assertEqual(viewer.status, 101)

    def test_a_port_in_use_stops_kap_before_it_starts(self):
        first = self.kap(["1"])
        taken = subprocess.run([kaptest.BINARY, "--web=%d" % first.port, "1"],
                               stdin=subprocess.DEVNULL, capture_output=True, text=True,
                               timeout=30)
        self.assertEqual(taken.returncode, 2)
        self.assertEqual(taken.stderr, "kap: --web: Address already in use\n")

    def test_alt_x_from_the_control_view_ends_kap(self):
        kap = self.kap(["1"])
        control = webtest.WsClient(kap.authority, "/" + kap.token(kap.control_url))
        self.addCleanup(control.close)
        control.wait_for_text("Com 1")
        control.send_text("ax")
        self.assertEqual(kap.wait_for_exit(), 0)


class BesideTheTerminal(kaptest.KapTestCase):
    """KAP in a terminal (tmux) serving the same screen to browsers."""

    def test_the_help_shows_the_two_urls(self):
        pane = self.pane(["--web", "1"], height=26)
        pane.wait_for_page_text(2, "Aide:ALT-Z")
        pane.keys("M-z")
        pane.wait_for_page_text(24, "Appuyez sur une touche")
        kaptest.wait_for(lambda: "web watch: http://127.0.0.1:" in pane.screen(),
                         describe=pane.screen)
        urls = {line.split()[1]: line.split()[2] for line in pane.lines()
                if line.strip().startswith("web ")}
        self.assertEqual(sorted(urls), ["control:", "watch:"], pane.screen())
        control, watch = urls["control:"], urls["watch:"]
        self.assertNotEqual(control.rsplit("/", 1)[1], watch.rsplit("/", 1)[1])
        # Typed from the control URL's socket, shown in the terminal.
        authority = control.split("/")[2]
        viewer = webtest.WsClient(authority, "/" + control.rsplit("/", 1)[1])
        self.addCleanup(viewer.close)
        viewer.wait_for_text("Appuyez sur une touche")
        self.assertNotIn("web control", viewer.text())  # the host's lines are the terminal's
        viewer.send_text("tx")  # closes the help
        pane.wait_for_page_text(2, "Aide:ALT-Z")
        self.assertNotIn("web control", pane.screen())
        viewer.send_text("tAT")
        viewer.send_text("kEnter")
        kaptest.wait_for(lambda: any("OK" in pane.page_row(row) for row in range(25)),
                         describe=pane.screen)
        viewer.wait_for_text("OK")
        pane.keys("M-x")
        self.assertEqual(pane.wait_for_exit(), 0)


if __name__ == "__main__":
    unittest.main()
