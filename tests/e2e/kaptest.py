"""Shared helpers for the end-to-end tests: the built binary in a tmux pane,
the pane read back cell by cell, and small local peers.

Every process a test starts is stopped by the test's cleanup; every wait is
for a condition with a deadline.
"""

import binascii
import os
import re
import shlex
import shutil
import socket
import subprocess
import tempfile
import threading
import time
import unittest

BINARY = os.environ.get("KAP_BINARY", "kap")
TMUX_TIMEOUT = 10  # seconds for one tmux command
DEFAULT_DEADLINE = 15  # seconds for a condition to come true
PYTHON = "/usr/bin/python3"  # Debian's modules load only here
PEER_LIFETIME = "120"  # seconds `timeout` gives any peer
SOURCE_DIR = os.environ.get("KAP_SOURCE_DIR", os.path.dirname(os.path.dirname(
    os.path.dirname(os.path.abspath(__file__)))))


def free_port():
    """A TCP port on 127.0.0.1 that nothing listens on now."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_for(condition, deadline=DEFAULT_DEADLINE, describe=lambda: ""):
    """Polls `condition` until it returns a true value, which is returned."""
    end = time.monotonic() + deadline
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError("condition not met in %ss\n%s" % (deadline, describe()))
        time.sleep(0.02)


class Cell:
    __slots__ = ("char", "fg", "bg", "bold", "blink", "reverse", "underline")

    def __init__(self, char, style):
        self.char = char
        self.fg = style["fg"]
        self.bg = style["bg"]
        self.bold = style["bold"]
        self.blink = style["blink"]
        self.reverse = style["reverse"]
        self.underline = style["underline"]

    def __repr__(self):
        return "Cell(%r fg=%s bg=%s%s%s)" % (self.char, self.fg, self.bg,
                                           " blink" if self.blink else "",
                                           " bold" if self.bold else "")


def _default_style():
    return {"fg": None, "bg": None, "bold": False, "blink": False,
            "reverse": False, "underline": False}


# SGR codes that switch one attribute on or off.
_SGR_FLAGS = {1: ("bold", True), 22: ("bold", False), 4: ("underline", True),
              24: ("underline", False), 5: ("blink", True), 25: ("blink", False),
              7: ("reverse", True), 27: ("reverse", False), 39: ("fg", None),
              49: ("bg", None)}
# SGR code ranges that pick one of the 16 colours: (first, last, key, base).
_SGR_COLOURS = [(30, 37, "fg", 0), (90, 97, "fg", 8), (40, 47, "bg", 0), (100, 107, "bg", 8)]


def _apply_sgr(style, params):
    codes = [int(p) if p else 0 for p in params.split(";")] if params else [0]
    i = 0
    while i < len(codes):
        code = codes[i]
        if code == 0:
            style.update(_default_style())
        elif code in _SGR_FLAGS:
            key, value = _SGR_FLAGS[code]
            style[key] = value
        elif code in (38, 48) and i + 1 < len(codes):
            key = "fg" if code == 38 else "bg"
            if codes[i + 1] == 5 and i + 2 < len(codes):
                style[key] = codes[i + 2]
                i += 2
            elif codes[i + 1] == 2 and i + 4 < len(codes):
                style[key] = tuple(codes[i + 2:i + 5])
                i += 4
        else:
            for first, last, key, base in _SGR_COLOURS:
                if first <= code <= last:
                    style[key] = code - first + base
        i += 1


_ESCAPE = re.compile(r"\x1b\[([0-9;]*)m")


def parse_capture(text, width):
    """Cells of `capture-pane -p -e` output: tmux carries the style from one
    line to the next and trims blank ends, so short lines are padded."""
    style = _default_style()
    rows = []
    for line in text.split("\n"):
        cells = []
        pos = 0
        for match in _ESCAPE.finditer(line):
            cells.extend(Cell(c, style) for c in line[pos:match.start()])
            _apply_sgr(style, match.group(1))
            pos = match.end()
        cells.extend(Cell(c, style) for c in line[pos:])
        cells.extend(Cell(" ", _default_style()) for _ in range(width - len(cells)))
        rows.append(cells)
    return rows


class Pane:
    """One program run in its own tmux server, 80 x 26 by default: KAP's
    messages (the start notice) go on the row below the page, where they
    cover nothing a test reads."""

    def __init__(self, args, width=80, height=26, before="", env=None, binary=None):
        self.width = width
        self.height = height
        self.workdir = tempfile.mkdtemp(prefix="kaptest-")
        # The server's socket lives with the test's files, so nothing is left behind.
        self.socket = os.path.join(self.workdir, "tmux")
        self.status_file = os.path.join(self.workdir, "status")
        # The user's own services file stays out of the tests.
        environment = {"LANG": "C.UTF-8", "LC_ALL": "C.UTF-8", "XDG_CONFIG_HOME": self.workdir}
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS"):
            if name in os.environ:
                environment[name] = os.environ[name]
        environment.update(env or {})
        command = " ".join(
            ["env"] + ["%s=%s" % (k, shlex.quote(v)) for k, v in environment.items()] +
            [shlex.quote(binary or BINARY)] + [shlex.quote(a) for a in args])
        script = "%s%s; echo $? > %s.tmp; mv %s.tmp %s; exec sleep 600" % (
            before, command, self.status_file, self.status_file, self.status_file)
        self.tmux("new-session", "-d", "-s", "S", "-x", str(width), "-y", str(height),
                  "sh -c %s" % shlex.quote(script))

    def tmux(self, *args):
        result = subprocess.run(["timeout", str(TMUX_TIMEOUT), "tmux", "-S", self.socket,
                                 "-f", "/dev/null"] + list(args),
                                capture_output=True, text=True, timeout=TMUX_TIMEOUT + 5)
        if result.returncode != 0:
            raise RuntimeError("tmux %s: %s" % (" ".join(args), result.stderr))
        return result.stdout

    def close(self):
        try:
            self.tmux("kill-server")
        except (RuntimeError, subprocess.TimeoutExpired):
            pass
        shutil.rmtree(self.workdir, True)

    # Keys.
    def keys(self, *names):
        self.tmux("send-keys", "-t", "S", *names)

    def text(self, literal):
        self.tmux("send-keys", "-t", "S", "-l", literal)

    def raw(self, data):
        self.tmux("send-keys", "-t", "S", "-H", *["%02x" % b for b in data])

    # What the pane shows.
    def lines(self):
        return self.tmux("capture-pane", "-p", "-t", "S").split("\n")[:self.height]

    def cells(self):
        output = self.tmux("capture-pane", "-p", "-e", "-t", "S")
        return parse_capture(output, self.width)[:self.height]

    def screen(self):
        return "\n".join(self.lines())

    def page_row(self, row):
        """A row of the 40-column page, drawn two terminal columns a cell."""
        return "".join(self.lines()[row].ljust(80)[0::2])

    def page_cell(self, col, row):
        return self.cells()[row][col * 2]

    def info(self, name):
        return self.tmux("display-message", "-p", "-t", "S", "#{%s}" % name).strip()

    def program_pid(self):
        """The program's PID: the child of the pane's shell."""
        shell = self.info("pane_pid")
        with open("/proc/%s/task/%s/children" % (shell, shell)) as listing:
            children = listing.read().split()
        return int(children[0]) if children else None

    def exit_status(self):
        """The program's exit status once it has ended, else None."""
        try:
            with open(self.status_file) as status:
                return int(status.read())
        except FileNotFoundError:
            return None

    def wait_for_exit(self, deadline=DEFAULT_DEADLINE):
        wait_for(lambda: self.exit_status() is not None, deadline, self.screen)
        return self.exit_status()

    def wait_for_text(self, text, deadline=DEFAULT_DEADLINE):
        wait_for(lambda: text in self.screen(), deadline, self.screen)

    def wait_for_page_text(self, row, text, deadline=DEFAULT_DEADLINE):
        wait_for(lambda: text in self.page_row(row), deadline, self.screen)


class TcpPeer:
    """A one-connection TCP server on 127.0.0.1 that records what it gets."""

    def __init__(self):
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.port = self.listener.getsockname()[1]
        self.received = bytearray()
        self.connected_at = None
        self.connection = None
        self.closed = False  # the program closed its end
        self.lock = threading.Lock()
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        try:
            connection, _ = self.listener.accept()
        except OSError:
            return
        with self.lock:
            self.connection = connection
            self.connected_at = time.monotonic()
        while True:
            try:
                data = connection.recv(4096)
            except OSError:
                return
            if not data:
                self.closed = True
                return
            with self.lock:
                self.received.extend(data)

    def wait_for_connection(self, deadline=DEFAULT_DEADLINE):
        wait_for(lambda: self.connection is not None, deadline)

    def take(self):
        with self.lock:
            data = bytes(self.received)
            self.received.clear()
            return data

    def wait_for_bytes(self, expected, deadline=DEFAULT_DEADLINE):
        """Waits until the bytes received so far end with `expected`."""
        wait_for(lambda: bytes(self.received).endswith(expected), deadline,
                 lambda: "received %r" % bytes(self.received))

    def send(self, data):
        self.connection.sendall(data)

    def close_connection(self):
        with self.lock:
            if self.connection is not None:
                try:
                    self.connection.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass  # the program closed it first
                self.connection.close()

    def close(self):
        try:
            self.listener.shutdown(socket.SHUT_RDWR)  # wakes the blocked accept()
        except OSError:
            pass
        self.listener.close()
        try:
            self.close_connection()
        except OSError:
            pass
        self.thread.join(timeout=5)


class Peer:
    """A peer process under `timeout`, its stdout read as events."""

    def __init__(self, args):
        self.process = subprocess.Popen(["timeout", PEER_LIFETIME] + args,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True, bufsize=1)
        self.events = []
        self.lock = threading.Lock()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.process.stdout:
            with self.lock:
                self.events.append(line.rstrip("\n"))

    def snapshot(self):
        with self.lock:
            return list(self.events)

    def wait_for_event(self, prefix, deadline=DEFAULT_DEADLINE):
        """The first event starting with `prefix`, once there is one."""
        def found():
            return next((e for e in self.snapshot() if e.startswith(prefix)), None)
        return wait_for(found, deadline, lambda: "events %r" % self.snapshot())

    def data(self, prefix="data "):
        """The bytes of every `data HEX` event so far, joined."""
        return b"".join(binascii.unhexlify(e[len(prefix):]) for e in self.snapshot()
                        if e.startswith(prefix))

    def wait_for_data(self, expected, prefix="data ", deadline=DEFAULT_DEADLINE):
        wait_for(lambda: self.data(prefix).endswith(expected), deadline,
                         lambda: "received %r" % self.data(prefix))

    def command(self, text):
        self.process.stdin.write(text + "\n")
        self.process.stdin.flush()

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()  # timeout passes it on to the peer
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(5)
        for stream in (self.process.stdin, self.process.stdout, self.process.stderr):
            try:
                stream.close()
            except OSError:
                pass
        self.reader.join(5)


class KapTestCase(unittest.TestCase):
    """Starts panes and peers that are all stopped after the test."""

    def pane(self, args, **kwargs):
        pane = Pane(args, **kwargs)
        self.addCleanup(pane.close)
        return pane

    def tmp_dir(self):
        directory = tempfile.mkdtemp(prefix="kaptest-")
        self.addCleanup(shutil.rmtree, directory, True)
        return directory

    def peer(self, args):
        peer = Peer(args)
        self.addCleanup(peer.stop)
        return peer

    def shared_peer(self, script, *args):
        """One of the peers in tests/peers, its port once it listens."""
        peer = self.peer([PYTHON, os.path.join(SOURCE_DIR, "tests", "peers", script)] +
                         [str(a) for a in args])
        port = int(peer.wait_for_event("port ").split()[1])
        return peer, port

    def tcp_peer(self):
        peer = TcpPeer()
        self.addCleanup(peer.close)
        return peer
