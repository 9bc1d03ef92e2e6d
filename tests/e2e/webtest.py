"""Helpers for the tests of KAP's web viewers: KAP run without a terminal
(its standard input and output not a terminal), a headless Chromium driven by
Debian's chromedriver, and a plain WebSocket client that reads the screen
messages as a page does.

Every process is stopped by the test's cleanup; every wait has a deadline.
"""

import base64
import os
import select
import shutil
import socket
import subprocess
import threading
import time

import kaptest

CHROMEDRIVER = "/usr/bin/chromedriver"
ROWS = 25


class HeadlessKap:
    """KAP with --web and no terminal; its two URLs read from standard error."""

    def __init__(self, args, web="--web", env=None):
        self.workdir = kaptest.tempfile.mkdtemp(prefix="kapweb-")
        environment = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8",
                           XDG_CONFIG_HOME=self.workdir)
        environment.update(env or {})
        binary = os.path.abspath(kaptest.BINARY) if os.sep in kaptest.BINARY else kaptest.BINARY
        self.process = subprocess.Popen(
            ["timeout", kaptest.PEER_LIFETIME, binary, web] + list(args),
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            env=environment, cwd=self.workdir)
        self.stderr_lines = []
        self.lock = threading.Lock()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        self.control_url = self.url("web control: ")
        self.watch_url = self.url("web watch: ")
        self.authority = self.control_url.split("/")[2]
        self.port = int(self.authority.rsplit(":", 1)[1])

    def _read(self):
        for line in self.process.stderr:
            with self.lock:
                self.stderr_lines.append(line.decode("utf-8", "replace").rstrip("\n"))

    def stderr(self):
        with self.lock:
            return list(self.stderr_lines)

    def url(self, prefix):
        line = kaptest.wait_for(
            lambda: next((l for l in self.stderr() if l.startswith(prefix)), None),
            describe=lambda: "stderr %r, exit %r" % (self.stderr(), self.process.poll()))
        return line[len(prefix):]

    def token(self, url):
        return url.rsplit("/", 1)[1]

    def wait_for_exit(self, deadline=kaptest.DEFAULT_DEADLINE):
        kaptest.wait_for(lambda: self.process.poll() is not None, deadline,
                         lambda: "stderr %r" % self.stderr())
        return self.process.returncode

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(5)
        self.reader.join(5)
        for stream in (self.process.stdout, self.process.stderr):
            stream.close()
        shutil.rmtree(self.workdir, True)


class Browser:
    """One headless Chromium for a test class."""

    def __init__(self):
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
        chromium = shutil.which("chromium") or shutil.which("chromium-browser")
        if chromium is None:
            raise RuntimeError("no chromium on PATH: tools/install-deps.sh installs it")
        options = webdriver.ChromeOptions()
        options.binary_location = chromium
        arguments = ["--headless=new", "--disable-gpu", "--disable-dev-shm-usage",
                     "--window-size=900,700", "--no-first-run", "--disable-extensions"]
        if os.geteuid() == 0:
            arguments.append("--no-sandbox")  # Chromium's sandbox refuses to run as root
        for argument in arguments:
            options.add_argument(argument)
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        self.driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
        self.driver.set_page_load_timeout(kaptest.DEFAULT_DEADLINE)

    def quit(self):
        self.driver.quit()

    def open(self, url):
        self.driver.get(url)

    def screen_rows(self):
        """The screen's text as the document holds it, row by row."""
        return self.driver.execute_script(
            "return Array.from(document.querySelectorAll('#text > div'), d => d.textContent);")

    def screen_text(self):
        return "\n".join(self.screen_rows())

    def wait_for_text(self, text, deadline=kaptest.DEFAULT_DEADLINE):
        kaptest.wait_for(lambda: text in self.screen_text(), deadline, self.screen_text)

    def element_text(self, element_id):
        return self.driver.find_element("id", element_id).text

    def type(self, *keys):
        from selenium.webdriver.common.action_chains import ActionChains
        ActionChains(self.driver).send_keys(*keys).perform()

    def click_button(self, label):
        self.driver.find_element("xpath", "//button[text()='%s']" % label).click()

    def errors(self):
        """What the page's console reported as errors (the favicon's 403 aside)."""
        return [entry["message"] for entry in self.driver.get_log("browser")
                if entry["level"] == "SEVERE" and "favicon.ico" not in entry["message"]]

    def canvas_png(self):
        data = self.driver.execute_script(
            "return document.getElementById('picture').toDataURL('image/png');")
        return base64.b64decode(data.split(",", 1)[1])


def http_request(port, request, deadline=kaptest.DEFAULT_DEADLINE):
    """Sends a raw request to 127.0.0.1:port; the whole answer until KAP closes."""
    with socket.create_connection(("127.0.0.1", port), timeout=deadline) as connection:
        connection.sendall(request)
        answer = b""
        while True:
            data = connection.recv(65536)
            if not data:
                return answer
            answer += data


def status_of(answer):
    return int(answer.split(b" ", 2)[1])


def get_request(path, authority, headers=()):
    lines = ["GET %s HTTP/1.1" % path, "Host: %s" % authority] + list(headers)
    return ("\r\n".join(lines) + "\r\n\r\n").encode()


class WsClient:
    """A WebSocket client over a plain socket, reading KAP's screen messages
    into cells as the page does. `receive_buffer` makes it a slow reader."""

    def __init__(self, authority, path, origin=None, receive_buffer=None):
        host, port = authority.rsplit(":", 1)
        self.socket = socket.socket()
        if receive_buffer:
            self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
        self.socket.settimeout(kaptest.DEFAULT_DEADLINE)
        self.socket.connect((host, int(port)))
        key = base64.b64encode(os.urandom(16)).decode()
        headers = ["Upgrade: websocket", "Connection: Upgrade", "Sec-WebSocket-Version: 13",
                   "Sec-WebSocket-Key: " + key,
                   "Origin: " + (origin if origin is not None else "http://" + authority)]
        self.socket.sendall(get_request(path, authority, headers))
        self.buffer = b""
        while b"\r\n\r\n" not in self.buffer:
            data = self.socket.recv(4096)
            if not data:
                break
            self.buffer += data
        head, _, self.buffer = self.buffer.partition(b"\r\n\r\n")
        self.status = status_of(head) if head else 0
        self.columns = 40
        self.cells = [(0x20, 7)] * (ROWS * 80)
        self.texts = [" "] * 256
        self.control = None
        self.received = 0  # bytes of screen messages
        self.cursor = 0xFFFF  # the cursor's cell, FFFF when hidden
        self.closed = False

    def close(self):
        self.socket.close()

    def send_text(self, text):
        payload = text.encode()
        mask = os.urandom(4)
        header = bytes([0x81])
        if len(payload) < 126:
            header += bytes([0x80 | len(payload)])
        else:
            header += bytes([0x80 | 126]) + len(payload).to_bytes(2, "big")
        masked = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
        self.socket.sendall(header + mask + masked)

    def _frame(self):
        """One frame from the buffer, or None when it is not whole."""
        if len(self.buffer) < 2:
            return None
        length = self.buffer[1] & 0x7F
        at = 2
        if length == 126:
            if len(self.buffer) < 4:
                return None
            length = int.from_bytes(self.buffer[2:4], "big")
            at = 4
        elif length == 127:
            if len(self.buffer) < 10:
                return None
            length = int.from_bytes(self.buffer[2:10], "big")
            at = 10
        if len(self.buffer) < at + length:
            return None
        opcode = self.buffer[0] & 0x0F
        payload = self.buffer[at:at + length]
        self.buffer = self.buffer[at + length:]
        return opcode, payload, at + length

    def read_some(self, timeout):
        """Reads what has come within `timeout` seconds and applies it."""
        ready, _, _ = select.select([self.socket], [], [], timeout)
        if ready:
            try:
                data = self.socket.recv(65536)
            except OSError:
                data = b""
            if not data:
                self.closed = True
            self.buffer += data
        while True:
            frame = self._frame()
            if frame is None:
                return
            opcode, payload, size = frame
            if opcode == 0x8:
                self.closed = True
            elif opcode == 0x2:
                self._message(payload, size)

    def _message(self, payload, size):
        kind = chr(payload[0])
        if kind == "H":
            self.control = payload[1] == 1
            at = 2 + 256 * 16
            self.texts = [chr(int.from_bytes(payload[at + 2 * c:at + 2 * c + 2], "big"))
                          for c in range(256)]
        elif kind == "L":
            self.columns = payload[1]
            self.cells = [(0x20, 7)] * (ROWS * self.columns)
        elif kind == "S":
            self.received += size
            self.cursor = int.from_bytes(payload[1:3], "big")
            index = 0
            at = 4
            while at < len(payload):
                op = payload[at]
                at += 1
                if op < 0x80:
                    attr = payload[at]
                    at += 1
                    for _ in range(op + 1):
                        self.cells[index] = (payload[at], attr)
                        at += 1
                        index += 1
                elif op < 0xC0:
                    index += (op & 0x3F) + 1
                else:
                    index += (((op & 0x3F) << 8) | payload[at]) + 1
                    at += 1

    def cursor_cell(self):
        """(column, row) of the cursor, or None when it is hidden."""
        if self.cursor == 0xFFFF:
            return None
        return (self.cursor % self.columns, self.cursor // self.columns)

    def text(self):
        return "\n".join(
            "".join(self.texts[self.cells[row * self.columns + col][0]]
                    for col in range(self.columns))
            for row in range(ROWS))

    def wait_for_text(self, text, deadline=kaptest.DEFAULT_DEADLINE):
        end = time.monotonic() + deadline
        while text not in self.text():
            if time.monotonic() > end or self.closed:
                raise AssertionError("%r not shown in %ss:\n%s" % (text, deadline, self.text()))
            self.read_some(0.05)


class WebTestCase(kaptest.KapTestCase):
    """One browser for the class; KAP and peers for each test."""

    @classmethod
    def setUpClass(cls):
        cls.browser = Browser()

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()

    def kap(self, args, **kwargs):
        kap = HeadlessKap(args, **kwargs)
        self.addCleanup(kap.stop)
        return kap

    def ws_client(self, kap, url, **kwargs):
        client = WsClient(kap.authority, "/" + kap.token(url), **kwargs)
        self.addCleanup(client.close)
        return client
