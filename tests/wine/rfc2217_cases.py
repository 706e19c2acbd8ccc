#!/usr/bin/env python3
"""The RFC 2217 line's own whole runs (tests/rfc2217/run_case.py: the
settings at the server, line errors, 0xFF data, IPv6, a late CTS, the lock,
servers that refuse, stay silent or break the protocol, ser2net's relay)
with qv715dos.exe under wine (wine_driver.py) in place of the Linux driver.

    rfc2217_cases.py --list
    rfc2217_cases.py --device QV715-DEVICE CASE
    QV715_WINE_EXE, QV715_WINE_PREFIX: the program and the prefix

Wine's start takes a second or two more than the Linux driver's on a
loaded machine, and more on a starved one: every timed run may end that much
later (never earlier), the start measured on this machine as the case runs
(a run of `qv715dos.exe --version`, which touches no port).
"""
import argparse
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "rfc2217"))
sys.path.insert(0, HERE)
import run_case  # noqa: E402
from case_runner import Failure  # noqa: E402
import wine_env  # noqa: E402

DRIVER = os.path.join(HERE, "wine_driver.py")
START_SLACK_SECONDS = 2.0
# Cases in which no driver runs.
DRIVERLESS = {"pyserial_client"}

native_expect_seconds = run_case.expect_seconds


def wine_start_seconds():
    """How long wine takes here and now to start the program and end it."""
    started = time.monotonic()
    subprocess.run([DRIVER, "--version"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=120)
    return time.monotonic() - started


def expect_seconds(run, low, high):
    try:
        native_expect_seconds(run, low, high + START_SLACK_SECONDS)
    except Failure:
        # A starved machine: the start as it is now, measured, allowed for once.
        native_expect_seconds(run, low, high + max(START_SLACK_SECONDS, 1.5 * wine_start_seconds()))


run_case.expect_seconds = expect_seconds
CASES = {name: case for name, case in run_case.CASES.items() if name not in DRIVERLESS}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--device")
    parser.add_argument("case", nargs="?", choices=sorted(CASES))
    opts = parser.parse_args()
    if opts.list:
        print(";".join(CASES))
        return 0
    if not (opts.device and opts.case):
        parser.error("--device and a case are needed")
    opts.driver = DRIVER
    skipped = wine_env.skip_unavailable()
    if skipped is not None:
        return skipped
    try:
        CASES[opts.case](opts)
    except Exception as failure:  # the case's Failure, or anything that broke it
        print("FAIL %s: %s" % (opts.case, failure))
        return 1
    print("ok %s" % opts.case)
    return 0


if __name__ == "__main__":
    sys.exit(main())
