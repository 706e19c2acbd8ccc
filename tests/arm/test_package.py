"""An ARM board's Debian package, built from its build (cmake/arm_board.cmake)
and checked against the amd64 package of the main build: its name, its
control fields, lintian, and its contents, which must be the amd64
package's, file for file, with the two programs built for the board,
stripped, and still running (here under the emulator).  Installing it
needs an ARM machine, so it is not installed."""
import os
import shutil
import struct
import subprocess
import tempfile
import unittest

ARCH = os.environ["QV715_ARCH"]
ARM_BUILD = os.environ["QV715_ARM_BUILD_DIR"]
MAIN_BUILD = os.environ["QV715_BUILD_DIR"]
VERSION = os.environ["QV715_VERSION"]
PROGRAMS = ("usr/bin/qv715dos", "usr/bin/qv715-device", "usr/bin/qv715")

# What the board's ELF header must say: class, machine, the dynamic loader
# the board has; armhf's programs use the hard-float calling convention.
EM_AARCH64, EM_ARM = 183, 40
EF_ARM_ABI_FLOAT_HARD = 0x400
BOARDS = {
    "arm64": {"elf_class": 2, "machine": EM_AARCH64, "loader": "/lib/ld-linux-aarch64.so.1",
              "emulator": ["qemu-aarch64", "-L", "/usr/aarch64-linux-gnu"]},
    "armhf": {"elf_class": 1, "machine": EM_ARM, "loader": "/lib/ld-linux-armhf.so.3",
              "emulator": ["qemu-arm", "-L", "/usr/arm-linux-gnueabihf"]},
}
BOARD = BOARDS[ARCH]


def run(*command, **kwargs):
    result = subprocess.run(list(command), capture_output=True, text=True, **kwargs)
    if result.returncode != 0:
        raise AssertionError("%s: %s%s" % (" ".join(command), result.stdout, result.stderr))
    return result.stdout


def build_package(build_dir, out):
    run("cpack", "-G", "DEB", "-B", out, "--config", os.path.join(build_dir, "CPackConfig.cmake"))
    return sorted(f for f in os.listdir(out) if f.endswith(".deb"))


def depends_names(deb):
    """The package names in Depends, without versions or alternatives."""
    field = run("dpkg-deb", "-f", deb, "Depends")
    return sorted({alt.split("(")[0].strip() for part in field.split(",") for alt in part.split("|")})


def listing(deb):
    """{path: mode and owner} of every entry, the programs' sizes left out."""
    entries = {}
    for line in run("dpkg-deb", "-c", deb).splitlines():
        mode, owner, _size, _date, _time, path = line.split(None, 5)
        entries[path.lstrip("./")] = (mode, owner)
    return entries


def elf_header(path):
    """(class, machine, flags, section names) of an ELF file."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:4] == b"\x7fELF", path
    elf_class = data[4]
    if elf_class == 2:
        machine, = struct.unpack_from("<H", data, 18)
        flags, = struct.unpack_from("<I", data, 48)
        shoff, = struct.unpack_from("<Q", data, 40)
        shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 58)
        name_at, offset_at, offset_format = 0, 24, "<Q"
    else:
        machine, = struct.unpack_from("<H", data, 18)
        flags, = struct.unpack_from("<I", data, 36)
        shoff, = struct.unpack_from("<I", data, 32)
        shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 46)
        name_at, offset_at, offset_format = 0, 16, "<I"

    def section(k):
        base = shoff + k * shentsize
        name, = struct.unpack_from("<I", data, base + name_at)
        offset, = struct.unpack_from(offset_format, data, base + offset_at)
        return name, offset

    _, strings = section(shstrndx)
    names = {data[strings + section(k)[0]:].split(b"\0", 1)[0].decode() for k in range(shnum)}
    return elf_class, machine, flags, names


def interpreter(path):
    return run("readelf", "-l", path).split("[Requesting program interpreter: ", 1)[1].split("]")[0]


class ArmPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="qv715-%s-deb-" % ARCH)
        debs = build_package(ARM_BUILD, os.path.join(cls.work, ARCH))
        amd64 = build_package(MAIN_BUILD, os.path.join(cls.work, "amd64"))
        cls.names = debs
        cls.deb = os.path.join(cls.work, ARCH, debs[0]) if debs else None
        cls.amd64 = os.path.join(cls.work, "amd64", amd64[0])
        cls.tree = os.path.join(cls.work, "tree")
        cls.amd64_tree = os.path.join(cls.work, "amd64-tree")
        if cls.deb:
            run("dpkg-deb", "-x", cls.deb, cls.tree)
        run("dpkg-deb", "-x", cls.amd64, cls.amd64_tree)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, True)

    def test_name_and_control_fields(self):
        self.assertEqual(self.names, ["qv715_%s-1_%s.deb" % (VERSION, ARCH)])
        fields = {f: run("dpkg-deb", "-f", self.deb, f).strip()
                  for f in ("Package", "Version", "Architecture", "Depends")}
        self.assertEqual((fields["Package"], fields["Version"], fields["Architecture"]),
                         ("qv715", VERSION + "-1", ARCH))
        # The board's own libraries, as dpkg-shlibdeps found them among the
        # multiarch packages: the same packages the amd64 build needs, never
        # the cross compiler's copies.
        self.assertIn("libc6", depends_names(self.deb), fields["Depends"])
        self.assertNotIn("-cross", fields["Depends"])
        self.assertEqual(depends_names(self.deb), depends_names(self.amd64), fields["Depends"])

    def test_lintian_finds_no_error(self):
        run("lintian", "--fail-on", "error", self.deb)

    def test_contents_are_the_amd64_packages(self):
        self.assertEqual(listing(self.deb).keys(), listing(self.amd64).keys())
        self.assertEqual(listing(self.deb), listing(self.amd64))
        for path in listing(self.deb):
            mine, theirs = os.path.join(self.tree, path), os.path.join(self.amd64_tree, path)
            if os.path.isfile(mine) and path not in PROGRAMS:
                with open(mine, "rb") as a, open(theirs, "rb") as b:
                    self.assertEqual(a.read(), b.read(), path)

    def test_programs_are_the_boards_and_stripped(self):
        for path in PROGRAMS:
            program = os.path.join(self.tree, path)
            elf_class, machine, flags, sections = elf_header(program)
            self.assertEqual((elf_class, machine), (BOARD["elf_class"], BOARD["machine"]), path)
            if ARCH == "armhf":
                self.assertTrue(flags & EF_ARM_ABI_FLOAT_HARD, path)
            self.assertNotIn(".symtab", sections, path + " is not stripped")
            self.assertNotIn(".debug_info", sections, path)
            self.assertEqual(interpreter(program), BOARD["loader"], path)

    def test_programs_run(self):
        bin_dir = os.path.join(self.tree, "usr", "bin")
        out = run(*BOARD["emulator"], os.path.join(bin_dir, "qv715-device"), "--version")
        self.assertEqual(out, "qv715-device %s\n" % VERSION)
        with open(os.devnull) as nothing:
            about = subprocess.run([*BOARD["emulator"], os.path.join(bin_dir, "qv715dos"), "/?"],
                                   stdin=nothing, capture_output=True, timeout=60)
        self.assertIn(("Version %s " % VERSION).encode(), about.stdout)


if __name__ == "__main__":
    unittest.main()
