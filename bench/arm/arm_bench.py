#!/usr/bin/env python3
"""Figures of the ARM boards' programs (cmake/arm.cmake), after a build:

(a) The size of each program as its package installs it (stripped with the
    cross strip), beside the native one.
(b) The CPU time (user + system) of the driver's process for one whole
    exchange, the command abc with a reply of 2 data bytes and with a
    1019-byte reply body, over the TCP line against the native device (its
    delays 0): the native qv715dos, and each ARM one under the user-mode
    emulator.  Under emulation that time is the emulator's: translating the
    program's code as it first runs, then running it.  A board runs the
    code itself.

    arm_bench.py [--build-dir build] [--repeats 9] [--readme docs/figures.md]

With --readme the figures replace what stands between that page's
arm-figures markers.
"""
import argparse
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "host"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "support"))
from build_paths import Build  # noqa: E402
from device import Device  # noqa: E402
from exchange_runs import COMMAND, NO_DELAYS, REPLIES, write_readme  # noqa: E402
from hosted_run import read_status, start_driver, temp_workdir, write_command  # noqa: E402

BOARDS = {"arm64": "aarch64-linux-gnu", "armhf": "arm-linux-gnueabihf"}
PROGRAMS = ("qv715dos", "qv715-device")


def stripped_size(program, strip):
    with tempfile.TemporaryDirectory() as work:
        copy = os.path.join(work, os.path.basename(program))
        subprocess.run([strip, "-o", copy, program], check=True)
        return os.path.getsize(copy)


def exchange_cpu(driver, device_program, device_args):
    """CPU seconds of the driver's own process (and what it execs) for one
    exchange; the device's are not counted."""
    with temp_workdir() as workdir:
        device = Device(device_program, workdir, NO_DELAYS + device_args)
        write_command(workdir, COMMAND)
        process = start_driver(driver, workdir, 1, {1: device.target})
        _, _, usage = os.wait4(process.pid, 0)
        process.returncode = 0
        process.stdout.close()
        process.stderr.close()
        status = read_status(workdir)
        device.finish()
    if status is None or not status.startswith(b"00\r\n"):
        sys.exit("%s: the run failed: %r" % (driver, status))
    return usage.ru_utime + usage.ru_stime


def cpu_figures(drivers, device_program, repeats):
    """{(machine, reply label): median CPU seconds}."""
    figures = {}
    for machine, driver in drivers.items():
        for label, args, _length in REPLIES:
            runs = [exchange_cpu(driver, device_program, args) for _ in range(repeats)]
            figures[machine, label] = (statistics.median(runs), min(runs), max(runs))
    return figures


def figures_text(sizes, cpu, repeats, command_line):
    machines = list(sizes)
    lines = [
        "Measured on %s (%d cores), Linux %s, %s, by `%s`:" % (
            platform.machine(), os.cpu_count(), platform.release(),
            subprocess.run(["qemu-aarch64", "--version"], capture_output=True,
                           text=True).stdout.splitlines()[0],
            command_line),
        "",
        "| Program, as packaged (stripped) | " + " | ".join(machines) + " |",
        "|---|" + "---|" * len(machines),
    ]
    for program in PROGRAMS:
        lines.append("| `%s` | " % program
                     + " | ".join("%d bytes" % sizes[m][program] for m in machines) + " |")
    lines += [
        "",
        "| CPU time of the driver for one exchange (command abc, TCP line, device delays 0), "
        "median of %d (range) | " % repeats
        + " | ".join(m if m == machines[0] else m + " under emulation" for m in machines) + " |",
        "|---|" + "---|" * len(machines),
    ]
    for label, _args, _length in REPLIES:
        lines.append("| %s | " % label + " | ".join(
            "%.1f ms (%.1f to %.1f)" % tuple(1000 * t for t in cpu[m, label]) for m in machines) + " |")
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", default="build")
    parser.add_argument("--repeats", type=int, default=9)
    parser.add_argument("--readme")
    opts = parser.parse_args()
    build = Build(opts.build_dir)
    native = platform.machine()
    sizes = {native: {p: stripped_size(path, shutil.which("strip"))
                      for p, path in (("qv715dos", build.hosted_driver), ("qv715-device", build.device))}}
    drivers = {native: build.hosted_driver}
    for arch, triplet in BOARDS.items():
        arch_dir = os.path.join(build.dir, arch)
        if not os.path.exists(os.path.join(arch_dir, "qv715dos")):
            sys.exit("no %s programs in %s: build with the cross compilers installed" % (arch, arch_dir))
        sizes[arch] = {p: stripped_size(os.path.join(arch_dir, p), "%s-strip" % triplet) for p in PROGRAMS}
        drivers[arch] = os.path.join(arch_dir, "emulated", "qv715dos")
    cpu = cpu_figures(drivers, build.device, opts.repeats)
    text = figures_text(sizes, cpu, opts.repeats, "bench/arm/arm_bench.py")
    print(text)
    if opts.readme:
        write_readme(opts.readme, "arm-figures", text)


if __name__ == "__main__":
    main()
