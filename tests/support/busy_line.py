"""Runs of the hosted driver on a line that an earlier run still holds, and
the device's trace kept for the checks after its directory is gone."""
import time

from case_runner import expect
from hosted_run import finish_driver, run_driver, start_driver, temp_workdir, write_command

# No CTS and the reply held back: the first run holds the line for 5 s.
HOLDING_DEVICE = ["--cts", "none", "--stx-delay", "60000"]
FRAME_SENT_SECONDS = 10
FIRST_RUN_SECONDS = 30


class Traced:
    """A device's trace: its events, and its text for failure messages."""

    def __init__(self, device):
        self.events = device.finish()
        self.text = device.trace_text()

    def texts(self):
        return [e.text for e in self.events]

    def __str__(self):
        return self.text


def runs_on_a_busy_line(driver, start_device, command, later_targets):
    """A first run on the device that `start_device(workdir, options)`
    starts, held until its CTS limit; once its frame has gone out, one run
    with `command` on each of `later_targets(device)` as COM1.  All share one
    lock directory, as runs on one machine do.  Returns the first run's
    status, the later runs and the device's trace."""
    with temp_workdir() as first_dir, temp_workdir() as later_dir:
        device = start_device(first_dir, HOLDING_DEVICE)
        settings = {"QV715_LOCK_DIR": first_dir}
        write_command(first_dir, command)
        write_command(later_dir, command)
        started = time.monotonic()
        first = start_driver(driver, first_dir, 1, {1: device.target}, settings)
        while "frame " not in device.trace_text():
            expect(time.monotonic() - started < FRAME_SENT_SECONDS, "first run never sent its frame")
            time.sleep(0.01)
        later = [run_driver(driver, later_dir, 1, {1: target}, settings) for target in later_targets(device)]
        first_status, _, _ = finish_driver(first, first_dir, started, FIRST_RUN_SECONDS)
        trace = Traced(device)
    return first_status, later, trace
