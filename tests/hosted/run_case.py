#!/usr/bin/env python3
"""Whole runs of the hosted driver that only the hosted lines can show: a
line that cannot be opened, and a line already in use.  The exchanges every
target runs are in tests/e2e/cases.py.

    run_case.py --list                                   the case names
    run_case.py --driver QV715DOS --device QV715-DEVICE CASE
"""
import os
import socket
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from busy_line import runs_on_a_busy_line  # noqa: E402
from case_runner import expect, main  # noqa: E402
from device import Device, bytes_from_driver  # noqa: E402
from frames import FAILED, NO_UART, command_frame  # noqa: E402
from hosted_run import run_driver, temp_workdir, write_command  # noqa: E402

ABC = b"ab\r\nc\r\n"
# Refused at once, not after a limit of the exchange.
NO_UART_SECONDS = 3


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
    first_status, (second,), trace = runs_on_a_busy_line(
        opts.driver, lambda workdir, options: Device(opts.device, workdir, options), ABC,
        lambda device: [device.target])
    expect(second.status == NO_UART, "second run: %r" % second.status)
    expect(first_status == FAILED, "first run: %r" % first_status)
    expect(sum(e.startswith("connect ") for e in trace.texts()) == 1, "the second run reached the device:\n%s" % trace)
    expect(bytes_from_driver(trace.events) == command_frame(b"abc"), "bytes mixed into the exchange")


CASES = {
    "no_peer": no_uart(refused_port),
    "no_device": no_uart(lambda workdir: os.path.join(workdir, "no-such-tty")),
    "not_a_tty": no_uart(lambda workdir: "/dev/null"),
    "two_runs": case_two_runs,
}


if __name__ == "__main__":
    sys.exit(main(CASES))
