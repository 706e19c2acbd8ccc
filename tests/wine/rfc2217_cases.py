#!/usr/bin/env python3
"""The RFC 2217 line's own whole runs (tests/rfc2217/run_case.py: the
settings at the server, line errors, 0xFF data, IPv6, a late CTS, the lock,
servers that refuse, stay silent or break the protocol, ser2net's relay)
with qv715dos.exe under wine (wine_driver.py) in place of the Linux driver.

    rfc2217_cases.py --list
    rfc2217_cases.py --device QV715-DEVICE CASE
    QV715_WINE_EXE, QV715_WINE_PREFIX: the program and the prefix

Wine's start takes a second or two more than the Linux driver's on a
loaded machine, and more on a starved one: a timed run is judged by the
program's own clock (its exchange log, on for every run here), which starts
with the program, and by the wall clock only that it did not end too soon.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "rfc2217"))
sys.path.insert(0, HERE)
import run_case  # noqa: E402
from case_runner import expect, main  # noqa: E402
import wine_env  # noqa: E402

DRIVER = os.path.join(HERE, "wine_driver.py")
START_SLACK_SECONDS = 2.0
# Cases in which no driver runs.
DRIVERLESS = {"pyserial_client"}

native_expect_seconds = run_case.expect_seconds


TIMING_LOG = "qv715-timing.log"
native_run_driver = run_case.run_driver


def run_driver(driver, workdir, argument, lines, settings=None, **kw):
    """The Windows program's run, with the time it took by its own clock
    (its exchange log's last line, from the program's start): under wine
    that leaves out wine's own start, which a busy machine stretches by
    seconds."""
    settings = dict(settings or {})
    settings.setdefault("QV715_LOG", TIMING_LOG)
    run = native_run_driver(driver, workdir, argument, lines, settings=settings, **kw)
    run.program_seconds = None
    try:
        with open(os.path.join(workdir, settings["QV715_LOG"]), "rb") as f:
            last = f.read().decode("latin-1").rstrip("\r\n").rsplit("\r\n", 1)[-1]
        run.program_seconds = float(last.split()[0]) / 1000
    except (OSError, ValueError, IndexError):
        pass
    return run


def expect_seconds(run, low, high):
    """Never sooner than `low` by the wall clock; by the program's own clock
    (where its log could be read) within `high`, as the Linux driver's whole
    run is; by the wall clock, wine's start allowed for."""
    expect(run.seconds >= low, "the run took %.2f s, expected %.1f s or more" % (run.seconds, low))
    if getattr(run, "program_seconds", None) is not None:
        expect(run.program_seconds < high,
               "the program ran %.2f s by its own clock, expected under %.1f s" % (run.program_seconds, high))
    else:
        native_expect_seconds(run, low, high + START_SLACK_SECONDS)


run_case.expect_seconds = expect_seconds
run_case.run_driver = run_driver
CASES = {name: case for name, case in run_case.CASES.items() if name not in DRIVERLESS}


def wine_arguments(parser):
    parser.set_defaults(driver=DRIVER)


if __name__ == "__main__":
    sys.exit(main(CASES, wine_arguments, lambda _opts: wine_env.skip_unavailable()))
