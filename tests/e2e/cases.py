#!/usr/bin/env python3
"""The end-to-end exchange cases: one table, run on every target.

    cases.py --list                          TARGET.CASE, one a line
    cases.py --build-dir DIR TARGET CASE     runs one case on one target;
                                             exit status 0 pass, 1 fail,
                                             77 the target cannot run it

Each case is a command file, the device's options, and what must come of
it: the status file, the frame on the line (from the device's trace), the
order of DTR and RTS around it, and the time from an event at the device to
the end of the exchange (the fall of RTS as the device sees it).  A target
that cannot run a case says why in the case's `skip`.

Adding a target: a runner module target_NAME.py (see target_tcp.py) and its
name in TARGETS, and a `skip` reason in the cases it cannot run.
"""
import argparse
import importlib
import os
import sys
from dataclasses import dataclass, field

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from frames import FAILED, status_bytes  # noqa: E402
sys.path.insert(0, HERE)
import target_arm  # noqa: E402

# The ARM boards' programs under emulation, ARCH-LINE (see target_arm).
TARGETS = ["dosbox", "tcp", "pty", "rfc2217", "wine-tcp", "wine-rfc2217",
           "wine-device-tcp", "wine-device-rfc2217", *target_arm.TARGETS]

SKIPPED = 77

# A ticked wait of L seconds fails at the first tick difference over
# 18.2 L; started anywhere within a tick it ends up to one tick (55 ms)
# before L.  Past L, a loaded two-core machine may wake the driver (or
# DOSBox's emulated clock) late; a limit one second longer than its own
# still falls outside.
EARLY_SECONDS = 0.1
LATE_SECONDS = 0.7
# Giving up "at once" is well before the shortest limit (2 s) that a
# driver missing the fault would wait out instead.
AT_ONCE_SECONDS = 1.0


# On an emulated PC's own timer, as its exchange log reads it, the limit
# runs out within a tick of L (and the log's tenths): a starved emulator
# makes the host's time longer, never the PC's.
PC_LATE_SECONDS = 0.2


@dataclass
class Window:
    """The exchange must end between `low` and `high` seconds after the
    first trace event that starts with `start`.

    On an emulated PC the end is judged on the PC's own timer, from its
    exchange log, between `low` and `pc_high` seconds after the log's like
    of `start` (`pc_start`, where the log names it otherwise); the device's
    clock then only bounds it from below."""
    start: str
    low: float
    high: float
    pc_high: float = None
    pc_start: str = None


def limit(start, seconds, late=LATE_SECONDS, pc_start=None):
    """A time limit that must run out: not sooner, not much later."""
    return Window(start, seconds - EARLY_SECONDS, seconds + late, seconds + PC_LATE_SECONDS,
                  pc_start)


def at_once(start, within=AT_ONCE_SECONDS):
    return Window(start, 0, within, within)


@dataclass
class Case:
    command: bytes                # qv715.cmd
    text: bytes                   # the command text it joins to
    device: list                  # qv715-device options
    status: bytes                 # qv715.sts; None: "00" and the data the device sent
    port: int = 1
    window: Window = None
    # The device closes the link: the driver's end is not on its trace, and
    # the window ends where the runner sees the driver end.
    device_closes: bool = False
    skip: dict = field(default_factory=dict)   # target -> why it cannot run the case
    # The exchange log's cause line (after "cause: "), a regular expression
    # that must match it whole; None for a successful run, which has none.
    cause: str = None


ABC = (b"ab\r\nc\r\n", b"abc")      # second line "c": 5 s limits
OK = status_bytes("00", b"OK")
# The device plays its reply on time even without CTS; held back past the
# run's end, it leaves the line quiet while the driver waits for CTS.
NO_CTS = ["--cts", "none", "--stx-delay", "60000"]
# CTS at once after the acknowledge, the reply at once after CTS, unpaced.
AT_ONCE = ["--cts", "0", "--stx-delay", "0", "--gap-us", "0"]
PTY_NO_CTS = ("a pty has no modem lines: CTS never rises, so every run there ends "
              "at the CTS limit before a reply is read")
NOT_ON_PTY = {"pty": PTY_NO_CTS}
LONG_WAIT = ("the simulator's part ends with the acknowledge, as in no_cts: the 30 s "
             "wait is the Windows driver's own, run by wine-tcp and wine-rfc2217")
LONG_WAIT_NOT_THE_DEVICES = {"wine-device-tcp": LONG_WAIT, "wine-device-rfc2217": LONG_WAIT}
# The Linux guest's lines (tests/guest runs all their cases in one boot, so
# they are not listed here one by one).  QEMU's socket chardev has no modem
# lines: its ports read CTS, DSR and DCD always on, and DTR and RTS reach no
# peer.
GUEST_TARGETS = ["guest-8250", "guest-usb"]
GUEST_CTS_ON = ("QEMU's socket chardev has no modem lines: the guest's port reads CTS, DSR and "
                "DCD always on, so CTS cannot stay low")
NOT_IN_GUEST = {t: GUEST_CTS_ON for t in GUEST_TARGETS}
FTDI_NO_BREAK = {"guest-usb": "QEMU's FTDI model turns a break into a status-only packet, which "
                              "the kernel's ftdi_sio ignores: the break never reaches the program"}
# Only an RFC 2217 server tells of a parity error; the null-modem protocol
# carries breaks alone.
NO_PARITY = "the null-modem protocol carries no parity error"
NO_PARITY_ERRORS = {t: NO_PARITY for t in ["dosbox", "tcp", "wine-tcp", "wine-device-tcp", *GUEST_TARGETS]}
# The reply frame of OK (STX, six header bytes, the data, ETX, two trailer
# bytes) and one byte more, reply byte 12 (the STX is byte 0).
REPLY_AND_ONE_MORE = "02303030303030" "4F4B" "03" "0000" "55"

CASES = {
    "ok_com1": Case(*ABC, [], OK, port=1, skip=NOT_ON_PTY),
    # 0xFF and 0x14 go through the line's escaping and the checksum unchanged;
    # a fourth line is not part of the command.
    "ok_com2": Case(b"x\xff\r\n\x14y\r\nzz\r\nnot sent\r\n", b"x\xff\x14yzz",
                    ["--reply-data", "second port"], status_bytes("00", b"second port"),
                    port=2, skip=NOT_ON_PTY),
    "ok_com3": Case(b"\r\n\r\n", b"", ["--reply-data-hex", "410A42"],
                    # the reply's LF comes out as CR LF, like the status file's own
                    b"00\r\nA\r\nB\r\n", port=3, skip=NOT_ON_PTY),
    "ok_com4": Case(*ABC, ["--reply-data", ""], status_bytes("00", b""), port=4,
                    skip=NOT_ON_PTY),
    # The longest body that fits: 6 header bytes and 1013 of data, which
    # must come out as the device sent them.
    "longest_reply": Case(*ABC, ["--reply-body-length", "1019"], None, skip=NOT_ON_PTY),
    # One byte more: given up as the byte that would not fit comes (about
    # 1.06 s of bytes after the STX), not at the body's 3 s limit.
    "reply_too_long": Case(*ABC, ["--reply-body-length", "1020"], FAILED,
                           window=at_once("< 02", within=2.5), skip=NOT_ON_PTY,
                           cause=r"reply body longer than 1019 bytes"),
    # The first ETX after STX ends the body, inside the header too: what
    # follows is the trailer, and the data is empty.
    "etx_in_header": Case(*ABC, ["--reply-header", "303003303030"], status_bytes("00", b""),
                          skip=NOT_ON_PTY),
    "wrong_ack": Case(*ABC, ["--ack", "06"], FAILED, window=at_once("< 06"),
                      cause=r"acknowledge 06 instead of 14"),
    # Without the acknowledge the device goes on with its reply, whose STX
    # is then the (wrong) first byte; held back, nothing comes at all.
    "reply_without_ack": Case(*ABC, ["--ack", "none"], FAILED, window=at_once("< 02"),
                              cause=r"acknowledge 02 instead of 14: a reply frame with no acknowledge before it"),
    "no_ack": Case(*ABC, ["--ack", "none", "--stx-delay", "4000"], FAILED,
                   window=limit("frame ", 2),
                   cause=r"no acknowledge within 2 s"),
    "no_cts": Case(*ABC, NO_CTS, FAILED, window=limit("< 14", 5), skip=NOT_IN_GUEST,
                   cause=r"CTS not raised within 5 s"),
    # The one run of a 30 s limit per target: which second lines give it is
    # the simulated PC's business.
    "cts_limit_30": Case(b"ab\r\n12\r\n", b"ab12", NO_CTS, FAILED, window=limit("< 14", 30),
                         cause=r"CTS not raised within 30 s", skip={**LONG_WAIT_NOT_THE_DEVICES, **NOT_IN_GUEST}),
    # CTS comes, the STX only 8 s later: the STX wait runs out first.
    "stx_late": Case(*ABC, ["--stx-delay", "8000"], FAILED,
                     window=limit("< lines CTS=1", 5), skip=NOT_ON_PTY,
                     cause=r"no reply frame within 5 s"),
    "first_byte_not_stx": Case(*ABC, ["--reply-hex", "41303030303030034F4B0000"], FAILED,
                               window=at_once("< 41"), skip=NOT_ON_PTY,
                               cause=r"reply started with 41 instead of STX"),
    # A body that never ends: one limit of 3 s from the STX for all of it.
    "body_limit": Case(*ABC, ["--reply-hex", "0230303030"], FAILED,
                       window=limit("< 02", 3), skip=NOT_ON_PTY,
                       cause=r"reply body not complete within 3 s \(5 bytes received\)"),
    # No trailer after the ETX: the first trailer byte's own wait runs out.
    "trailer_limit": Case(*ABC, ["--reply-hex", "023030303030304F4B03"], FAILED,
                          window=limit("< 03", 5), skip=NOT_ON_PTY,
                          cause=r"trailer byte 1 not within 5 s"),
    # A break in place of the third header byte (byte 0 is the STX).
    "break_in_body": Case(*ABC, ["--break-at", "3"], FAILED, window=at_once("< break"),
                          skip={**NOT_ON_PTY, **FTDI_NO_BREAK},
                          cause=r"(framing error and )?break on reply byte 4"),
    # A device that turns its transmitter off after its reply sends a break,
    # or a damaged byte, right behind the reply's last byte: no part of the
    # reply, which stays good.  Sent with the reply in one piece.
    "break_after_reply": Case(*ABC, AT_ONCE + ["--reply-hex", REPLY_AND_ONE_MORE, "--break-at", "12"], OK,
                              skip={**NOT_ON_PTY, **FTDI_NO_BREAK}),
    "parity_error_after_reply": Case(*ABC, AT_ONCE + ["--reply-hex", REPLY_AND_ONE_MORE,
                                                      "--line-error-at", "12:parity"], OK,
                                     skip={**NOT_ON_PTY, **NO_PARITY_ERRORS}),
    # Gone after the STX and three header bytes: the body's 3 s run out,
    # counted here from the device's close.  The runner sees the driver end
    # (DOSBox: DOSBox's own exit, a little later), hence more room late.
    # CTS is up a second before the STX: a driver that a busy machine keeps
    # from running for a while still sees it rise before the close takes it
    # down again (with 2 ms, wine on two busy cores missed it).
    "link_dropped": Case(*ABC, ["--stx-delay", "1000", "--drop-at", "reply:4"], FAILED,
                         window=limit("closed by device", 3, late=1.0, pc_start="< 02"),
                         device_closes=True,
                         skip=NOT_ON_PTY,
                         cause=r"reply body not complete within 3 s \(4 bytes received\)"),
    # A device or server that batches: the acknowledge, CTS, the reply and
    # what follows it in one write.  Each must reach the driver in the
    # wire's order, not CTS or the close ahead of data still waiting for the
    # receiver.  CTS rises, the whole reply comes and CTS falls within 1 ms:
    "cts_falls_after_reply": Case(*ABC, AT_ONCE + ["--cts-drop-ms", "0"], OK, skip=NOT_ON_PTY),
    # The whole answer, then the close: the reply is read before the lines fall.
    "close_after_reply": Case(*ABC, AT_ONCE + ["--ack-delay", "0", "--drop-at", "reply:12"], OK,
                              device_closes=True, skip=NOT_ON_PTY),
    # The acknowledge, CTS and the STX with four header bytes, then the
    # close: the body's limit ends it, not the CTS limit.
    "close_in_body": Case(*ABC, AT_ONCE + ["--ack-delay", "0", "--drop-at", "reply:5"], FAILED,
                          window=limit("closed by device", 3, late=1.0, pc_start="< 02"), device_closes=True,
                          skip=NOT_ON_PTY,
                          cause=r"reply body not complete within 3 s \(5 bytes received\)"),
}


def runner(target):
    if target in target_arm.TARGETS:
        return target_arm.target(target)
    return importlib.import_module("target_" + target.replace("-", "_"))


def skip_reason(case, target):
    """Why the case cannot run on the target: an ARM target cannot run what
    the native target it stands for cannot."""
    return case.skip.get(target) or case.skip.get(target_arm.native_target(target))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--build-dir")
    parser.add_argument("target", nargs="?", choices=TARGETS)
    parser.add_argument("case", nargs="?", choices=sorted(CASES))
    args = parser.parse_args()
    if args.list:
        for target in TARGETS:
            for name in CASES:
                print(f"{target}.{name}")
        return 0
    if not (args.build_dir and args.target and args.case):
        parser.error("--build-dir, a target and a case are needed")
    case = CASES[args.case]
    reason = skip_reason(case, args.target)
    if reason:
        print(f"skipped {args.target}.{args.case}: {reason}")
        return SKIPPED
    from checks import CaseFailed, check_outcome
    target = runner(args.target)
    # A target that needs what this machine lacks (wine-tcp) says so.
    unavailable = getattr(target, "unavailable", lambda build_dir: None)(args.build_dir)
    if unavailable:
        print(f"skipped {args.target}.{args.case}: {unavailable}")
        return SKIPPED
    outcome = target.run(case, args.build_dir)
    try:
        timing = check_outcome(case, outcome, target.MODEM_LINES,
                               getattr(target, "PC_TIMER", False))
    except CaseFailed as failure:
        print(f"FAILED {args.target}.{args.case}: {failure}\n{outcome.report()}")
        return 1
    print(f"passed {args.target}.{args.case} {timing}".rstrip())
    return 0


if __name__ == "__main__":
    sys.exit(main())
