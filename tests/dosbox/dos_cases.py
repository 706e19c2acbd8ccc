#!/usr/bin/env python3
"""Cases of QV715DOS.COM in DOSBox that only DOS can show: the command
tail, the time of day, the BIOS's COM table, the start-up's own handlers.
The exchanges every target runs are in tests/e2e/cases.py.

    dos_cases.py --list                   the case names
    dos_cases.py --build-dir DIR NAME     runs one case; exit status 0 = pass
"""
import argparse
import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(HERE, "..", "support"), os.path.join(HERE, "..", "e2e")]
from build_paths import Build as BuildPaths  # noqa: E402
from cases import SKIPPED, Case  # noqa: E402
from checks import CaseFailed, Outcome, check, check_outcome  # noqa: E402
from device import Device, line_changes, reply_data_sent  # noqa: E402
from dosbox_run import run_dos  # noqa: E402
from frames import BAD_ARGUMENTS as STATUS_01, FAILED as STATUS_03, NO_UART as STATUS_11  # noqa: E402
from target_dosbox import CYCLES, STATUS_FILE as STATUS_HOST_NAME  # noqa: E402


class Build(BuildPaths):
    def __init__(self, build_dir):
        super().__init__(build_dir)
        self.ticks = self.dos_program("TICKS")
        self.set_ticks = self.dos_program("SETTICKS")
        self.clock_check = self.dos_program("CLOCKCHK")
        self.handlers = self.dos_program("HANDLERS")
        self.com_table = self.dos_program("COMTABLE")
        self.names = self.dos_program("NAMES")


class CannotJudge(Exception):
    """The machine kept the case from judging the program: a skip, with the
    reason."""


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
    run = run_dos(commands, files={"QV715DOS.COM": build.dos_driver}, cycles=CYCLES, timeout=30)
    status_of(run)
    for k, (tail, expected) in enumerate(ARGUMENT_CASES):
        got = run.file(f"R{k}.STS")
        check(got == expected, f"QV715DOS {tail!r}: status {got!r}, expected {expected!r}")


def case_command_file(build):
    # Missing, then a single line: both "03", and no port is touched (COM1
    # has no UART here, which would give "11").
    run = run_dos(["QV715DOS 1", "COPY QV715.STS MISSING.STS",
                   "ECHO abc> QV715.CMD", "DEL QV715.STS", "QV715DOS 1"],
                  files={"QV715DOS.COM": build.dos_driver}, cycles=CYCLES, timeout=30)
    status_of(run)
    check(run.file("MISSING.STS") == STATUS_03, f"missing file: {run.file('MISSING.STS')!r}")
    check(run.file("QV715.CMD") == b"abc\r\n", f"command file {run.file('QV715.CMD')!r}")
    check(run.file("QV715.STS") == STATUS_03, f"one-line file: {run.file('QV715.STS')!r}")


def case_no_uart(build):
    # Every port disabled: the probe finds nothing at any of the four bases.
    commands = []
    for n in range(1, 5):
        commands += ["DEL QV715.STS", f"QV715DOS {n}", f"COPY QV715.STS P{n}.STS"]
    run = run_dos(commands, files={"QV715DOS.COM": build.dos_driver, "QV715.CMD": b"ab\r\nc\r\n"},
                  cycles=CYCLES, timeout=30)
    status_of(run)
    for n in range(1, 5):
        got = run.file(f"P{n}.STS")
        check(got == STATUS_11, f"COM{n}: status {got!r}")
    check(STATUS_HOST_NAME in run.files, f"host file names: {sorted(run.files)}")


# QV715_LOG spelt as the status file or the command file, as DOS resolves
# names (case, drive, "..", a relative name): the log is not written, the
# files stay as the run left them; a log of its own name is written.
LOG_ON_RUN_FILES = ["C:\\QV715.STS", "qv715.sts", "c:qv715.sts", "C:\\DIR\\..\\QV715.STS", "QV715.CMD",
                    "c:\\qv715.cmd"]


def case_log_names(build):
    commands = ["MD DIR"]
    for k, name in enumerate(LOG_ON_RUN_FILES):
        commands += [f"SET QV715_LOG={name}", "QV715DOS 1", f"COPY QV715.STS S{k}.STS", f"COPY QV715.CMD C{k}.CMD"]
    commands += ["SET QV715_LOG=c:\\dir\\..\\qv715.log", "QV715DOS 1"]
    run = run_dos(commands, files={"QV715DOS.COM": build.dos_driver, "QV715.CMD": ABC},
                  cycles=CYCLES, timeout=60)
    status_of(run)
    for k, name in enumerate(LOG_ON_RUN_FILES):
        check(run.file(f"S{k}.STS") == STATUS_11, f"QV715_LOG={name}: status {run.file(f'S{k}.STS')!r}")
        check(run.file(f"C{k}.CMD") == ABC, f"QV715_LOG={name}: command file {run.file(f'C{k}.CMD')!r}")
    log = run.file("QV715.LOG")
    check(log is not None and b"status 11 written" in log, f"the log of its own name: {log!r}")


# Names made absolute by hand, as the driver does under a DOS without
# TRUENAME, from C:\DIR: (name, what TRUENAME and the hand both make).
HAND_MADE_NAMES = [
    ("qv715.sts", "C:\\DIR\\QV715.STS"),
    ("c:Qv715.Cmd", "C:\\DIR\\QV715.CMD"),
    ("\\qv715.sts", "C:\\QV715.STS"),
    ("C:/dir/x.log", "C:\\DIR\\X.LOG"),
    ("SUB\\x.log", "C:\\DIR\\SUB\\X.LOG"),
]


def case_names_made_absolute(build):
    names = " ".join(name for name, _ in HAND_MADE_NAMES)
    run = run_dos(["MD DIR", "MD DIR\\SUB", "CD DIR", f"C:\\NAMES C:\\NAMES.TXT {names}"],
                  files={"NAMES.COM": build.names}, cycles=CYCLES, timeout=30)
    check(run.timed_out is False, "DOSBox did not finish in time:\n" + run.log)
    text = run.file("NAMES.TXT")
    check(text is not None, f"no NAMES.TXT: {sorted(run.files)}")
    lines = text.decode("latin-1").split("\r\n")[:-1]
    check(len(lines) == len(HAND_MADE_NAMES), f"lines {lines!r}")
    for (name, expected), line in zip(HAND_MADE_NAMES, lines):
        check(line == f"{expected} {expected}", f"{name}: TRUENAME and by hand {line!r}, expected {expected}")


# --- Exchanges only DOS can show ----------------------------------------------

ABC = b"ab\r\nc\r\n"


def run_with_device(build, device_options, port, commands, files, cycles=CYCLES):
    """DOS commands with COM`port` linked to a fresh device; the run and the
    device's trace."""
    with tempfile.TemporaryDirectory(prefix="qv715-case-") as work:
        device = Device(build.device, work, device_options, accept_timeout=30)
        run = run_dos(commands, files=dict(files, **{"QV715DOS.COM": build.dos_driver}),
                      serial={port: device.serial_setting()}, cycles=cycles, timeout=60,
                      capture=False)
        events = device.finish()
    return run, events


TICKS_PER_DAY = 0x1800B0
# One tick of the BIOS count, in milliseconds.
TICK_MS = 65536 / 1193182 * 1000


def read_ticks(run, name):
    """TICKS output: the BIOS tick count and the midnight flag."""
    text = run.file(name)
    check(text is not None, f"{name} was not written")
    count, flag = text.split()
    return int(count), int(flag)


# The CTS limit of the second line "c", 5 s, on the PC's own timer: the
# limit fails at a tick difference of 91, which the driver's clock reaches
# 90 to 91 ticks after its start.
CTS_LIMIT_TICKS = 91
# Besides the limit, the run holds the driver's start-up, its frame and its
# exit, and TICKS's own start: a few milliseconds of the PC's time, well
# under a tick.
RUN_OVERHEAD_TICKS = 1


def time_of_day(build, set_count=None):
    """A run that waits out the 5 s CTS limit with interrupts off: the BIOS
    tick count must have moved by the length of the run, not by one tick.

    The length is the limit's on the PC's own timer, which a starved DOSBox
    keeps while the host's clock runs on: on a loaded machine the device's
    clock saw such runs take 105 ticks while the PC counted its 91.  The
    device's clock still bounds the count from above (an emulator never runs
    ahead of the host for longer than the 20 ms it catches up at once): the
    time of day must never be put ahead of the time that really passed."""
    commands = ["TICKS BEFORE.TIK", "QV715DOS 1", "TICKS AFTER.TIK"]
    if set_count is not None:
        commands.insert(0, f"SETTICKS {set_count}")
    run, events = run_with_device(build, ["--cts", "none"], 1, commands,
                                  {"QV715.CMD": ABC, "TICKS.COM": build.ticks,
                                   "SETTICKS.COM": build.set_ticks})
    check(status_of(run) == STATUS_03, f"status {run.file('QV715.STS')!r}")
    (before, _), (after, midnight) = read_ticks(run, "BEFORE.TIK"), read_ticks(run, "AFTER.TIK")
    changes = line_changes(events)
    check(changes, "the driver changed no line")
    raised = next(events[k] for k, dtr, _ in changes if dtr == 1)
    lowered = events[changes[-1][0]]
    check(changes[-1][1:] == (0, 0), "DTR and RTS were left up")
    device_ticks = (lowered.ms - raised.ms) / TICK_MS
    # The host's clock only runs longer than the PC's: a limit waited out
    # on the PC is at least as long on the device's clock.
    check(device_ticks > CTS_LIMIT_TICKS - 1.5, f"the run took only {device_ticks:.1f} ticks")
    moved = after - before
    if set_count is not None:
        check(midnight == 1, "the count passed midnight but the midnight flag is not set")
        moved += TICKS_PER_DAY
    summary = (f"BIOS count moved {moved} ticks over a run of {CTS_LIMIT_TICKS} ticks of the "
               f"PC's timer ({device_ticks:.1f} on the device's clock)")
    check(CTS_LIMIT_TICKS - 2 <= moved <= CTS_LIMIT_TICKS + RUN_OVERHEAD_TICKS + 1, summary)
    check(moved <= device_ticks + 2, f"ahead of the time that passed: {summary}")


LONG_REPLY_RUNS = 20
# A slow PC: from the enable after the reply's last byte to the time-of-day
# correction at the exit (the reply taken apart, the status file written,
# the lines lowered) takes about 74 ms here, 14 ms at the other cases'
# speed.  More than a tick, so a real tick always comes between the two;
# the longest reply still arrives whole (docs/figures.md: the slowest
# setting that receives it).
SLOW_PC_CYCLES = 500
# The driver's clock starts at a whole tick of its own, a few milliseconds
# after the tick TICKS /W waited for (about 10 ms at this speed); a run
# whose enable falls that close after a BIOS tick ends a tick behind, by
# design, and a doubled tick would then only make it right.  With this
# delay before the reply the enable falls about half a tick away from
# there (with the exchange log built in, whose environment read comes
# before the exchange: 30 ms passes here, 38 and 46 leave every run a tick
# behind).
REPLY_DELAY_MS = 30
# The runs' lengths on the device's clock vary by a few milliseconds on an
# idle machine; a starved DOSBox spreads them over ticks.
STARVED_SPREAD_TICKS = 0.5


def case_time_of_day_long_replies(build):
    """Many runs with the longest reply, in one DOSBox session: the BIOS
    count, after each run's correction, against the time the runs took on
    the device's clock.

    Interrupts are off for about 1.1 s of each run.  When they come back on,
    the IRQ 0 held back adds one of the ticks the driver's clock has already
    counted, and at this speed a real tick follows before the correction:
    taking the held-back tick for time the BIOS kept would put the time of
    day one tick ahead per run.

    The session is counted as a whole, so that it rounds to whole ticks once,
    not once per run.  Each run starts just after a tick (TICKS /W), so that
    its clock is in step with the BIOS and loses no part of a tick: a sound
    run leaves the count exact or, rarely, a tick behind, and the count ends
    ahead of the device's clock by no more than the few milliseconds
    between the readings and the line changes.  DOSBox falling behind the
    host only makes the device's time longer.
    """
    commands = []
    for k in range(LONG_REPLY_RUNS):
        commands += [f"TICKS /W B{k}.TIK", "QV715DOS 1", f"TICKS A{k}.TIK",
                     f"COPY QV715.STS S{k}.STS"]
    run, events = run_with_device(build, ["--reply-body-length", "1019",
                                          "--stx-delay", str(REPLY_DELAY_MS)], 1, commands,
                                  {"QV715.CMD": ABC, "TICKS.COM": build.ticks},
                                  cycles=SLOW_PC_CYCLES)
    status_of(run)
    expected = b"00\r\n" + reply_data_sent(events) + b"\r\n"
    for k in range(LONG_REPLY_RUNS):
        got = run.file(f"S{k}.STS")
        check(got == expected, f"run {k}: status {got[:40] if got else got!r}...")
    # Each run raises DTR before its frame and lowers it last.
    raised, lowered, dtr = [], [], 0
    for k, line_dtr, _ in line_changes(events):
        if line_dtr != dtr:
            (raised if line_dtr else lowered).append(events[k].ms)
            dtr = line_dtr
    check(len(raised) == len(lowered) == LONG_REPLY_RUNS,
          f"DTR rose {len(raised)} and fell {len(lowered)} times over {LONG_REPLY_RUNS} runs")
    before = [read_ticks(run, f"B{k}.TIK")[0] for k in range(LONG_REPLY_RUNS)]
    after = [read_ticks(run, f"A{k}.TIK")[0] for k in range(LONG_REPLY_RUNS)]
    moved = after[-1] - before[0]
    took = (lowered[-1] - raised[0]) / TICK_MS
    lead = moved - took
    per_run = ", ".join(f"{a - b}/{(down - up) / TICK_MS:.2f}"
                        for b, a, up, down in zip(before, after, raised, lowered))
    summary = (f"the BIOS count moved {moved} ticks over {LONG_REPLY_RUNS} runs that took "
               f"{took:.2f} ticks (per run, ticks moved/taken: {per_run})")
    # A tick counted twice gives a lead of about one tick per run; half of
    # that stays far from both the faulty and the sound outcome.
    check(lead < LONG_REPLY_RUNS / 2, f"{lead:+.2f} ahead: {summary}")
    if lead <= -LONG_REPLY_RUNS / 2:
        # Far behind the device's clock: either DOSBox was starved (the
        # host's time ran on while the PC's stood still, and the device's
        # delays fell elsewhere on the PC's time), or every run ended a tick
        # behind, the enables falling where a doubled tick cannot show
        # because REPLY_DELAY_MS no longer places them (the driver's timing
        # or speed has changed).  A sound run takes the same time of the PC
        # each time, so the runs' spread on the device's clock tells the
        # two apart: about 0.1 tick here with the machine idle, over a tick
        # with every core busy.
        spans = [(down - up) / TICK_MS for up, down in zip(raised, lowered)]
        spread = max(spans) - min(spans)
        if spread > STARVED_SPREAD_TICKS:
            raise CannotJudge(f"DOSBox was starved (the runs' lengths on the device's clock "
                              f"spread over {spread:.2f} ticks), so a lead cannot be seen: "
                              f"{-lead:.2f} behind, {summary}")
        check(False, f"{-lead:.2f} behind, the case cannot see a lead: {summary}")
    print(f"BIOS count {moved} ticks over {took:.2f} ticks of runs: {lead:+.2f}")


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
    case = Case(ABC, b"abc", [], b"00\r\nOK\r\n", port=3)
    run, events = run_with_device(build, case.device, case.port,
                                  ["COMTABLE 3 hide", "QV715DOS 3", "COMTABLE 3 read UART.TXT"],
                                  {"QV715.CMD": case.command, "COMTABLE.COM": build.com_table})
    check_outcome(case, Outcome(status_of(run), events), modem_lines=True)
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
    "log_names": case_log_names,
    "names_made_absolute": case_names_made_absolute,
    "clock": case_clock,
    "time_of_day": time_of_day,
    # The correction passes midnight: the count starts again, the flag is set.
    "time_of_day_midnight": lambda build: time_of_day(build, set_count=TICKS_PER_DAY - 40),
    "time_of_day_long_replies": case_time_of_day_long_replies,
}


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
    except CannotJudge as e:
        print(f"skipped {args.name}: {e}")
        return SKIPPED
    print(f"passed {args.name}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
