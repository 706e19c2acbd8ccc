#!/usr/bin/env python3
"""CPU time of the device simulator against that of the driver it serves,
for the same exchange, each process's own (user + system, from wait4):
qv715dos runs the command abc over the TCP line against a qv715-device
that serves that one connection (started, listening, serving, ended), with
a reply of 2 data bytes and with a 1019-byte reply body, paced at 9600 baud,
the device's delays 0, its trace written to a file.  Goal: the simulator at
most half the driver's CPU.  Side by side, the floor: qv715-paced-sender,
which sends the same bytes at the same pace and does nothing else.  The
machine's load is stated beside the figures.

    device_cpu_bench.py --driver QV715DOS --device QV715-DEVICE --paced-sender QV715-PACED-SENDER
                        [--repeats N] [--readme docs/figures.md]

With --readme the figures replace what stands between the device-cpu-figures
markers.
"""
import os
import platform
import statistics
import subprocess
import sys
import time

from exchange_runs import NO_DELAYS, bench_arguments, write_readme

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "support"))
from hosted_run import run_driver, temp_workdir, wait_process, write_command  # noqa: E402

COMMAND = b"ab\r\nc\r\n"
# The header and 2 data bytes, as the default reply's "OK"; the largest body.
REPLIES = [("2-byte reply data", 8), ("1019-byte reply body", 1019)]
GOAL = 0.5


def device_command(opts, workdir, port_file, body_length, floor):
    if floor:
        return [opts.paced_sender, port_file, str(body_length)]
    return [opts.device, "--port-file", port_file, "--trace", os.path.join(workdir, "trace"),
            "--accept-timeout", "30", *NO_DELAYS, "--reply-body-length", str(body_length)]


def start_device(command, port_file):
    """A simulator (or the floor) for one connection, reaped by wait_process
    alone (so that wait4 gives its own CPU time); its port once it listens."""
    process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 10
    while not os.path.exists(port_file):
        if time.monotonic() > deadline or process.poll() is not None:
            sys.exit("the simulator did not start")
        time.sleep(0.002)
    with open(port_file) as f:
        return process, int(f.read())


def one_exchange(opts, body_length, floor=False):
    """(driver CPU s, simulator or floor CPU s) of one exchange."""
    with temp_workdir() as workdir:
        port_file = os.path.join(workdir, "port")
        device, port = start_device(device_command(opts, workdir, port_file, body_length, floor), port_file)
        write_command(workdir, COMMAND)
        # The other ports go nowhere (paths in the workdir that do not exist).
        run = run_driver(opts.driver, workdir, 1, {1: "tcp:127.0.0.1:%d" % port})
        device_cpu = wait_process(device, 10)
        if run.status is None or not run.status.startswith(b"00\r\n"):
            sys.exit("the run failed: %r" % run.status)
        return run.cpu_seconds, device_cpu


def figures(opts):
    rows = []
    for label, body_length in REPLIES:
        driver, device, floor, ratios = [], [], [], []
        # Side by side: each simulator run next to a run of the floor.
        for _ in range(opts.repeats):
            d, s = one_exchange(opts, body_length)
            driver.append(d)
            device.append(s)
            ratios.append(s / d)
            floor.append(one_exchange(opts, body_length, floor=True)[1])
        rows.append({"label": label, "driver_ms": 1000 * statistics.median(driver),
                     "device_ms": 1000 * statistics.median(device),
                     "floor_ms": 1000 * statistics.median(floor),
                     "ratio": statistics.median(ratios), "worst": max(ratios)})
    return rows, process_start_cpu_ms(opts.repeats * 3)


def process_start_cpu_ms(repeats):
    """The CPU time of starting /bin/true, as the simulator is started."""
    cpu = []
    for _ in range(repeats):
        process = subprocess.Popen(["/bin/true"], stdin=subprocess.DEVNULL)
        cpu.append(wait_process(process, 10))
    return 1000 * statistics.median(cpu)


def figures_text(measured, loads, opts):
    rows, start_ms = measured
    lines = [
        "Measured on %s (%d cores), Linux %s, by `%s`, load average %.1f before and %.1f after:" % (
            platform.machine(), os.cpu_count(), platform.release(), opts.command_line, loads[0], loads[1]),
        "",
        "| Exchange (command abc, TCP line, 9600 baud pacing, device delays 0), median of %d "
        "| Driver's CPU | Simulator's CPU | Floor: a minimal paced sender's CPU "
        "| Simulator / driver, median (worst) (goal) |" % opts.repeats,
        "|---|---|---|---|---|",
    ]
    for r in rows:
        lines.append("| %s | %.1f ms | %.1f ms | %.1f ms | %.2f (%.2f) (at most %.2f) |" % (
            r["label"], r["driver_ms"], r["device_ms"], r["floor_ms"], r["ratio"], r["worst"], GOAL))
    lines += ["", "Each process's own user + system time (wait4), each counting its whole life "
              "for the one connection: start, listen, serve, end; the simulator also traces to a "
              "file. The floor (`qv715-paced-sender`) sends the same bytes at the same pace, one "
              "write a byte, and does nothing else. /bin/true, started the same way, takes "
              "%.1f ms." % start_ms]
    return "\n".join(lines)


def main():
    parser = bench_arguments()
    parser.add_argument("--paced-sender", required=True)
    opts = parser.parse_args()
    before = os.getloadavg()[0]
    rows = figures(opts)
    text = figures_text(rows, (before, os.getloadavg()[0]), opts)
    print(text)
    if opts.readme:
        write_readme(opts.readme, "device-cpu-figures", text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
