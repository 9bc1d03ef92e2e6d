"""Scripted sessions against the test peers: a script that passes through the
modem, a failed expectation with its TAP report, a bad line, a direct line,
a WebSocket service, a script on standard input, a call's trace, a visit
recorded in tmux with --record-script that passes when run again, and the
stream inspector on the command line.

The service is tests/peers/minitel_service.py, which answers on its own as a
real service does; its events say what it received.
"""

import os
import re
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kaptest  # noqa: E402

import yaml  # noqa: E402  (Debian's python3-yaml)

FAST = ["1", "7", "65535"]  # COM1 at 115200 bit/s: a fast check
SCRIPT_LIMIT = 60  # seconds a whole run may take on a loaded machine


class ScriptTestCase(kaptest.KapTestCase):
    def setUp(self):
        self.dir = self.tmp_dir()

    def service(self, kind="tcp"):
        return self.shared_peer("minitel_service.py", kind)

    def write(self, name, text):
        path = os.path.join(self.dir, name)
        with open(path, "w", encoding="utf-8") as file:
            file.write(text)
        return path

    def run_kap(self, *args, stdin=None):
        """kap without a terminal: its status, standard output and error."""
        env = dict(os.environ, XDG_CONFIG_HOME=self.dir, LANG="C", LC_ALL="C", TERM="dumb")
        result = subprocess.run([kaptest.BINARY] + list(args), capture_output=True, env=env,
                                timeout=SCRIPT_LIMIT, cwd=self.dir,
                                input=stdin.encode() if stdin is not None else None,
                                stdin=None if stdin is not None else subprocess.DEVNULL)
        return result.returncode, result.stdout.decode(), result.stderr.decode()

    def assert_all_ok(self, tap, steps):
        lines = tap.splitlines()
        self.assertEqual(lines[:2], ["TAP version 14", "1..%d" % steps], tap)
        results = [line for line in lines if re.match(r"(not )?ok \d+ - ", line)]
        self.assertEqual(len(results), steps, tap)
        for number, line in enumerate(results, 1):
            self.assertTrue(line.startswith("ok %d - " % number), tap)
            self.assertNotIn("# SKIP", line, tap)


class Scripts(ScriptTestCase):
    def test_a_script_passes_against_a_service_through_the_modem(self):
        peer, port = self.service()
        script = self.write("visit.kap", (
            "# the test service, through the built-in modem\n"
            "dial tcp://127.0.0.1:{port}\n"
            "wait \"Tapez un mot\"\n"
            "expect row 2 \"S E R V I C E\"\n"
            "type \"caf\u00e9\"\n"
            "key ENVOI\n"
            "wait /Vous avez tap\u00e9 : caf\u00e9$/\n"
            "shot page.txt\n"
            "key SUITE\n"
            "wait \"Page 2\" 5\n"
            "quiet 0.2\n"
            "hangup\n").format(port=port))
        status, out, err = self.run_kap("--script=" + script, *FAST)
        self.assertEqual(status, 0, out + err)
        self.assert_all_ok(out, 11)
        peer.wait_for_event("word caf\u00e9")
        peer.wait_for_event("key SUITE")
        with open(os.path.join(self.dir, "page.txt"), encoding="utf-8") as shot:
            self.assertIn("Vous avez tap\u00e9 : caf\u00e9", shot.read())

    def test_a_failed_expectation_reports_where_and_what_the_screen_showed(self):
        _, port = self.service()
        script = self.write("fails.kap", (
            "dial tcp://127.0.0.1:{port}\n"
            "wait \"Tapez un mot\"\n"
            "\n"
            "wait \"Bonjour\" 0.3   # not on this page\n"
            "type \"x\"\n").format(port=port))
        status, out, err = self.run_kap("--script=" + script, *FAST)
        self.assertEqual(status, 1, out + err)
        lines = out.splitlines()
        self.assertEqual(lines[:4], ["TAP version 14", "1..4", "ok 1 - dial tcp://127.0.0.1:%d"
                                     % port, "ok 2 - wait \"Tapez un mot\""], out)
        self.assertEqual(lines[4], "not ok 3 - wait \"Bonjour\" 0.3", out)
        self.assertEqual(lines[5], "  ---", out)
        end = lines.index("  ...")
        # A TAP consumer takes the block out and reads it without its indent.
        block = yaml.safe_load("\n".join(line[2:] for line in lines[6:end]))
        self.assertEqual(block["file"], script)
        self.assertEqual(block["line"], 4)
        self.assertEqual(block["wanted"], "Bonjour")
        self.assertIn("after 0.3 s", block["message"])
        screen = block["screen"].split("\n")
        self.assertIn("Tapez un mot", screen[10], block["screen"])
        self.assertEqual(lines[end + 1], "ok 4 - type \"x\" # SKIP after the failure of step 3")

    def test_a_bad_line_stops_before_anything_runs(self):
        peer, port = self.service()
        script = self.write("bad.kap", "dial tcp://127.0.0.1:%d\nwait \"x\"\nkey FLY\n" % port)
        status, out, err = self.run_kap("--script=" + script, *FAST)
        self.assertEqual(status, 2)
        self.assertEqual(out, "")
        self.assertTrue(err.startswith(script + ":3: key FLY: no such key"), err)
        missing = os.path.join(self.dir, "missing.kap")
        status, out, err = self.run_kap("--script=" + missing, *FAST)
        self.assertEqual(status, 2)
        self.assertEqual(err, missing + ": cannot read it: No such file or directory\n")
        status, _, err = self.run_kap("--script=" + script, "5")
        self.assertEqual(status, 2, err)
        self.assertNotIn("connected", peer.snapshot())

    def test_a_direct_line_starts_connected(self):
        peer, port = self.service()
        line = "--com1=tcp://127.0.0.1:%d" % port
        script = self.write("direct.kap", "wait \"Tapez un mot\"\ntype \"hop\"\nkey ENVOI\n"
                            "wait \"Vous avez tap\u00e9 : hop\"\n")
        status, out, err = self.run_kap(line, "--script=" + script, *FAST)
        self.assertEqual(status, 0, out + err)
        self.assert_all_ok(out, 4)
        peer.wait_for_event("word hop")
        # What a script reads is the page: the terminal's C is there only when asked for.
        for status_option, row0 in (([], ""), (["--status"], " " * 38 + "C")):
            shot = self.write("mark.kap", "wait \"Tapez\"\nshot mark.txt\nexpect row 0 \"%s\"\n"
                              % row0)
            status, out, err = self.run_kap(line, "--script=" + shot, *(status_option + FAST))
            self.assertEqual(status, 0, out + err)
            with open(os.path.join(self.dir, "mark.txt"), encoding="utf-8") as text:
                self.assertEqual(text.read().split("\n")[0], row0)
        dialled = self.write("dialled.kap", "# a direct line has nothing to dial\ndial 3615\n")
        status, out, err = self.run_kap(line, "--script=" + dialled, *FAST)
        self.assertEqual(status, 2)
        self.assertIn(dialled + ":2: dial 3615: COM1 is tcp://127.0.0.1:%d, a direct line" % port,
                      err)

    def test_a_websocket_service(self):
        peer, port = self.service("ws")
        script = self.write("ws.kap", "dial ws://127.0.0.1:%d/\nwait \"Tapez un mot\"\n"
                            "type \"\u00e0 bient\u00f4t\"\nkey ENVOI\n"
                            "wait \"Vous avez tap\u00e9\"\nkey CONNEXION\nwait \"Au revoir\"\n"
                            % port)
        status, out, err = self.run_kap("--script=" + script, *FAST)
        self.assertEqual(status, 0, out + err)
        self.assert_all_ok(out, 7)
        peer.wait_for_event("word \u00e0 bient\u00f4t")
        # On a direct line the script's end hangs up as the terminal's end does.
        direct = self.write("direct-ws.kap", "wait \"Tapez un mot\"\n")
        status, out, err = self.run_kap("--com1=ws://127.0.0.1:%d/" % port,
                                        "--script=" + direct, *FAST)
        self.assertEqual(status, 0, out + err)
        kaptest.wait_for(lambda: peer.snapshot().count("closed 1000") == 2,
                         describe=lambda: "events %r" % peer.snapshot())

    def test_a_call_that_fails_says_why(self):
        closed = kaptest.free_port()
        script = self.write("refused.kap", "dial tcp://127.0.0.1:%d\nwait \"x\"\n" % closed)
        status, out, err = self.run_kap("--script=" + script, *FAST)
        self.assertEqual(status, 1, out + err)
        lines = out.splitlines()
        self.assertEqual(lines[2], "not ok 1 - dial tcp://127.0.0.1:%d" % closed, out)
        block = yaml.safe_load("\n".join(line[2:] for line in lines[4:lines.index("  ...")]))
        self.assertEqual(block["wanted"], "CONNECT")
        self.assertEqual(block["got"], "BUSY")
        self.assertIn("refused", block["reason"])

    def test_a_script_on_standard_input_and_the_trace_of_its_call(self):
        peer, port = self.service()
        trace = os.path.join(self.dir, "call.trace")
        status, out, err = self.run_kap(
            "--script=-", "--trace=" + trace, *FAST,
            stdin="dial tcp://127.0.0.1:%d\nwait \"Tapez\"\nkey ENVOI\nwait \"Vous\"\n" % port)
        self.assertEqual(status, 0, out + err)
        self.assert_all_ok(out, 4)
        with open(trace, encoding="utf-8") as file:
            lines = file.read().splitlines()
        times = [float(line.split()[0]) for line in lines if not line.startswith("#")]
        self.assertEqual(times, sorted(times))
        sent = [line for line in lines if re.match(r"\s*[\d.]+ > ", line)]
        received = [line for line in lines if re.match(r"\s*[\d.]+ < ", line)]
        self.assertTrue(any("SEP S \u2014 connection report" in line for line in sent), lines)
        self.assertTrue(any("SEP A \u2014 ENVOI" in line for line in sent), lines)
        self.assertTrue(any("US 4/10 4/1 \u2014 cursor to row 10, column 1" in line
                            for line in received), lines)
        self.assertTrue(any("\"Bienvenue, voyageur.\"  \u2192 row 6, column 21" in line
                            for line in received), lines)


class Inspector(ScriptTestCase):
    def test_explain_prints_each_page_and_names_the_ones_it_cannot_read(self):
        page = os.path.join(self.dir, "page.vdt")
        with open(page, "wb") as file:
            file.write(b"\x0c\x1f\x45\x43HELLO\x1b\x41\x1b\x39\x7b")
        missing = os.path.join(self.dir, "missing.vdt")
        status, out, err = self.run_kap("--explain", page, missing)
        self.assertEqual(status, 1, err)
        self.assertEqual(out.splitlines(), [
            page + ": 14 bytes",
            "     0  0c                       FF \u2014 clears the page; cursor home, attributes "
            "reset  \u2192 row 1, column 1",
            "     1  1f 45 43                 US 4/5 4/3 \u2014 cursor to row 5, column 3  "
            "\u2192 row 5, column 3",
            "     4  48 45 4c 4c 4f           \"HELLO\"  \u2192 row 5, column 8",
            "     9  1b 41                    ESC A \u2014 foreground red  \u2192 row 5, column 8",
            "    11  1b 39 7b                 ESC 9 { \u2014 ENQROM: answers 01 42 72 30 04  "
            "\u2192 row 5, column 8",
        ])
        self.assertIn(missing, err)
        # Shared out among workers, the pages come in the order they were named.
        other = os.path.join(self.dir, "other.vdt")
        with open(other, "wb") as file:
            file.write(b"\x0cBYE")
        status, out, err = self.run_kap("--explain", "--jobs=2", other, page, other)
        self.assertEqual(status, 0, err)
        self.assertEqual([line for line in out.splitlines() if line.endswith(" bytes")],
                         [other + ": 4 bytes", page + ": 14 bytes", other + ": 4 bytes"])


class RecordedVisit(ScriptTestCase):
    def test_a_visit_recorded_in_the_terminal_passes_when_run_again(self):
        peer, port = self.service()
        recorded = os.path.join(self.dir, "visit.kap")
        # F12 saves the screen in the current folder as well.
        trace = os.path.join(self.dir, "visit.trace")
        pane = self.pane(["--record-script=" + recorded, "--trace=" + trace] + FAST, width=80,
                         height=26, before="cd %s && " % self.dir)
        pane.wait_for_page_text(2, "Com 1")
        pane.text("ATDT tcp://127.0.0.1:%d" % port)
        pane.keys("Enter")
        pane.wait_for_page_text(10, "Tapez un mot")
        pane.text("merci")
        pane.wait_for_page_text(10, "merci")
        pane.keys("BSpace")  # CORRECTION: the word is "merc"
        pane.keys("Enter")
        pane.wait_for_page_text(3, "merc")
        pane.keys("F12")
        pane.keys("M-z")  # the help, and the key that closes it: left out of the script
        pane.wait_for_page_text(24, "Appuyez sur une touche")
        pane.text("q")
        pane.wait_for_page_text(3, "merc")
        pane.keys("M-c")  # a local command: left out of the script
        pane.keys("C-]")  # KAP's menu and its command: left out too
        pane.text("c")
        pane.keys("Down")
        pane.wait_for_page_text(5, "Page 2")
        pane.keys("M-x")
        self.assertEqual(pane.wait_for_exit(), 0)
        peer.wait_for_event("word merc")
        # The session's trace, both ways: what was typed, and the page it brought.
        with open(trace, encoding="utf-8") as file:
            traced = file.read()
        self.assertRegex(traced, r"\d+\.\d{3} > +\d+  13 41 +SEP A \u2014 ENVOI")
        self.assertRegex(traced, r"\d+\.\d{3} < .*\"Vous avez tap\"")
        with open(recorded, encoding="utf-8") as file:
            steps = [line for line in file.read().splitlines() if not line.startswith("#")]
        self.assertEqual(steps[0], "dial tcp://127.0.0.1:%d" % port)
        self.assertIn("type \"merci\"", steps)
        self.assertIn("key CORRECTION ENVOI", steps)
        self.assertIn("shot \"visit-1.png\"", steps)
        self.assertEqual(steps[-1], "key SUITE")
        self.assertFalse([step for step in steps if step.startswith("type")
                          and ("q" in step or "c\"" in step)], steps)
        waits = [step for step in steps if step.startswith("wait ")]
        self.assertTrue(waits and all(steps[steps.index(w) + 1] != w for w in waits), steps)

        status, out, err = self.run_kap("--script=" + recorded, *FAST)
        self.assertEqual(status, 0, out + err)
        self.assert_all_ok(out, len(steps))
        peer.wait_for_event("key SUITE")
        self.assertTrue(os.path.exists(os.path.join(self.dir, "visit-1.png")))


if __name__ == "__main__":
    unittest.main()
