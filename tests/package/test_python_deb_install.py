"""Builds the Debian packages qv715 and python3-qv715, checks the second with
lintian, installs both with dpkg -i, and with Debian's python3 from an empty
directory (no PYTHONPATH) imports the installed module and runs a pytest
session whose test uses the fixture the installed plugin gives, against the
installed programs; then removes both with dpkg -r and checks that nothing
of them is left, byte code included.

Needs root (or sudo -n); skipped (77) without.  CTest runs it alone among
the tests that lock the system's packages; the tree's Python tests import
the tree's copy of the module, whatever is installed meanwhile."""
import os
import subprocess
import sys
import shutil
import tempfile
import unittest

# Its module, not its test case: this file runs only its own test.
import test_deb_install
from test_deb_install import AS_ROOT, run

PACKAGES = ("python3-qv715", "qv715")     # the order of removal
DEBIAN_PYTHON = "/usr/bin/python3"
INSTALLED_PATH = "/usr/bin:/bin"

TEST_WITH_THE_FIXTURE = '''
import qv715

def test_one_exchange(qv715_device):
    device = qv715_device(rules='exact "MEAS" --reply-data 12.5\\n')
    result = qv715.exchange(["MEAS", ""], line=device.line)
    assert (result.code, result.data) == ("00", b"12.5"), result.cause
    assert [e.rule for e in device.trace() if e.kind == "answer"] == [1]
'''


def installed(package):
    result = run("dpkg-query", "-W", "-f=${db:Status-Status}", package)
    return result.returncode == 0 and result.stdout == "installed"


def clean_environment(**extra):
    """Debian's python3 as a user's shell starts it: no PYTHONPATH, no
    plugin switches, the installed programs only."""
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("PYTHON", "PYTEST", "QV715_"))}
    env.update(PATH=INSTALLED_PATH, **extra)
    return env


class PythonPackage(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="qv715-python-deb-")
        self.addCleanup(shutil.rmtree, self.work, True)

    # The same build of a package as the qv715 package test's.
    build_package = test_deb_install.DebianPackage.build_package

    def use_installed(self):
        empty = os.path.join(self.work, "empty")
        os.mkdir(empty)
        where = run(DEBIAN_PYTHON, "-c", "import qv715; print(qv715.__file__)",
                    cwd=empty, env=clean_environment())
        self.assertEqual(where.stdout.strip(), "/usr/lib/python3/dist-packages/qv715/__init__.py",
                         where.stderr)
        with open(os.path.join(empty, "test_host.py"), "w") as f:
            f.write(TEST_WITH_THE_FIXTURE)
        session = run(DEBIAN_PYTHON, "-m", "pytest", "-q", "-p", "no:cacheprovider",
                      "test_host.py", cwd=empty, env=clean_environment(),
                      stdin=subprocess.DEVNULL, timeout=120)
        self.assertEqual(session.returncode, 0, session.stdout + session.stderr)
        self.assertIn("1 passed", session.stdout)

    @unittest.skipIf(AS_ROOT is None, "needs root or sudo -n to install a package")
    def test_build_install_use_remove(self):
        if any(installed(p) for p in PACKAGES):
            self.skipTest("qv715 or python3-qv715 is installed already; not touching it")
        python_deb = self.build_package("CPackPython3Config.cmake")
        driver_deb = self.build_package("CPackConfig.cmake")

        lint = run("lintian", "--fail-on", "error", python_deb)
        self.assertEqual(lint.returncode, 0, "lintian:\n" + lint.stdout + lint.stderr)
        fields = run("dpkg-deb", "-f", python_deb, "Architecture", "Depends").stdout
        self.assertIn("Architecture: all", fields)
        self.assertIn("qv715 (= ", fields)

        names = run("sh", "-c", 'dpkg-deb -c "$1" | awk \'{print $6}\'', "-", python_deb).stdout
        paths = [os.path.normpath("/" + name.lstrip("./")) for name in names.split()]
        self.assertIn("/usr/lib/python3/dist-packages/qv715/pytest_plugin.py", paths)
        existed_before = {p for p in paths if os.path.lexists(p)}

        result = run(*AS_ROOT, "dpkg", "-i", driver_deb, python_deb)
        try:
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            self.assertTrue(all(installed(p) for p in PACKAGES))
            self.use_installed()
        finally:
            removed = [run(*AS_ROOT, "dpkg", "-r", p) for p in PACKAGES]
        for r in removed:
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertFalse(any(installed(p) for p in PACKAGES))
        left = [p for p in paths if p not in existed_before and os.path.lexists(p)]
        self.assertEqual(left, [], "left behind by dpkg -r")


if __name__ == "__main__":
    result = unittest.main(exit=False).result
    if not result.wasSuccessful():
        sys.exit(1)
    sys.exit(77 if result.skipped and not result.failures else 0)
