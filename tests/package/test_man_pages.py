"""The manual pages render without a warning and say what a reader needs:
every option of qv715-device, every variable and status of qv715dos, every
command and exit status of qv715."""
import os
import re
import subprocess
import unittest

DIST = os.environ["QV715_DIST_DIR"]
SECTIONS = ["NAME", "SYNOPSIS", "DESCRIPTION", "ENVIRONMENT", "FILES", "EXIT STATUS",
            "EXAMPLES", "SEE ALSO"]


def render(page):
    """The page as man shows it, and groff's complaints."""
    result = subprocess.run(["groff", "-man", "-Tutf8", "-ww", os.path.join(DIST, page)],
                            capture_output=True, env=dict(os.environ, LC_ALL="C.UTF-8"))
    text = re.sub(r".\x08", "", result.stdout.decode("utf-8"))  # overstrike bold
    return result.returncode, text, result.stderr.decode()


def help_options():
    usage = subprocess.run([os.environ["QV715_DEVICE"], "--help"], capture_output=True,
                           text=True, check=True).stdout
    return re.findall(r"^  (--[a-z-]+)", usage, re.M)


class ManPages(unittest.TestCase):
    def test_render_without_warnings(self):
        for page in ("qv715dos.1", "qv715-device.1", "qv715.1"):
            with self.subTest(page=page):
                status, text, warnings = render(page)
                self.assertEqual((status, warnings), (0, ""))
                for section in SECTIONS:
                    self.assertRegex(text, r"(?m)^%s$" % section)
                self.assertIn("qv715 " + os.environ["QV715_VERSION"], text)

    def test_man_reads_them_too(self):
        for page in ("qv715dos.1.gz", "qv715-device.1.gz", "qv715.1.gz"):
            with self.subTest(page=page):
                result = subprocess.run(["man", "--warnings=w", "-l", os.path.join(DIST, page)],
                                        capture_output=True, text=True,
                                        env=dict(os.environ, MANPAGER="cat", MANWIDTH="80"))
                self.assertEqual((result.returncode, result.stderr), (0, ""))
                self.assertIn("EXIT STATUS", result.stdout)

    def test_driver_page_covers_the_protocol(self):
        text = render("qv715dos.1")[1]
        for word in ("qv715.cmd", "qv715.sts", "QV715_COM1", "QV715_COM4", "QV715_LOCK_DIR",
                     "QV715_LOG", "What 03 can mean", "What 11 can mean"):
            self.assertIn(word, text)
        for code in ("00", "01", "03", "11"):
            self.assertRegex(text, r"(?m)^       %s\b" % code, "status %s" % code)

    def test_device_page_names_every_option(self):
        text = render("qv715-device.1")[1]
        missing = [o for o in help_options() if not re.search(r"(?m)^       %s\b" % o, text)]
        self.assertEqual(missing, [], "options of --help without their entry in the page")

    def test_kit_page_covers_every_command_and_exit_status(self):
        text = render("qv715.1")[1]
        for command in ("ports", "try", "cable"):
            self.assertRegex(text, r"(?m)^       %s\b" % command, "command %s" % command)
        for status in ("0", "1", "2", "3", "4", "11"):
            self.assertRegex(text, r"(?m)^       %s\b" % status, "exit status %s" % status)
        for word in ("QV715_LOCK_WAIT", "QV715_PORTS_ROOT", "/proc/locks", "SERIALCOMM", "--json", "--log",
                     "--command-file", "dialout"):
            self.assertIn(word, text)


if __name__ == "__main__":
    unittest.main()
