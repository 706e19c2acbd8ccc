"""Builds the Debian package, checks it with lintian, installs it into the
machine with dpkg -i, runs one exchange with the installed qv715dos against
the installed qv715-device from an empty directory, finds the manual page,
removes the package with dpkg -r and checks that nothing of it is left.
The package makes the lock folder /run/qv715 (group dialout, mode 2775) and
the installed driver takes its lock there.

It needs root (or sudo without a password); without either it is skipped
(exit status 77).  CTest runs it alone among the tests that lock the
system's packages."""
import grp
import os
import pwd
import shutil
import stat
import subprocess
import sys
import tempfile
import time
import unittest

PACKAGE = "qv715"
LOCK_FOLDER = "/run/qv715"
INSTALLED_PATH = "/usr/bin:/bin"


def privilege():
    if os.geteuid() == 0:
        return []
    if shutil.which("sudo") and subprocess.run(["sudo", "-n", "true"],
                                               capture_output=True).returncode == 0:
        return ["sudo", "-n"]
    return None


AS_ROOT = privilege()


def run(*command, **kwargs):
    return subprocess.run(list(command), capture_output=True, text=True, **kwargs)


def installed():
    result = run("dpkg-query", "-W", "-f=${db:Status-Status}", PACKAGE)
    return result.returncode == 0 and result.stdout == "installed"


class DebianPackage(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="qv715-deb-")
        self.addCleanup(shutil.rmtree, self.work, True)

    def build_package(self, config="CPackConfig.cmake"):
        # The package goes to a folder of its own, away from the build's.
        out = os.path.join(self.work, "package-" + config)
        result = run("cpack", "-G", "DEB", "-B", out, "--config",
                     os.path.join(os.environ["QV715_BUILD_DIR"], config))
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        debs = [f for f in os.listdir(out) if f.endswith(".deb")]
        self.assertEqual(len(debs), 1, debs)
        return os.path.join(out, debs[0])

    def exchange(self):
        """One exchange with the installed programs, from an empty directory."""
        run_dir = os.path.join(self.work, "run")
        os.mkdir(run_dir)
        env = dict(os.environ, PATH=INSTALLED_PATH)
        env.pop("QV715_LOCK_DIR", None)
        for n in (2, 3, 4):
            env["QV715_COM%d" % n] = os.path.join(run_dir, "no-line")
        with open(os.path.join(run_dir, "qv715.cmd"), "w") as f:
            f.write("abc\n\n")
        device = subprocess.Popen(["qv715-device", "--port-file", "port", "--trace", "trace",
                                   "--accept-timeout", "20"],
                                  cwd=run_dir, env=env, stdin=subprocess.DEVNULL)
        try:
            deadline = time.monotonic() + 10
            while not os.path.exists(os.path.join(run_dir, "port")):
                self.assertIsNone(device.poll(), "the installed device did not start")
                self.assertLess(time.monotonic(), deadline)
                time.sleep(0.02)
            with open(os.path.join(run_dir, "port")) as f:
                env["QV715_COM1"] = "tcp:127.0.0.1:%d" % int(f.read())
            driver = run("qv715dos", "1", cwd=run_dir, env=env, stdin=subprocess.DEVNULL,
                         timeout=30)
            self.assertEqual(driver.returncode, 0)
            self.assertEqual(device.wait(10), 0)
        finally:
            if device.poll() is None:
                device.kill()
                device.wait()
        with open(os.path.join(run_dir, "qv715.sts"), "rb") as f:
            self.assertEqual(f.read(), b"00\r\nOK\r\n")
        return env["QV715_COM1"]

    def check_lock_folder(self, target):
        """The package's lock folder, and the run's lock file in it."""
        st = os.stat(LOCK_FOLDER)
        self.assertTrue(stat.S_ISDIR(st.st_mode))
        self.assertEqual((pwd.getpwuid(st.st_uid).pw_name, grp.getgrgid(st.st_gid).gr_name), ("root", "dialout"))
        self.assertEqual(stat.S_IMODE(st.st_mode), 0o2775)
        host, port = target[len("tcp:"):].rsplit(":", 1)
        lock = os.path.join(LOCK_FOLDER, "qv715-tcp-%s-%s.lock" % (host, port))
        self.assertTrue(os.path.isfile(lock), "the run took no lock in %s: %s" % (LOCK_FOLDER, os.listdir(LOCK_FOLDER)))
        self.assertEqual(stat.S_IMODE(os.stat(lock).st_mode), 0o644)

    @unittest.skipIf(AS_ROOT is None, "needs root or sudo -n to install a package")
    def test_build_install_use_remove(self):
        if installed():
            self.skipTest("package %s is installed already; not touching it" % PACKAGE)
        deb = self.build_package()

        lint = run("lintian", "--fail-on", "error", deb)
        self.assertEqual(lint.returncode, 0, "lintian:\n" + lint.stdout + lint.stderr)

        names = run("sh", "-c", 'dpkg-deb -c "$1" | awk \'{print $6}\'', "-", deb).stdout.split()
        paths = [os.path.normpath("/" + name.lstrip(".")) for name in names]
        existed_before = {p for p in paths if os.path.lexists(p)}

        result = run(*AS_ROOT, "dpkg", "-i", deb)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        try:
            self.assertTrue(installed())
            self.check_lock_folder(self.exchange())
            man = run("man", "-w", "qv715dos")
            self.assertEqual(man.stdout.strip(), "/usr/share/man/man1/qv715dos.1.gz",
                             man.stderr)
            man = run("man", "-w", "qv715")
            self.assertEqual(man.stdout.strip(), "/usr/share/man/man1/qv715.1.gz", man.stderr)
        finally:
            removed = run(*AS_ROOT, "dpkg", "-r", PACKAGE)
        self.assertEqual(removed.returncode, 0, removed.stdout + removed.stderr)

        self.assertFalse(installed())
        status = run("dpkg-query", "-W", "-f=${db:Status-Status}", PACKAGE).stdout
        self.assertIn(status, ("", "not-installed"), "dpkg still knows the package")
        left = [p for p in paths if p not in existed_before and os.path.lexists(p)]
        self.assertEqual(left, [], "left behind by dpkg -r")
        self.assertFalse(os.path.lexists(LOCK_FOLDER), "the lock folder was left behind")
        self.assertGreater(len(paths) - len(existed_before), 10, "the package held files")


if __name__ == "__main__":
    result = unittest.main(exit=False).result
    if not result.wasSuccessful():
        sys.exit(1)
    sys.exit(77 if result.skipped and not result.failures else 0)
