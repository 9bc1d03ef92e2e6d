"""The Debian package: cpack builds it from the build tree, it unpacks into a
scratch root with every file where Debian puts it, declares what it needs,
and the program it holds runs from anywhere; the manual page renders cleanly
and the bash completion knows the options."""

import os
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
                     "usr/share/bash-completion/completions/kap", "usr/share/kap/services"):
            self.assertTrue(os.path.isfile(self.path(name)), name)
        self.assertTrue(os.access(self.path("usr/bin/kap"), os.X_OK))
        fields = run(["dpkg-deb", "-f", self.deb, "Package", "Version", "Depends"]).stdout
        self.assertIn("Package: kap", fields)
        depends = fields.split("Depends:", 1)[1]
        for library in ("libc6", "libncursesw6", "libssl3"):
            self.assertIn(library, depends)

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

    def test_manual_page_renders_without_warnings_and_names_every_option(self):
        page = self.path("usr/share/man/man1/kap.1.gz")
        shown = run(["man", "--warnings", "-l", page], env=dict(ENV, MANWIDTH="80"))
        self.assertEqual(shown.returncode, 0, shown.stderr)
        self.assertEqual(shown.stderr, "")
        text = shown.stdout
        helped = run([self.path("usr/bin/kap"), "--help"]).stdout
        options = {line.split()[0].split("=")[0] for line in helped.splitlines()
                   if line.startswith("  --")}
        self.assertIn("--record", options)
        for option in options:
            self.assertIn(option.replace("N", ""), text, option)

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
