#!/usr/bin/env python3
"""Benchmark of the hosted driver against the device simulator over TCP.

(a) Whole-run wall time of qv715dos for the command abc, once with a reply of
    2 data bytes and once with a 1019-byte reply body, the device pacing its
    bytes at 9600 baud and its own delays set to 0, as a ratio to the wire
    time floor: every byte on the line at 1.0417 ms plus the driver's five
    1 ms pauses (probe, acknowledge, STX, the two trailer bytes).  Goal: 1.10.
(b) CPU time (user + system) of a run that waits out the 5 s CTS limit on a
    line where nothing arrives.  Goal: at most 0.01 s.
(c) How soon a loop shaped like the driver's waits sees, through the hosted
    bus, a CTS change or a byte that a TCP peer sends at a random moment
    (qv715-wait-latency).  Goal: within 1 ms of the peer's write.

    host_bench.py --driver QV715DOS --device QV715-DEVICE --wait-latency QV715-WAIT-LATENCY
                  [--readme README.md]

With --readme the figures replace what stands between the README's
host-figures markers.
"""
import argparse
import json
import os
import platform
import re
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "support"))
from device import Device  # noqa: E402
from frames import command_frame, status_bytes  # noqa: E402
from hosted_run import run_driver, temp_workdir, write_command  # noqa: E402

BYTE_MS = 10 / 9600 * 1000          # 1.0417 ms: start bit, 8 data bits, stop bit
DRIVER_PAUSES_MS = 5                 # probe, acknowledge, STX, two trailer bytes
NO_DELAYS = ["--ack-delay", "0", "--cts", "0", "--stx-delay", "0"]
COMMAND = b"ab\r\nc\r\n"             # abc, 5 s limits
HEADER = 6
CTS_WAIT_S = 5
FRAME_OVERHEAD = 4                   # STX, ETX and the two trailer bytes


def one_run(opts, device_args, command=COMMAND):
    with temp_workdir() as workdir:
        device = Device(opts.device, workdir, device_args)
        write_command(workdir, command)
        run = run_driver(opts.driver, workdir, 1, {1: device.target})
        device.finish()
    return run


def exchange_figure(opts, label, reply_args, body_length, repeats):
    frame_bytes = len(command_frame(b"abc"))
    line_bytes = frame_bytes + 1 + body_length + FRAME_OVERHEAD
    floor_ms = line_bytes * BYTE_MS + DRIVER_PAUSES_MS
    times = []
    for _ in range(repeats):
        run = one_run(opts, NO_DELAYS + reply_args)
        if run.status is None or not run.status.startswith(b"00\r\n"):
            sys.exit("%s: the run failed: %r" % (label, run.status))
        times.append(run.seconds * 1000)
    median = statistics.median(times)
    return {"label": label, "bytes": line_bytes, "floor_ms": floor_ms, "median_ms": median,
            "best_ms": min(times), "worst_ms": max(times), "ratio": median / floor_ms, "runs": repeats}


def cpu_figure(opts, repeats):
    # CTS never comes and nothing else arrives while the driver waits.
    cpu = []
    for _ in range(repeats):
        run = one_run(opts, ["--cts", "none", "--stx-delay", "10000"])
        if run.status != status_bytes("03"):
            sys.exit("CTS wait: unexpected status %r" % run.status)
        cpu.append(run.cpu_seconds)
    return {"median_s": statistics.median(cpu), "worst_s": max(cpu), "runs": repeats}


def latency_figure(opts, samples):
    out = subprocess.run([opts.wait_latency, str(samples)], check=True, capture_output=True, text=True).stdout
    return json.loads(out)


def figures_text(short, long, cpu, latency, command_line):
    rows = []
    for f in (short, long):
        rows.append("| %s | %d | %.1f ms | %.1f ms (%.1f to %.1f) | %.3f |" % (
            f["label"], f["bytes"], f["floor_ms"], f["median_ms"], f["best_ms"], f["worst_ms"], f["ratio"]))
    return "\n".join([
        "Measured on %s (%d cores), Linux %s, by `%s`:" % (
            platform.machine(), os.cpu_count(), platform.release(), command_line),
        "",
        "| Run (command abc, device pacing 9600 baud, its delays 0) | Bytes on the line | Wire-time floor | Wall time, median of %d (range) | Ratio (goal at most 1.10) |" % short["runs"],
        "|---|---|---|---|---|",
        *rows,
        "",
        "CPU time (user + system) of a run that waits out the 5 s CTS limit on a quiet line: "
        "%.4f s, %.2f%% of a core (worst of %d runs %.4f s; goal at most 0.01 s)." % (
            cpu["median_s"], 100 * cpu["median_s"] / CTS_WAIT_S, cpu["runs"], cpu["worst_s"]),
        "",
        "From a TCP peer's write to the hosted bus showing it to a polling loop (%d samples at random "
        "moments, `qv715-wait-latency`): a CTS change %d us median, %d us worst; a byte %d us median, "
        "%d us worst (goal within 1 ms)." % (
            latency["samples"], latency["cts_median_us"], latency["cts_worst_us"],
            latency["byte_median_us"], latency["byte_worst_us"]),
    ])


def write_readme(path, text):
    with open(path, encoding="utf-8") as f:
        readme = f.read()
    begin, end = "<!-- BEGIN host-figures -->", "<!-- END host-figures -->"
    pattern = re.compile(re.escape(begin) + r".*?" + re.escape(end), re.S)
    if not pattern.search(readme):
        sys.exit("%s has no host-figures markers" % path)
    readme = pattern.sub(lambda _: begin + "\n" + text + "\n" + end, readme)
    with open(path, "w", encoding="utf-8") as f:
        f.write(readme)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", required=True)
    parser.add_argument("--device", required=True)
    parser.add_argument("--wait-latency", required=True)
    parser.add_argument("--readme")
    parser.add_argument("--repeats", type=int, default=9)
    parser.add_argument("--command-line", default="bench/host/run-bench.sh")
    opts = parser.parse_args()

    short = exchange_figure(opts, "2-byte reply data", [], HEADER + 2, opts.repeats)
    long = exchange_figure(opts, "1019-byte reply body", ["--reply-body-length", "1019"], 1019, opts.repeats)
    cpu = cpu_figure(opts, 5)
    latency = latency_figure(opts, 200)
    text = figures_text(short, long, cpu, latency, opts.command_line)
    print(text)
    if opts.readme:
        write_readme(opts.readme, text)


if __name__ == "__main__":
    main()
