"""The one version of the build is what qv715-device --version prints and
what both builds of the about box show."""
import os
import subprocess
import unittest

VERSION = os.environ["QV715_VERSION"]


class Version(unittest.TestCase):
    def test_device_prints_it(self):
        result = subprocess.run([os.environ["QV715_DEVICE"], "--version"], capture_output=True,
                                text=True)
        self.assertEqual((result.returncode, result.stdout), (0, "qv715-device %s\n" % VERSION))

    def test_hosted_about_box_shows_it(self):
        # No terminal: the about box goes to the pipe and the wait ends at once.
        with open(os.devnull) as nothing:
            result = subprocess.run([os.environ["QV715_DOS"], "/?"], stdin=nothing,
                                    capture_output=True, timeout=10)
        self.assertIn(("Version %s " % VERSION).encode(), result.stdout)

    def test_dos_program_holds_it(self):
        with open(os.environ["QV715_DOS_COM"], "rb") as f:
            image = f.read()
        self.assertIn(("Version %s " % VERSION).encode(), image)


if __name__ == "__main__":
    unittest.main()
