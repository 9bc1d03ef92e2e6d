"""KAP.EXE in DOSBox, headless: the same program as the Linux build, on DOS.

Each case runs one DOSBox with a folder of its own as C:, where TESTRUN.EXE
(tests/dos/runner.cpp) starts KAP.EXE from a script, types keys into the
BIOS keyboard buffer, saves screens and ends KAP with Alt-X, then writes
RESULT.TXT: KAP's exit status and whether the interrupt vectors and the
8259 mask it touched are as before. COM1 is DOSBox's soft-modem: KAP dials
ATDT127.0.0.1:PORT by hand, as a user would, and a TCP server of the test
answers. Saved screens are printed in the golden layout by
dos_screen_golden, so they compare with tests/golden cell for cell.

LinkerScriptTest links made-up programs with kap.ld (as and ld only): the
MZ header it writes, and the growth past 64 KB it refuses.

Needs build-dos (KAP.EXE, TESTRUN.EXE); skipped without it unless
KAP_DOS_REQUIRED=1. Every DOSBox runs under `timeout -k`, every wait has a
deadline, every server listens on a port of its own on 127.0.0.1.
"""

import concurrent.futures
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

SOURCE_DIR = os.environ.get("KAP_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
DOS_DIR = os.environ.get("KAP_DOS_BUILD_DIR", os.path.join(SOURCE_DIR, "build-dos"))
SCREEN_TOOL = os.environ.get("KAP_DOS_SCREEN_TOOL", "")
LINUX_BINARY = os.environ.get("KAP_BINARY", "")
PAGES_DIR = os.path.join(SOURCE_DIR, "tests", "pages")
GOLDEN_DIR = os.path.join(SOURCE_DIR, "tests", "golden")

DOSBOX_DEADLINE = 60  # seconds for one DOSBox run, start to exit
PEER_DEADLINE = 30  # seconds for the TCP peer to see what it waits for
PARALLEL = 4

# Every selected page and every page composed for the tests against its
# golden dump, as the Linux tests compare them; paths below PAGES_DIR.
PAGE_FOLDERS = ("selected", "composed")
PAGES = sorted(os.path.join(folder, name) for folder in PAGE_FOLDERS
               if os.path.isdir(os.path.join(PAGES_DIR, folder))
               for name in os.listdir(os.path.join(PAGES_DIR, folder)) if name.endswith(".vdt"))

ALT_X = "key 2D00"
ALT_Z = "key 2C00"
ALT_H = "key 2300"
SPACE = "key 3920"

# KAP's screen: the connection mark, and the banner that the page's FF clears.
MARK = "38 0"
BANNER = "0 1 K"
TICKS = 18  # BIOS ticks a second


def dial(port):
    return "type ATDT127.0.0.1:%d\\r" % port


class Peer:
    """A TCP server on a free loopback port: records what KAP sends and
    answers with `reply(received) -> bytes or None` after each read."""

    def __init__(self, reply=None):
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.listener.settimeout(DOSBOX_DEADLINE)
        self.port = self.listener.getsockname()[1]
        self.reply = reply
        self.received = b""
        self.conn = None
        self.closed_by_kap = False
        self.changed = threading.Condition()
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        try:
            conn, _ = self.listener.accept()
        except OSError:
            return
        with conn:
            self.conn = conn
            conn.settimeout(DOSBOX_DEADLINE)
            while True:
                try:
                    data = conn.recv(4096)
                except OSError:
                    break
                with self.changed:
                    if not data:
                        self.closed_by_kap = True
                        self.changed.notify_all()
                        break
                    self.received += data
                    self.changed.notify_all()
                answer = self.reply(self.received) if self.reply else None
                if answer:
                    conn.sendall(answer)

    def wait_for(self, condition, what, box):
        """Until `condition(self)` holds; fails at the deadline or when `box` ends first."""
        end = time.monotonic() + PEER_DEADLINE
        with self.changed:
            while not condition(self):
                left = end - time.monotonic()
                if left <= 0 or box.process.poll() is not None:
                    raise AssertionError("peer: %s not seen (%s); received %r\nDOSBox said:\n%s" %
                                         (what, "DOSBox ended" if left > 0 else "deadline",
                                          self.received, box.log()))
                self.changed.wait(min(left, 0.2))

    def send(self, data):
        self.conn.sendall(data)

    def close(self):
        self.listener.close()
        self.thread.join(timeout=5)


def answer_once(trigger, page):
    """A reply that sends `page` once `trigger` has been received."""
    sent = []

    def reply(received):
        if not sent and trigger in received:
            sent.append(True)
            return page
        return None

    return reply


class DosBox:
    """One DOSBox run of TESTRUN.EXE with a script, in a folder of its own."""

    def __init__(self, script, display=None, machine="svga_s3"):
        self.dir = tempfile.mkdtemp(prefix="kap-dosbox-")
        drive = os.path.join(self.dir, "c")
        os.mkdir(drive)
        for name in ("KAP.EXE", "TESTRUN.EXE"):
            shutil.copy(os.path.join(DOS_DIR, name), drive)
        with open(os.path.join(drive, "SCRIPT.TXT"), "w", newline="\r\n") as f:
            f.write("\n".join(script) + "\n")
        with open(os.path.join(drive, "GO.BAT"), "w", newline="\r\n") as f:
            f.write("TESTRUN SCRIPT.TXT > RUNNER.TXT\n")
        # The modem also listens for incoming calls; give it a port nobody uses.
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            listen_port = probe.getsockname()[1]
        config = os.path.join(self.dir, "dosbox.conf")
        with open(config, "w") as f:
            f.write(DOSBOX_CONFIG % {"drive": drive, "listen": listen_port, "machine": machine})
        self.drive = drive
        # Without a display of the test's, no window: keys come from the script alone.
        env = dict(display or dict(os.environ, SDL_VIDEODRIVER="dummy"), SDL_AUDIODRIVER="dummy")
        command = ["timeout", "-k", "3", str(DOSBOX_DEADLINE), "dosbox", "-conf", config,
                   "-noconsole"]
        self.log_path = os.path.join(self.dir, "dosbox.log")
        with open(self.log_path, "wb") as log:
            self.process = subprocess.Popen(command, cwd=self.dir, env=env, stdout=log,
                                            stderr=subprocess.STDOUT)

    def log(self):
        with open(self.log_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def finish(self):
        """Waits for DOSBox to end; returns RESULT.TXT as a dict of lines."""
        try:
            self.process.wait(timeout=DOSBOX_DEADLINE + 10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise AssertionError("DOSBox did not end")
        path = self.file("RESULT.TXT")
        if not os.path.exists(path):
            raise AssertionError("no RESULT.TXT; runner said: %r\nDOSBox said:\n%s" %
                                 (self.read("RUNNER.TXT"), self.log()))
        with open(path, encoding="ascii") as f:
            lines = f.read().splitlines()
        return {line.rsplit(" ", 1)[0]: line.rsplit(" ", 1)[1] for line in lines if " " in line}

    def file(self, name):
        return os.path.join(self.drive, name)

    def read(self, name):
        path = self.file(name)
        if not os.path.exists(path):
            return None
        with open(path, "rb") as f:
            return f.read()

    def screen(self, name):
        """A saved screen in the golden layout."""
        path = self.file(name + ".SCR")
        if not os.path.exists(path):
            raise AssertionError("no screen %s was saved" % name)
        return subprocess.run([SCREEN_TOOL, path], check=True, capture_output=True,
                              timeout=30).stdout.decode("utf-8")

    def cleanup(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


DOSBOX_CONFIG = """\
[sdl]
output=surface
[dosbox]
machine=%(machine)s
memsize=4
[cpu]
core=normal
cputype=386
cycles=fixed 20000
[mixer]
nosound=true
[speaker]
pcspeaker=false
[serial]
serial1=modem listenport:%(listen)d
[autoexec]
mount c %(drive)s
c:
call GO.BAT
exit
"""


def golden(page):
    name = os.path.basename(page).replace(".vdt", ".txt")
    with open(os.path.join(GOLDEN_DIR, name), encoding="utf-8") as f:
        return f.read()


def run_page(page):
    """One selected page through the soft-modem; returns (result, screen)."""
    with open(os.path.join(PAGES_DIR, page), "rb") as f:
        data = f.read()
    # Like the Linux golden test: the page follows the connection report.
    peer = Peer(answer_once(b"\x13\x53", data))
    box = DosBox([
        "KAP.EXE 1 9600",
        dial(peer.port),
        "wait_char %s C %d" % (MARK, 20 * TICKS),
        "wait_gone %s %d" % (BANNER, 20 * TICKS),
        "settle %d %d" % (TICKS, 30 * TICKS),
        "snap PAGE",
        ALT_X,
    ])
    try:
        result = box.finish()
        return result, box.screen("PAGE"), peer.received
    finally:
        box.cleanup()
        peer.close()


class KapExeTest(unittest.TestCase):
    def assert_clean_exit(self, result, status="0"):
        self.assertEqual(result.get("timed out step"), "0", result)
        self.assertEqual(result.get("status"), status, result)
        for vector in (8, 9, 11, 12, 27, 35):
            self.assertEqual(result.get("vector %d" % vector), "kept", result)
        self.assertEqual(result.get("pic mask"), "kept", result)

    def test_usage_text_and_status_255(self):
        box = DosBox(["KAP.EXE"])
        self.addCleanup(box.cleanup)
        result = box.finish()
        self.assertEqual(result.get("status"), "255", result)
        text = box.read("RUNNER.TXT").decode("cp437")
        self.assertIn("Usage : KAP Port [Speed] [Format]\r\n", text)
        self.assertNotIn("\n", text.replace("\r\n", ""), "every line ends in CR LF")
        if LINUX_BINARY:  # the very text of the Linux build
            linux = subprocess.run([LINUX_BINARY], capture_output=True, timeout=30,
                                   env=dict(os.environ, LC_ALL="C.UTF-8"))
            self.assertEqual(linux.returncode, 255)
            self.assertEqual(text.replace("\r\n", "\n"), linux.stdout.decode("utf-8"))

    def test_pages_match_their_golden_dumps(self):
        with concurrent.futures.ThreadPoolExecutor(PARALLEL) as pool:
            runs = {page: pool.submit(run_page, page) for page in PAGES}
            for page, run in runs.items():
                with self.subTest(page=page):
                    result, screen, received = run.result()
                    self.assert_clean_exit(result)
                    self.assertTrue(received.startswith(b"\x13\x53"), received)
                    self.assertEqual(screen, golden(page))

    def test_help_screen_and_its_restore(self):
        box = DosBox([
            "KAP.EXE 2 4800 8",
            "wait_char %s F %d" % (MARK, 10 * TICKS),
            "settle %d %d" % (TICKS // 2, 10 * TICKS),
            "snap BEFORE",
            ALT_Z,
            "wait_char 0 0 K %d" % (10 * TICKS),
            "settle %d %d" % (TICKS // 2, 10 * TICKS),
            "snap HELP",
            SPACE,
            "wait_gone 0 0 K %d" % (10 * TICKS),
            "settle %d %d" % (TICKS // 2, 10 * TICKS),
            "snap AFTER",
            ALT_X,
        ])
        self.addCleanup(box.cleanup)
        self.assert_clean_exit(box.finish())
        before, help_screen, after = (box.screen(n) for n in ("BEFORE", "HELP", "AFTER"))
        self.assertIn(" 2 |Com 2 4800 Bauds N 8 1 ■ Aide:ALT-Z     |", before)
        self.assertIn(" 0 |KAP par l'équipe KAP ■ Touches Fonction |", help_screen)
        self.assertIn("24 | Appuyez sur une touche pour continuer. |", help_screen)
        self.assertIn(" 0 |%s|" % ("70" * 40), help_screen)
        self.assertIn(" 1 |%s|" % ("17" * 40), help_screen)
        self.assertEqual(after, before)

    def test_monochrome_adapter(self):
        # A Hercules card: mode 7, 80 columns, text memory at B000h.
        box = DosBox([
            "KAP.EXE 1",
            "wait_char %s F %d" % (MARK, 10 * TICKS),
            "settle %d %d" % (TICKS // 2, 10 * TICKS),
            "snap MONO",
            ALT_X,
        ], machine="hercules")
        self.addCleanup(box.cleanup)
        self.assert_clean_exit(box.finish())
        screen = box.read("MONO.SCR")
        self.assertEqual((screen[0], screen[1]), (7, 80), "mode 7 with 80 columns")
        text = box.screen("MONO")
        self.assertIn(" 1 |KAP ■ Les développeurs de KAP           |", text)
        self.assertIn(" 2 |Com 1 1200 Bauds E 7 1 ■ Aide:ALT-Z     |", text)
        self.assertIn(" 1 |%s|" % ("07" * 40), text, "strings in normal video")

    def test_hang_up_drops_the_call(self):
        peer = Peer(answer_once(b"\x13\x53", b"\x0cCONNECTE"))
        self.addCleanup(peer.close)
        box = DosBox([
            "KAP.EXE 1 9600",
            dial(peer.port),
            "wait_char 0 1 C %d" % (20 * TICKS),
            ALT_H,
            "wait_char %s F %d" % (MARK, 10 * TICKS),
            ALT_X,
        ])
        self.addCleanup(box.cleanup)
        peer.wait_for(lambda p: p.closed_by_kap, "the hang-up", box)
        self.assert_clean_exit(box.finish())

    def test_real_key_presses_through_the_keyboard_hook(self):
        if not shutil.which("Xvfb") or not shutil.which("xdotool"):
            self.fail("Xvfb and xdotool are needed (tools/install-deps.sh)")
        x = XServer()
        self.addCleanup(x.stop)
        peer = Peer()
        self.addCleanup(peer.close)
        box = DosBox([
            "KAP.EXE 1 9600",
            dial(peer.port),
            "wait_char %s C %d" % (MARK, 20 * TICKS),
            "wait_char 0 1 E %d" % (40 * TICKS),
            ALT_X,
        ], display=x.env)
        self.addCleanup(box.cleanup)
        peer.wait_for(lambda p: b"\x13\x53" in p.received, "the connection report", box)
        x.press(["ctrl+c", "ctrl+p", "F1"])
        peer.wait_for(lambda p: p.received.endswith(b"\x13\x44"), "Ctrl-C, Ctrl-P and F1", box)
        self.assertEqual(peer.received, b"\x13\x53\x03\x10\x13\x44")
        peer.send(b"\x0cEND")
        self.assert_clean_exit(box.finish())


class LinkerScriptTest(unittest.TestCase):
    """kap.ld on made-up programs: the MZ header it writes, and the builds it
    refuses (a segment past 64 KB, a static constructor)."""

    START = os.path.join(SOURCE_DIR, "src", "dos", "start.S")
    SCRIPT = os.path.join(SOURCE_DIR, "src", "dos", "kap.ld")
    # What start.S needs from the C++ side, and `extra` for the case.
    PROGRAM = """
        .code16
        .globl dos_entry, dos_psp_segment, dos_slot_handlers, dos_interrupt_stack_top
        .section .text.dos_entry, "ax"
    dos_entry:
        movl $filled_data, %%eax
        movl $filled_bss, %%eax
        retl
        .fill %(code)d, 1, 0x90
        .section .data.x, "aw"
    filled_data: .fill %(data)d, 1, 1
        .section .bss.x, "aw", @nobits
    dos_psp_segment: .word 0
    dos_interrupt_stack_top: .long 0
    dos_slot_handlers: .fill 32, 1, 0
    filled_bss: .fill %(bss)d, 1, 0
    %(extra)s
    """

    def link(self, code=0, data=0, bss=0, extra=""):
        work = tempfile.mkdtemp(prefix="kap-ld-")
        self.addCleanup(shutil.rmtree, work, True)
        objects = []
        with open(self.START) as f:
            start = f.read()
        for name, text in (("start", start),
                           ("program", self.PROGRAM % dict(code=code, data=data, bss=bss,
                                                           extra=extra))):
            source, obj = os.path.join(work, name + ".s"), os.path.join(work, name + ".o")
            with open(source, "w") as f:
                f.write(text)
            subprocess.run(["as", "--32", "-o", obj, source], check=True, timeout=30)
            objects.append(obj)
        elf, exe = os.path.join(work, "p.elf"), os.path.join(work, "P.EXE")
        linked = subprocess.run(["ld", "-m", "elf_i386", "-nostdlib", "--gc-sections",
                                 "--no-check-sections", "-T", self.SCRIPT, "-o", elf] + objects,
                                capture_output=True, timeout=30)
        if linked.returncode != 0:
            return None, linked.stderr.decode()
        subprocess.run(["objcopy", "-O", "binary", elf, exe], check=True, timeout=30)
        with open(exe, "rb") as f:
            return f.read(), ""

    def test_header_describes_the_image(self):
        for code, data, bss in ((0, 0, 0), (1000, 3000, 5000), (40000, 20000, 30000)):
            with self.subTest(code=code, data=data, bss=bss):
                image, errors = self.link(code, data, bss)
                self.assertIsNotNone(image, errors)
                (magic, last, pages, relocs, header, min_alloc, max_alloc, ss, sp, _, ip,
                 cs) = struct.unpack_from("<2s11H", image)
                self.assertEqual(magic, b"MZ")
                self.assertEqual((pages - 1) * 512 + (last or 512), len(image))
                self.assertEqual((relocs, cs, ip), (0, 0, 0))
                self.assertEqual(header * 16, 32)
                self.assertEqual(min_alloc, max_alloc, "DOS keeps the memory KAP does not need")
                code_bytes = ss * 16  # SS counts from the end of the header
                self.assertGreaterEqual(code_bytes, code)
                file_data = len(image) - header * 16 - code_bytes
                self.assertGreaterEqual(file_data, data + 16, "offset 0 of the data is kept free")
                self.assertEqual(image[header * 16 + code_bytes:][:16], bytes(16))
                # The stack tops the data segment: file data, then bss and stack in memory.
                self.assertGreaterEqual(sp, file_data + bss + 4096)
                self.assertGreaterEqual(file_data + min_alloc * 16, sp)

    def test_growth_past_a_segment_fails_the_build(self):
        cases = [
            (dict(code=0x10000), "the code is larger than its 64 KB segment"),
            (dict(bss=0xF000), "data, bss and stack are larger than their 64 KB segment"),
            (dict(data=0x8000, bss=0x7000), "data, bss and stack are larger"),
            (dict(extra='.section .init_array, "aw"\n.long dos_entry'),
             "static constructors are not run on DOS"),
        ]
        for sizes, message in cases:
            with self.subTest(message=message, **{k: v for k, v in sizes.items() if k != "extra"}):
                image, errors = self.link(**sizes)
                self.assertIsNone(image)
                self.assertIn(message, errors)


class XServer:
    """An Xvfb of the test's own, so xdotool's keys reach this DOSBox only."""

    def __init__(self):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "800x600x24", "-nolisten", "tcp",
             "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as numbers:
            self.display = ":" + numbers.readline().strip()
        self.env = dict(os.environ, DISPLAY=self.display)
        # Up once a client gets through, which on a loaded machine can be later.
        # (-noreset: the server must not restart when that client leaves.)
        end = time.monotonic() + PEER_DEADLINE
        while subprocess.run(["xdotool", "getdisplaygeometry"], env=self.env,
                             capture_output=True, timeout=10).returncode != 0:
            if self.process.poll() is not None or time.monotonic() > end:
                raise AssertionError("Xvfb on %s did not come up" % self.display)
            time.sleep(0.05)

    def press(self, keys):
        """Focuses the DOSBox window and types `keys` (xdotool names) into it."""
        window = subprocess.run(["xdotool", "search", "--sync", "--name", "DOSBox"],
                                env=self.env, check=True, capture_output=True,
                                timeout=PEER_DEADLINE).stdout.split()[0]
        subprocess.run(["xdotool", "windowfocus", "--sync", window], env=self.env, check=True,
                       timeout=10)
        for key in keys:
            subprocess.run(["xdotool", "key", "--delay", "100", key], env=self.env, check=True,
                           timeout=10)

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)


def main():
    missing = [n for n in ("KAP.EXE", "TESTRUN.EXE") if not os.path.exists(os.path.join(DOS_DIR, n))]
    if missing or not shutil.which("dosbox") or not SCREEN_TOOL:
        why = "needs dosbox, dos_screen_golden and %s in %s" % (" ".join(missing) or "KAP.EXE", DOS_DIR)
        if os.environ.get("KAP_DOS_REQUIRED") == "1":
            print("FAIL: " + why)
            return 1
        print("SKIP: " + why)
        return 77
    program = unittest.main(exit=False, verbosity=2)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
