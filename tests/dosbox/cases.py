#!/usr/bin/env python3
"""End-to-end cases of QV715DOS.COM in DOSBox, one CTest test each.

    cases.py --list                       the case names
    cases.py --build-dir DIR NAME         runs one case; exit status 0 = pass
"""
import argparse
import os
import sys
import tempfile
from dataclasses import dataclass

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from device import Device  # noqa: E402
from dosbox_run import run_dos  # noqa: E402

# DOSBox's own speed for real-mode programs: far above the slowest that
# receives a long reply whole (bench/dos), and light enough for many DOSBox
# processes side by side.
CYCLES = 3000

STATUS_01 = b"01\r\n \r\n"
STATUS_03 = b"03\r\n \r\n"
STATUS_11 = b"11\r\nError port\r\n"
# DOSBox creates files under the name in capitals on the host.
STATUS_HOST_NAME = "QV715.STS"


class CaseFailed(AssertionError):
    pass


def check(condition, message):
    if not condition:
        raise CaseFailed(message)


class Build:
    def __init__(self, build_dir):
        self.dir = build_dir
        self.driver = os.path.join(build_dir, "QV715DOS.COM")
        self.ticks = os.path.join(build_dir, "TICKS.COM")
        self.set_ticks = os.path.join(build_dir, "SETTICKS.COM")
        self.clock_check = os.path.join(build_dir, "CLOCKCHK.COM")
        self.handlers = os.path.join(build_dir, "HANDLERS.COM")
        self.com_table = os.path.join(build_dir, "COMTABLE.COM")
        self.device = os.path.join(build_dir, "tools", "qv715-device", "qv715-device")


def status_of(run):
    check(run.timed_out is False, "DOSBox did not finish in time:\n" + run.log)
    return run.files.get(STATUS_HOST_NAME)


# --- Cases without a device -------------------------------------------------

# (command tail, status expected).  A quoted part keeps its blank and loses
# its quotes, so '"1"' is the port number and '" 1"' is not; with no command
# file a port run ends with "03".
ARGUMENT_CASES = [
    ("", STATUS_01),
    ("1 2", STATUS_01),
    ("01", STATUS_01),
    ('" 1"', STATUS_01),
    ("5", STATUS_01),
    ("0", STATUS_01),
    ("-?", STATUS_01),
    ('"1" 2', STATUS_01),
    ('"1"', STATUS_03),
    ("4", STATUS_03),
]


def case_arguments(build):
    commands = []
    for k, (tail, _) in enumerate(ARGUMENT_CASES):
        commands += ["DEL QV715.STS", f"QV715DOS {tail}".rstrip(), f"COPY QV715.STS R{k}.STS"]
    run = run_dos(commands, files={"QV715DOS.COM": build.driver}, cycles=CYCLES, timeout=30)
    status_of(run)
    for k, (tail, expected) in enumerate(ARGUMENT_CASES):
        got = run.file(f"R{k}.STS")
        check(got == expected, f"QV715DOS {tail!r}: status {got!r}, expected {expected!r}")


def case_command_file(build):
    # Missing, then a single line: both "03", and no port is touched (COM1
    # has no UART here, which would give "11").
    run = run_dos(["QV715DOS 1", "COPY QV715.STS MISSING.STS",
                   "ECHO abc> QV715.CMD", "DEL QV715.STS", "QV715DOS 1"],
                  files={"QV715DOS.COM": build.driver}, cycles=CYCLES, timeout=30)
    status_of(run)
    check(run.file("MISSING.STS") == STATUS_03, f"missing file: {run.file('MISSING.STS')!r}")
    check(run.file("QV715.CMD") == b"abc\r\n", f"command file {run.file('QV715.CMD')!r}")
    check(run.file("QV715.STS") == STATUS_03, f"one-line file: {run.file('QV715.STS')!r}")


def case_no_uart(build):
    # Every port disabled: the probe finds nothing at any of the four bases.
    commands = []
    for n in range(1, 5):
        commands += ["DEL QV715.STS", f"QV715DOS {n}", f"COPY QV715.STS P{n}.STS"]
    run = run_dos(commands, files={"QV715DOS.COM": build.driver, "QV715.CMD": b"ab\r\nc\r\n"},
                  cycles=CYCLES, timeout=30)
    status_of(run)
    for n in range(1, 5):
        got = run.file(f"P{n}.STS")
        check(got == STATUS_11, f"COM{n}: status {got!r}")
    check(STATUS_HOST_NAME in run.files, f"host file names: {sorted(run.files)}")


# --- Exchanges with the device ----------------------------------------------

def frame_text(command_text):
    body = bytes([0x02]) + command_text + bytes([0x03])
    total = sum(body) & 0xFFFF
    frame = body + bytes([total >> 8, total & 0xFF])
    return "frame " + " ".join(f"{b:02X}" for b in frame) + " checksum ok"


@dataclass
class Exchange:
    command_file: bytes           # qv715.cmd
    command_text: bytes           # the text it joins to
    device: list                  # qv715-device options of the case
    status: bytes                 # qv715.sts afterwards
    port: int = 1
    # (trace event that starts the wait, limit in seconds): the driver must
    # lower RTS that long after the event, no sooner, not much later.
    limit: tuple = None
    # The driver gives up at once: RTS falls within this many seconds of the
    # event named.
    quick: tuple = None
    # The device closes the link: it sees nothing of the driver after that.
    device_closes: bool = False


ABC = (b"ab\r\nc\r\n", b"abc")
# A ticked wait of L seconds fails at the first tick difference over
# 18.2 L; started anywhere within a tick, it ends 0 to 1 tick (55 ms)
# before 18.2 L ticks.  The rest is slack for a loaded host.
EARLY_SECONDS = 0.1
LATE_SECONDS = 0.7


EXCHANGES = {
    "ok_com1": Exchange(*ABC, [], b"00\r\nOK\r\n", port=1),
    # 0xFF and 0x14 go through the line's escaping and the checksum unchanged.
    "ok_com2": Exchange(b"x\xff\r\n\x14y\r\nzz\r\nnot sent\r\n", b"x\xff\x14yzz",
                        ["--reply-data", "second port"], b"00\r\nsecond port\r\n", port=2),
    "ok_com3": Exchange(b"\r\n\r\n", b"", ["--reply-data-hex", "410A42"],
                        b"00\r\nA\r\nB\r\n", port=3),
    "ok_com4": Exchange(*ABC, ["--reply-data", ""], b"00\r\n\r\n", port=4),
    # The longest body that fits: 6 header bytes and 1013 of data, which
    # must come out as the device sent them (status None: from the trace).
    "ok_longest_body": Exchange(*ABC, ["--reply-body-length", "1019"], None),
    "reply_too_long": Exchange(*ABC, ["--reply-body-length", "1020"], STATUS_03),
    # The first ETX after STX ends the body, inside the header too: what
    # follows is the trailer, and the data is empty.
    "etx_in_header": Exchange(*ABC, ["--reply-header", "303003303030"], b"00\r\n\r\n"),
    "wrong_ack": Exchange(*ABC, ["--ack", "06"], STATUS_03, quick=("< 06", 0.3)),
    # Without the acknowledge the device would go on with its reply, whose
    # STX is then the (wrong) first byte; held back, nothing comes at all.
    "no_ack": Exchange(*ABC, ["--ack", "none", "--stx-delay", "4000"], STATUS_03,
                       limit=("frame ", 2)),
    "no_cts": Exchange(*ABC, ["--cts", "none"], STATUS_03, limit=("< 14", 5)),
    "no_cts_long_limit": Exchange(b"ab\r\n12\r\n", b"ab12", ["--cts", "none"], STATUS_03,
                                  limit=("< 14", 30)),
    # CTS comes, then nothing: the STX wait runs out.
    "stx_limit": Exchange(*ABC, ["--reply-hex", ""], STATUS_03, limit=("< lines CTS=1", 5)),
    # A body that never ends: one limit of 3 s from the STX for all of it.
    "body_limit": Exchange(*ABC, ["--reply-hex", "0230303030"], STATUS_03, limit=("< 02", 3)),
    # No trailer after the ETX: the first trailer byte's own wait runs out.
    "trailer_limit": Exchange(*ABC, ["--reply-hex", "023030303030304F4B03"], STATUS_03,
                              limit=("< 03", 5)),
    "no_stx": Exchange(*ABC, ["--reply-hex", "41303030303030034F4B0000"], STATUS_03,
                       quick=("< 41", 0.3)),
    "break_in_body": Exchange(*ABC, ["--break-at", "3"], STATUS_03, quick=("< break", 0.3)),
    "link_dropped": Exchange(*ABC, ["--drop-at", "reply:5"], STATUS_03, device_closes=True),
}


def reply_data_sent(events):
    """The reply data of the frame the device sent, from its trace."""
    sent = bytes(int(e.text[2:], 16) for e in events
                 if e.text.startswith("< ") and len(e.text) == 4)
    body = sent[sent.index(0x02) + 1:]
    return body[:body.index(0x03)][6:]


def lines_events(events):
    return [(e.ms, e.text) for e in events if e.text.startswith("> lines")]


def rts_dtr(text):
    fields = dict(f.split("=") for f in text.split()[2:])
    return fields.get("DTR"), fields.get("RTS")


def check_line_order(events, device_closes=False):
    """DTR and RTS up before the frame's first byte; after its last byte
    RTS falls, then DTR, and nothing else changes."""
    data = [k for k, e in enumerate(events) if e.text.startswith("> ") and not e.text.startswith("> lines")]
    check(data, "the driver sent nothing")
    before = [rts_dtr(e.text) for e in events[:data[0]] if e.text.startswith("> lines")]
    check(before and before[-1] == ("1", "1"), f"lines before the frame: {before}")
    if device_closes:
        return
    after = [rts_dtr(e.text) for e in events[data[-1]:] if e.text.startswith("> lines")]
    check(after == [("1", "0"), ("0", "0")], f"lines after the frame: {after}")


def first_event(events, prefix):
    for e in events:
        if e.text.startswith(prefix):
            return e
    raise CaseFailed(f"no '{prefix}' in the trace")


def rts_drop(events):
    """The fall of RTS at the end of the exchange (DTR stays up for it)."""
    for e in reversed(events):
        if e.text.startswith("> lines") and rts_dtr(e.text) == ("1", "0"):
            return e
    raise CaseFailed("RTS never fell")


def trace_text(events):
    return "\n".join(f"{e.ms:10.3f} {e.text}" for e in events)


def run_exchange(build, case, extra_commands=()):
    with tempfile.TemporaryDirectory(prefix="qv715-case-") as work:
        device = Device(build.device, work, case.device, accept_timeout=30)
        files = {"QV715DOS.COM": build.driver, "QV715.CMD": case.command_file,
                 "TICKS.COM": build.ticks, "SETTICKS.COM": build.set_ticks}
        commands = list(extra_commands) or [f"QV715DOS {case.port}"]
        run = run_dos(commands, files=files, serial={case.port: device.serial_setting()},
                      cycles=CYCLES, timeout=60, capture=False)
        events = device.finish()
    return run, events


def case_exchange(build, name):
    case = EXCHANGES[name]
    run, events = run_exchange(build, case)
    try:
        got = status_of(run)
        expected = case.status or b"00\r\n" + reply_data_sent(events) + b"\r\n"
        check(got == expected, f"status {got!r}, expected {expected!r}")
        frames = [e.text for e in events if e.text.startswith("frame ")]
        check(frames == [frame_text(case.command_text)],
              f"frames {frames}, expected {frame_text(case.command_text)}")
        check_line_order(events, case.device_closes)
        if case.limit:
            start = first_event(events, case.limit[0])
            waited = (rts_drop(events).ms - start.ms) / 1000
            check(case.limit[1] - EARLY_SECONDS <= waited <= case.limit[1] + LATE_SECONDS,
                  f"gave up {waited:.3f} s after '{case.limit[0]}', limit {case.limit[1]} s")
        if case.quick:
            start = first_event(events, case.quick[0])
            waited = (rts_drop(events).ms - start.ms) / 1000
            check(waited <= case.quick[1], f"gave up only {waited:.3f} s after '{case.quick[0]}'")
    except CaseFailed as e:
        raise CaseFailed(f"{e}\ntrace:\n{trace_text(events)}\nDOSBox:\n{run.log}")


TICKS_PER_DAY = 0x1800B0


def read_ticks(run, name):
    """TICKS output: the BIOS tick count and the midnight flag."""
    text = run.file(name)
    check(text is not None, f"{name} was not written")
    count, flag = text.split()
    return int(count), int(flag)


def time_of_day(build, set_count=None):
    # A run that waits out the 5 s CTS limit with interrupts off: the BIOS
    # tick count must have moved by the length of the run, not by one tick.
    case = Exchange(*ABC, ["--cts", "none"], STATUS_03)
    commands = ["TICKS BEFORE.TIK", "QV715DOS 1", "TICKS AFTER.TIK"]
    if set_count is not None:
        commands.insert(0, f"SETTICKS {set_count}")
    run, events = run_exchange(build, case, commands)
    check(status_of(run) == STATUS_03, f"status {run.file('QV715.STS')!r}")
    (before, _), (after, midnight) = read_ticks(run, "BEFORE.TIK"), read_ticks(run, "AFTER.TIK")
    raised = first_event(events, "> lines DTR=1")
    lowered = [e for e in events if e.text.startswith("> lines DTR=0 RTS=0")][-1]
    run_ticks = (lowered.ms - raised.ms) / 1000 * 1193182 / 65536
    # The limit fails at a tick difference of 91, which the clock reaches
    # 90 to 91 ticks after its start.
    check(run_ticks > 89.5, f"the run took only {run_ticks:.1f} ticks")
    moved = after - before
    if set_count is not None:
        check(midnight == 1, "the count passed midnight but the midnight flag is not set")
        moved += TICKS_PER_DAY
    check(abs(moved - run_ticks) <= 2,
          f"BIOS count moved {moved} ticks over a run of {run_ticks:.1f} ticks")


def case_clock(build):
    run = run_dos(["CLOCKCHK CLOCK.TXT"], files={"CLOCKCHK.COM": build.clock_check},
                  cycles=CYCLES, timeout=30)
    status_of(run)
    text = run.file("CLOCK.TXT")
    check(text is not None, "CLOCKCHK wrote nothing")
    gap, under_cli, delay_ticks = (int(v) for v in text.split())
    # 40 BIOS ticks unread, with interrupts on: the clock follows the BIOS.
    check(39 <= gap <= 41, f"clock() moved {gap} ticks over 40 BIOS ticks")
    # 2000 x delay(1) is 36.4 ticks, plus the loop's own time.
    check(36 <= under_cli <= 45, f"clock() moved {under_cli} ticks over 2 s with interrupts off")
    # delay(1000) is 18.2 ticks.
    check(17 <= delay_ticks <= 19, f"delay(1000) took {delay_ticks} BIOS ticks")


def case_com3_unknown_to_bios(build):
    """A BIOS whose table does not list COM3: the driver still runs its
    UART at 9600 8N1 (divisor 12, LCR 03), not at the 19200 baud it found."""
    case = Exchange(*ABC, [], b"00\r\nOK\r\n", port=3)
    with tempfile.TemporaryDirectory(prefix="qv715-case-") as work:
        device = Device(build.device, work, case.device, accept_timeout=30)
        run = run_dos(["COMTABLE 3 hide", "QV715DOS 3", "COMTABLE 3 read UART.TXT"],
                      files={"QV715DOS.COM": build.driver, "QV715.CMD": case.command_file,
                             "COMTABLE.COM": build.com_table},
                      serial={3: device.serial_setting()}, cycles=CYCLES, timeout=60)
        events = device.finish()
    check(status_of(run) == case.status, f"status {status_of(run)!r}")
    check_line_order(events)
    check(run.file("UART.TXT") == b"12 0 3\r\n", f"COM3 left at {run.file('UART.TXT')!r}")


def case_dos_handlers(build):
    """The start-up's own critical-error and Ctrl-C handlers: an unattended
    run never stops at "Abort, Retry, Fail?" nor ends half-way on Ctrl-C."""
    run = run_dos(["HANDLERS VECTORS.TXT"], files={"HANDLERS.COM": build.handlers},
                  cycles=CYCLES, timeout=30)
    status_of(run)
    text = run.file("VECTORS.TXT")
    check(text is not None, "HANDLERS wrote nothing (ended by INT 23h?)")
    critical_here, break_here, action, returned = (int(v) for v in text.split())
    check(critical_here == 1, "INT 24h is not the program's own handler")
    check(break_here == 1, "INT 23h is not the program's own handler")
    check(action == 3, f"the critical-error handler answers {action}, not 3 (fail)")
    check(returned == 1, "INT 23h did not return")


CASES = {
    "dos_handlers": case_dos_handlers,
    "com3_unknown_to_bios": case_com3_unknown_to_bios,
    "arguments": case_arguments,
    "command_file": case_command_file,
    "no_uart": case_no_uart,
    "clock": case_clock,
    "time_of_day": time_of_day,
    # The correction passes midnight: the count starts again, the flag is set.
    "time_of_day_midnight": lambda build: time_of_day(build, set_count=TICKS_PER_DAY - 40),
}
for _name in EXCHANGES:
    CASES[_name] = (lambda n: lambda build: case_exchange(build, n))(_name)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--build-dir")
    parser.add_argument("name", nargs="?")
    args = parser.parse_args()
    if args.list:
        print(";".join(CASES))
        return 0
    build = Build(args.build_dir)
    try:
        CASES[args.name](build)
    except CaseFailed as e:
        print(f"FAILED {args.name}: {e}")
        return 1
    print(f"passed {args.name}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
