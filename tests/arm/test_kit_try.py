#!/usr/bin/env python3
"""qv715 try built for an ARM board, under user-mode emulation, running the
board's qv715dos: one exchange with the native simulator over tcp:.

This machine's kernel runs no ARM program (no binfmt handler): a process the
emulated qv715 starts is started by the kernel itself, so the ARM qv715dos
beside the program cannot be (the exec fails, and as the emulator turns the
spawn into a fork the failure shows only as the child's exit status 127).
So the test runs a copy of the ARM qv715 in a folder of its own, with the
build's emulated/qv715dos script beside it as the driver it finds: a shell
script the kernel runs, which runs the ARM qv715dos under the emulator.

    test_kit_try.py --build-dir BUILD --arch ARCH --device QV715-DEVICE
"""
import argparse
import os
import shutil
import stat
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "kit"))
from device import Device, bytes_from_driver  # noqa: E402
from frames import command_frame  # noqa: E402
from kit_run import run_folders_left, run_kit  # noqa: E402


def emulated_copy(programs, folder):
    """The ARM qv715 copied into `folder` with the emulated qv715dos beside
    it, and a script that runs the copy under the emulator (the build's
    emulated/qv715 with the copy's path in place of the program's)."""
    shutil.copy(os.path.join(programs, "qv715"), folder)
    shutil.copy(os.path.join(programs, "emulated", "qv715dos"), os.path.join(folder, "qv715dos"))
    with open(os.path.join(programs, "emulated", "qv715")) as f:
        runner = f.read()
    original = '"%s"' % os.path.join(programs, "qv715")
    if original not in runner:
        raise SystemExit("emulated/qv715 does not run %s: %r" % (original, runner))
    path = os.path.join(folder, "run-qv715")
    with open(path, "w") as f:
        f.write(runner.replace(original, '"%s"' % os.path.join(folder, "qv715")))
    os.chmod(path, stat.S_IRWXU)
    return path


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--arch", required=True)
    parser.add_argument("--device", required=True)
    opts = parser.parse_args()
    programs = os.path.join(opts.build_dir, opts.arch)
    failures = []
    with tempfile.TemporaryDirectory() as workdir:
        kit_folder = os.path.join(workdir, "board")
        os.makedirs(kit_folder)
        kit = emulated_copy(programs, kit_folder)
        device = Device(opts.device, workdir, ["--reply-data", "+12.345 " + opts.arch], accept_timeout=60)
        run = run_kit(kit, ["try", "--line", device.target, "MEAS", ""], workdir, timeout=240)
        sent = bytes_from_driver(device.finish())
        if run.returncode != 0 or run.out != ("+12.345 %s\n" % opts.arch).encode():
            failures.append("the run: %r" % run)
        if sent != command_frame(b"MEAS"):
            failures.append("the device got %r" % sent)
        if run_folders_left(workdir):
            failures.append("left %s" % run_folders_left(workdir))
    for failure in failures:
        print("FAIL " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
