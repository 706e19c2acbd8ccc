#!/usr/bin/env python3
"""Benchmark of the hosted driver over its RFC 2217 line against the device
simulator's RFC 2217 server: whole-run wall time of qv715dos for the command
abc, with a 2-byte reply and with a 1019-byte reply body, the device pacing
its bytes at 9600 baud and its own delays set to 0, as a ratio to the wire
time floor (every byte on the line at 1.0417 ms plus the driver's five 1 ms
pauses).  Goal: at most 1.05.

    rfc2217_bench.py --driver QV715DOS --device QV715-DEVICE [--readme README.md]

With --readme the figures replace what stands between the README's
rfc2217-figures markers.
"""
import argparse
import os
import platform
import re
import statistics
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "support"))
from device import Device  # noqa: E402
from frames import command_frame  # noqa: E402
from hosted_run import run_driver, temp_workdir, write_command  # noqa: E402

BYTE_MS = 10 / 9600 * 1000
DRIVER_PAUSES_MS = 5
NO_DELAYS = ["--ack-delay", "0", "--cts", "0", "--stx-delay", "0"]
COMMAND = b"ab\r\nc\r\n"
HEADER = 6
FRAME_OVERHEAD = 4
GOAL = 1.05


def one_run(opts, device_args):
    with temp_workdir() as workdir:
        device = Device(opts.device, workdir, device_args, protocol="rfc2217")
        write_command(workdir, COMMAND)
        run = run_driver(opts.driver, workdir, 1, {1: device.target})
        device.finish()
    return run


def figure(opts, label, reply_args, body_length):
    line_bytes = len(command_frame(b"abc")) + 1 + body_length + FRAME_OVERHEAD
    floor_ms = line_bytes * BYTE_MS + DRIVER_PAUSES_MS
    times = []
    for _ in range(opts.repeats):
        run = one_run(opts, NO_DELAYS + reply_args)
        if run.status is None or not run.status.startswith(b"00\r\n"):
            sys.exit("%s: the run failed: %r" % (label, run.status))
        times.append(run.seconds * 1000)
    median = statistics.median(times)
    return "| %s | %d | %.1f ms | %.1f ms (%.1f to %.1f) | %.3f |" % (
        label, line_bytes, floor_ms, median, min(times), max(times), median / floor_ms)


def write_readme(path, text):
    with open(path, encoding="utf-8") as f:
        readme = f.read()
    begin, end = "<!-- BEGIN rfc2217-figures -->", "<!-- END rfc2217-figures -->"
    pattern = re.compile(re.escape(begin) + r".*?" + re.escape(end), re.S)
    if not pattern.search(readme):
        sys.exit("%s has no rfc2217-figures markers" % path)
    with open(path, "w", encoding="utf-8") as f:
        f.write(pattern.sub(lambda _: begin + "\n" + text + "\n" + end, readme))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", required=True)
    parser.add_argument("--device", required=True)
    parser.add_argument("--readme")
    parser.add_argument("--repeats", type=int, default=9)
    parser.add_argument("--command-line", default="bench/host/run-bench.sh")
    opts = parser.parse_args()
    rows = [figure(opts, "2-byte reply data", [], HEADER + 2),
            figure(opts, "1019-byte reply body", ["--reply-body-length", "1019"], 1019)]
    text = "\n".join([
        "Over the RFC 2217 line (`rfc2217:`) against `qv715-device --protocol rfc2217`, "
        "measured on %s (%d cores), Linux %s, by `%s`:" % (
            platform.machine(), os.cpu_count(), platform.release(), opts.command_line),
        "",
        "| Run (command abc, device pacing 9600 baud, its delays 0) | Bytes on the line | Wire-time floor "
        "| Wall time, median of %d (range) | Ratio (goal at most %.2f) |" % (opts.repeats, GOAL),
        "|---|---|---|---|---|",
        *rows,
    ])
    print(text)
    if opts.readme:
        write_readme(opts.readme, text)


if __name__ == "__main__":
    main()
