"""Services by name: the services files and --dial read at start, their
mistakes refused before the terminal is touched, --list-services, ATDT NAME,
and the demo's directory handing the call over to a service."""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kaptest  # noqa: E402

MARK_COL = 38


class ServicesTestCase(kaptest.KapTestCase):
    def setUp(self):
        self.dir = self.tmp_dir()
        # Where the user's own file lives for these runs.
        self.config = os.path.join(self.dir, "config")
        os.makedirs(os.path.join(self.config, "kap"))

    def write(self, name, text):
        path = os.path.join(self.dir, name)
        with open(path, "w") as file:
            file.write(text)
        return path

    def write_user_file(self, text):
        with open(os.path.join(self.config, "kap", "services"), "w") as file:
            file.write(text)

    def run_kap(self, *args):
        """The program without a terminal: what it printed and its status."""
        env = dict(os.environ, XDG_CONFIG_HOME=self.config)
        result = subprocess.run([kaptest.BINARY] + list(args), capture_output=True,
                                env=env, timeout=30, stdin=subprocess.DEVNULL)
        return result.returncode, result.stdout.decode(), result.stderr.decode()


class StartChecks(ServicesTestCase):
    def test_mistakes_stop_the_program_with_file_and_line(self):
        good = self.write("good", "ok tcp://127.0.0.1:9\n")
        cases = [
            # (services file text or None, extra arguments, expected message)
            ("# x\nteaser ws://h/ws colour=red\n", [], "{f}:2: "),
            ("\n\nbad nowhere\n", [], "{f}:3: "),
            ("a tcp://h:1\nA tcp://h:2\n", [], "{f}:2: 'A' is already on line 1"),
            ("dev /dev/ttyS0\n", [], "{f}:1: the modem cannot dial '/dev/ttyS0'"),
            ("t ws://h/ frames=green\n", [], "{f}:1: "),
            (None, ["--services=" + os.path.join(self.dir, "missing")],
             os.path.join(self.dir, "missing") + ": No such file or directory"),
            (None, ["--services=" + good, "--dial=x=nowhere"], "--dial=x=nowhere: "),
            (None, ["--dial=x"], "--dial=x: the form is --dial=NAME=TARGET"),
        ]
        for text, extra, message in cases:
            with self.subTest(text=text, extra=extra):
                args = list(extra)
                path = None
                if text is not None:
                    path = self.write("services", text)
                    args.append("--services=" + path)
                status, out, err = self.run_kap(*(args + ["1"]))
                self.assertEqual(status, 2)
                self.assertEqual(out, "")  # the terminal was never set up
                self.assertTrue(err.startswith("kap: " + message.format(f=path)), err)
                self.assertEqual(err.count("\n"), 1, err)

    def test_error_in_the_users_file_names_it(self):
        self.write_user_file("fine tcp://h:1\nbroken\n")
        status, out, err = self.run_kap("1")
        self.assertEqual(status, 2)
        self.assertEqual(err, "kap: %s/kap/services:2: 'broken' has no target\n" % self.config)

    def test_later_sources_override_earlier_ones_by_name(self):
        self.write_user_file("Teaser tcp://127.0.0.1:1  # mine\nmine tcp://127.0.0.1:2\n")
        first = self.write("first", "MINE tcp://127.0.0.1:3\nextra tcp://127.0.0.1:4\n")
        second = self.write("second", "extra ws://127.0.0.1:5/ frames=binary # two\n")
        status, out, err = self.run_kap("--list-services", "--services=" + first,
                                        "--services=" + second, "--dial=EXTRA=127.0.0.1:6")
        self.assertEqual((status, err), (0, ""))
        rows = {line.split()[0].lower(): line for line in out.splitlines()[1:]}
        user = os.path.join(self.config, "kap", "services")
        # The shipped list is read first, then the user's file, then each
        # --services file, then --dial.
        self.assertIn("minipavi", rows)
        self.assertIn("3615", rows)
        self.assertRegex(rows["teaser"], r"^Teaser +tcp://127\.0\.0\.1:1 +%s:1  # mine$" % user)
        self.assertRegex(rows["mine"], r"^MINE +tcp://127\.0\.0\.1:3 +%s:1$" % first)
        self.assertRegex(rows["extra"], r"^EXTRA +127\.0\.0\.1:6 +--dial=EXTRA=127\.0\.0\.1:6$")
        with open(os.path.join(os.environ["KAP_SOURCE_DIR"], "dist", "services.list")) as f:
            line = next(n for n, text in enumerate(f, 1) if text.startswith("minipavi "))
        shipped = rows["minipavi"].split()
        self.assertEqual(shipped[1], "ws://go.minipavi.fr:8182")
        self.assertTrue(shipped[2].endswith("/share/kap/services:%d" % line), shipped)


class DialByName(ServicesTestCase):
    def start(self, services):
        path = self.write("services", services)
        pane = self.pane(["--services=" + path, "1"], env={"XDG_CONFIG_HOME": self.config})
        pane.wait_for_page_text(2, "Com 1 1200 Bauds")
        return pane

    def mark(self, pane):
        return pane.page_row(0)[MARK_COL]

    def test_atdt_name_reaches_the_service_in_any_case(self):
        peer = self.tcp_peer()
        pane = self.start("local tcp://127.0.0.1:%d  # a local service\n" % peer.port)
        pane.text("ATDT LoCaL")
        pane.keys("Enter")
        peer.wait_for_connection()
        peer.wait_for_bytes(b"\x13\x53")
        kaptest.wait_for(lambda: self.mark(pane) == "C", describe=pane.screen)
        peer.send(b"\x0c\x1f\x45\x41Par son nom")
        pane.wait_for_page_text(5, "Par son nom")

    def test_atdt_name_reaches_a_websocket_service_that_wants_tty(self):
        # Refuses a client that does not offer `tty` (HTTP 400), like some services today.
        service, port = self.shared_peer("ws_service.py", "needs-tty")
        pane = self.start("Strict ws://127.0.0.1:%d/ws protocol=tty\n" % port)
        pane.text("ATDT strict")
        pane.keys("Enter")
        service.wait_for_data(b"\x13\x53", prefix="text ")
        self.assertEqual([e for e in service.snapshot() if e.startswith("connected")],
                         ["connected /ws tty 127.0.0.1:%d" % port])
        service.command("text " + b"\x0c\x1f\x45\x41Service tty".hex())
        pane.wait_for_page_text(5, "Service tty")
        self.assertEqual(self.mark(pane), "C")
        pane.text("x")
        pane.keys("Enter")  # ENVOI
        service.wait_for_data(b"x\x13\x41", prefix="text ")

    def test_demo_directory_hands_the_call_over(self):
        peer = self.tcp_peer()
        pane = self.start("local tcp://127.0.0.1:%d  # Service local\n" % peer.port)
        pane.text("ATDT 3615")
        pane.keys("Enter")
        pane.wait_for_page_text(24, "Votre choix")
        pane.text("7")
        pane.keys("Enter")
        pane.wait_for_page_text(2, "A n n u a i r e")
        pane.wait_for_page_text(22, "Nom ou num")  # the whole list is in
        row = next(r for r in range(4, 18) if "local" in pane.page_row(r))
        self.assertIn("Service local", pane.page_row(row))
        number = pane.page_row(row).split()[0]
        pane.text(number)
        pane.keys("Enter")
        pane.wait_for_page_text(12, "Le modem appelle local.")
        peer.wait_for_connection()
        peer.wait_for_bytes(b"\x13\x53")  # the connection report of the new call
        kaptest.wait_for(lambda: self.mark(pane) == "C", describe=pane.screen)
        peer.send(b"\x0c\x1f\x45\x41Bienvenue ici")
        pane.wait_for_page_text(5, "Bienvenue ici")
        pane.keys("M-h")
        kaptest.wait_for(lambda: self.mark(pane) == "F", describe=pane.screen)

    def test_demo_as_the_line_lists_the_services_and_says_how_to_dial_them(self):
        path = self.write("services", "local tcp://127.0.0.1:9  # Service local\n")
        pane = self.pane(["--com1=demo", "--services=" + path, "1"],
                         env={"XDG_CONFIG_HOME": self.config})
        pane.wait_for_page_text(24, "Votre choix")
        pane.text("7")
        pane.keys("Enter")
        pane.wait_for_page_text(22, "Nom ou num")  # the whole list is in
        self.assertIn("Depuis le modem", pane.page_row(19))  # no modem behind this line
        rows = {row.split()[1]: row for row in map(pane.page_row, range(4, 18))
                if row.split() and row.split()[0].isdigit()}
        self.assertIn("Service local", rows["local"])
        self.assertNotIn("3615", rows)  # the demo does not list itself
        pane.text("local")
        pane.keys("Enter")
        pane.wait_for_page_text(0, "Par le modem : ATDT local")
        self.assertEqual(self.mark(pane), "C")


if __name__ == "__main__":
    unittest.main()
