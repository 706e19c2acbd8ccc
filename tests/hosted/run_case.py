#!/usr/bin/env python3
"""Whole runs of the hosted driver that only the hosted lines can show: a
line that cannot be opened, and a line already in use.  The exchanges every
target runs are in tests/e2e/cases.py.

    run_case.py --list                                   the case names
    run_case.py --driver QV715DOS --device QV715-DEVICE CASE
"""
import argparse
import os
import socket
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from device import Device, bytes_from_driver  # noqa: E402
from frames import FAILED, NO_UART, command_frame  # noqa: E402
from hosted_run import finish_driver, run_driver, start_driver, temp_workdir, write_command  # noqa: E402

ABC = b"ab\r\nc\r\n"
# No CTS and the reply held back: the first run holds the line for 5 s.
NO_CTS = ["--cts", "none", "--stx-delay", "60000"]
# Refused at once, not after a limit of the exchange.
NO_UART_SECONDS = 3


class Failure(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise Failure(message)


def no_uart(line_for):
    """A line that cannot be opened: "11", promptly."""
    def run_case(opts):
        with temp_workdir() as workdir:
            write_command(workdir, ABC)
            run = run_driver(opts.driver, workdir, 1, {1: line_for(workdir)})
        expect(run.status == NO_UART, "status %r" % run.status)
        expect(run.seconds < NO_UART_SECONDS, "the run took %.2f s" % run.seconds)
    return run_case


def refused_port(_workdir):
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()   # nothing listens there now
    return "tcp:127.0.0.1:%d" % port


def case_two_runs(opts):
    """A second run on a port in use gets no UART and leaves the first alone."""
    with temp_workdir() as first_dir, temp_workdir() as second_dir:
        device = Device(opts.device, first_dir, NO_CTS)
        lines = {1: device.target}
        # Both runs share the lock directory, as two runs on one machine do.
        settings = {"QV715_LOCK_DIR": first_dir}
        write_command(first_dir, ABC)
        write_command(second_dir, ABC)
        started = time.monotonic()
        first = start_driver(opts.driver, first_dir, 1, lines, settings)
        while "frame " not in device.trace_text():
            expect(time.monotonic() - started < 10, "first run never sent its frame")
            time.sleep(0.01)
        second = run_driver(opts.driver, second_dir, 1, lines, settings)
        first_status, _ = finish_driver(first, first_dir, started, 30)
        events = device.finish()
    expect(second.status == NO_UART, "second run: %r" % second.status)
    expect(first_status == FAILED, "first run: %r" % first_status)
    expect(sum(e.text.startswith("connect ") for e in events) == 1,
           "the second run reached the device:\n" + device.trace_text())
    expect(bytes_from_driver(events) == command_frame(b"abc"), "bytes mixed into the exchange")


CASES = {
    "no_peer": no_uart(refused_port),
    "no_device": no_uart(lambda workdir: os.path.join(workdir, "no-such-tty")),
    "not_a_tty": no_uart(lambda workdir: "/dev/null"),
    "two_runs": case_two_runs,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--driver")
    parser.add_argument("--device")
    parser.add_argument("case", nargs="?", choices=sorted(CASES))
    opts = parser.parse_args()
    if opts.list:
        print(";".join(CASES))
        return 0
    try:
        CASES[opts.case](opts)
    except Failure as failure:
        print("FAILED:", failure)
        return 1
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
