"""Targets: the programs built for ARM boards (cmake/arm.cmake), run on this
machine under user-mode emulation by the scripts in <build>/ARCH/emulated,
which call qemu-user directly (no binfmt registration):

    ARCH-tcp, ARCH-rfc2217, ARCH-pty    the ARM qv715dos against the native
                                        device, as the tcp, rfc2217 and pty
                                        targets run the native driver
    ARCH-device-tcp, ARCH-device-rfc2217
                                        the native qv715dos against the ARM
                                        qv715-device

Each takes the runner, the modem lines and the skips of the native target
it stands for.  The ARM driver's RFC 2217 line names the device
"localhost", so that the board's C library looks the name up (the program is
linked dynamically, with glibc's name service).
"""
import os
import types

import target_pty
import target_tcp
from build_paths import Build

ARCHITECTURES = ("arm64", "armhf")
LINES = ("tcp", "rfc2217", "pty", "device-tcp", "device-rfc2217")
TARGETS = [f"{arch}-{line}" for arch in ARCHITECTURES for line in LINES]


def native_target(target):
    """The native target an ARM target stands for ("pty" for "armhf-pty"),
    or None for a target that is not an ARM one."""
    if target not in TARGETS:
        return None
    line = target.split("-", 1)[1]
    return line[len("device-"):] if line.startswith("device-") else line


def emulated(build_dir, arch, program):
    return os.path.join(Build(build_dir).dir, arch, "emulated", program)


def target(name):
    """The runner of the ARM target `name`: the tcp target's (which the
    rfc2217 one is, the device speaking RFC 2217) or the pty target's, given
    the ARM program in place of the native one."""
    arch, line = name.split("-", 1)
    native = native_target(name)
    arm_program = "qv715-device" if line.startswith("device-") else "qv715dos"

    def unavailable(build_dir):
        if not os.path.exists(emulated(build_dir, arch, arm_program)):
            return f"no {arch} programs (the {arch} cross compiler or qemu-user is missing)"
        return None

    def run(case, build_dir):
        build = Build(build_dir)
        if arm_program == "qv715dos":
            build.hosted_driver = emulated(build_dir, arch, arm_program)
        else:
            build.device = emulated(build_dir, arch, arm_program)
        if native == "pty":
            return target_pty.run(case, build_dir, build=build)
        if native == "tcp":
            return target_tcp.run(case, build_dir, build=build)
        return target_tcp.run(case, build_dir, protocol="rfc2217", build=build,
                              host="localhost" if arm_program == "qv715dos" else None)

    modem_lines = target_pty.MODEM_LINES if native == "pty" else target_tcp.MODEM_LINES
    return types.SimpleNamespace(MODEM_LINES=modem_lines, run=run, unavailable=unavailable)
