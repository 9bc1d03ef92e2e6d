"""The Debian package: cpack builds it from the build tree, it unpacks into a
scratch root with every file where Debian puts it, declares what it needs,
and the program it holds runs from anywhere; the manual page renders cleanly
and the bash completion knows the options."""

import os
import re
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kaptest  # noqa: E402

BUILD_DIR = os.path.dirname(os.path.abspath(kaptest.BINARY))
ENV = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")


def run(args, env=None, **kwargs):
    return subprocess.run(["timeout", "120"] + args, capture_output=True, text=True,
                          env=env or ENV, timeout=150, **kwargs)


class DebianPackage(kaptest.KapTestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = kaptest.tempfile.mkdtemp(prefix="kaptest-deb-")
        built = run(["cpack", "-G", "DEB", "--config",
                     os.path.join(BUILD_DIR, "CPackConfig.cmake"), "-B", cls.scratch])
        if built.returncode != 0:
            raise AssertionError("cpack failed:\n%s%s" % (built.stdout, built.stderr))
        cls.deb = next(os.path.join(cls.scratch, name) for name in os.listdir(cls.scratch)
                       if name.endswith(".deb"))
        cls.root = os.path.join(cls.scratch, "root")
        unpacked = run(["dpkg-deb", "-x", cls.deb, cls.root])
        if unpacked.returncode != 0:
            raise AssertionError(unpacked.stderr)

    @classmethod
    def tearDownClass(cls):
        kaptest.shutil.rmtree(cls.scratch, True)

    def path(self, name):
        return os.path.join(self.root, name)

    def test_files_where_debian_puts_them_and_dependencies_declared(self):
        for name in ("usr/bin/kap", "usr/share/man/man1/kap.1.gz", "usr/share/doc/kap/README.md",
                     "usr/share/doc/kap/copyright", "usr/share/bash-completion/completions/kap",
                     "usr/share/kap/services"):
            self.assertTrue(os.path.isfile(self.path(name)), name)
        self.assertTrue(os.access(self.path("usr/bin/kap"), os.X_OK))
        fields = run(["dpkg-deb", "-f", self.deb, "Package", "Version", "Depends",
                      "Suggests"]).stdout
        self.assertIn("Package: kap", fields)
        depends = fields.split("Depends:", 1)[1].split("Suggests:", 1)[0]
        for library in ("libc6", "libncursesw6", "libssl3"):
            self.assertIn(library, depends)
        # Tab completes nothing without it.
        self.assertIn("Suggests: bash-completion", fields)

    def test_copyright_file_carries_the_licence_in_debians_format(self):
        with open(self.path("usr/share/doc/kap/copyright"), encoding="utf-8") as copyright_file:
            text = copyright_file.read()
        with open(os.path.join(kaptest.SOURCE_DIR, "LICENSE"), encoding="utf-8") as licence:
            licence_lines = licence.read().rstrip("\n").split("\n")
        self.assertTrue(text.startswith(
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"))
        self.assertIn("\nFiles: *\nCopyright: 2026 The KAP authors\nLicense: MIT\n", text)
        # The whole licence, as a paragraph of its own: each line indented, blank ones as " .".
        paragraph = text.split("\n\nLicense: MIT\n", 1)[1].rstrip("\n").split("\n")
        self.assertEqual(paragraph, [" " + line if line else " ." for line in licence_lines])

    def test_the_installed_program_runs_from_anywhere(self):
        program = self.path("usr/bin/kap")
        elsewhere = self.tmp_dir()
        version = run([program, "--version"], cwd=elsewhere)
        self.assertEqual(version.returncode, 0, version.stderr)
        self.assertRegex(version.stdout, r"^kap \d+\.\d+\.\d+\n$")
        shown = run([program, "--help"], cwd=elsewhere)
        self.assertEqual(shown.returncode, 0, shown.stderr)
        self.assertIn("--record=FILE", shown.stdout)
        # The shipped services, found beside the installed program.
        listed = run([program, "--list-services"], cwd=elsewhere,
                     env=dict(ENV, XDG_CONFIG_HOME=elsewhere))
        self.assertEqual(listed.returncode, 0, listed.stderr)
        self.assertIn(os.path.join(self.root, "usr/share/kap/services"), listed.stdout)
        pane = self.pane(["1"], before="cd %s && " % elsewhere, binary=program)
        pane.wait_for_page_text(2, "Com 1 1200 Bauds E 7 1")
        pane.keys("M-x")
        self.assertEqual(pane.wait_for_exit(), 0)

    def test_manual_page_renders_without_warnings_and_documents_every_option_once(self):
        page = self.path("usr/share/man/man1/kap.1.gz")
        shown = run(["man", "--warnings", "-l", page], env=dict(ENV, MANWIDTH="80"))
        self.assertEqual(shown.returncode, 0, shown.stderr)
        self.assertEqual(shown.stderr, "")
        text = shown.stdout
        helped = run([self.path("usr/bin/kap"), "--help"]).stdout
        # The name alone: "--record=FILE" and "--web[=ADDR:PORT]" are "--record" and "--web".
        options = {re.match(r"--[A-Za-z-]+", line.split()[0]).group(0)
                   for line in helped.splitlines() if line.startswith("  --")}
        self.assertIn("--record", options)
        section = text.split("\nOPTIONS\n", 1)[1].split("\nLINES\n", 1)[0]
        # Each option's paragraph begins with it, at the tag's indent.
        tags = re.findall(r"^ {7}(--[a-z-]+)", section, re.M)
        self.assertEqual(sorted(tags), sorted(o.replace("N", "") for o in options), tags)
        # The page says what the program does (both sides of each change).
        for fact in ("Ctrl-]", "24 rows", "q or Esc", "in place of the demo"):
            self.assertIn(fact, " ".join(text.split()), fact)

    def test_bash_completion_offers_the_options_and_their_values(self):
        pages = self.tmp_dir()
        open(os.path.join(pages, "meteo.vdt"), "w").close()
        script = ('source %s; cd %s; while read -r w; do '
                  'COMP_LINE="kap $w"; COMP_POINT=${#COMP_LINE}; COMP_WORDS=(%s $w); '
                  'COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _kap; echo "${COMPREPLY[*]}"; done') % (
                      self.path("usr/share/bash-completion/completions/kap"), pages,
                      self.path("usr/bin/kap"))
        words = ["--rec", "--adapter=m", "--format=g", "--com2=rfc", "--com1=file:me",
                 "--view me", "--explain me", "3"]
        completed = run(["bash", "-c", script], input="\n".join(words) + "\n")
        self.assertEqual(completed.stdout.splitlines(),
                         ["--record= --record-script=", "mono", "gif", "rfc2217://",
                          "meteo.vdt", "meteo.vdt", "meteo.vdt", "3"], completed.stderr)


if __name__ == "__main__":
    unittest.main()
