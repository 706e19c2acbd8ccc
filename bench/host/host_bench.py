#!/usr/bin/env python3
"""Benchmark of the hosted driver against the device simulator over TCP.

(a) Whole-run wall time of qv715dos for the command abc, once with a reply of
    2 data bytes and once with a 1019-byte reply body, the device pacing its
    bytes at 9600 baud and its own delays set to 0, as a ratio to the wire
    time floor (exchange_runs.py: a process start, the bytes as the device's
    trace times them, the pauses nothing overlaps).  Goals: at most 1.05 and
    1.01.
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
import json
import os
import platform
import statistics
import subprocess
import sys

from exchange_runs import bench_arguments, exchange_figures, exchange_table, one_run, write_readme

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "support"))
from frames import status_bytes  # noqa: E402

CTS_WAIT_S = 5


def cpu_figure(opts, repeats):
    # CTS never comes and nothing else arrives while the driver waits.
    cpu = []
    for _ in range(repeats):
        run, _ = one_run(opts, ["--cts", "none", "--stx-delay", "10000"])
        if run.status != status_bytes("03"):
            sys.exit("CTS wait: unexpected status %r" % run.status)
        cpu.append(run.cpu_seconds)
    return {"median_s": statistics.median(cpu), "worst_s": max(cpu), "runs": repeats}


def latency_figure(opts, samples):
    out = subprocess.run([opts.wait_latency, str(samples)], check=True, capture_output=True, text=True).stdout
    return json.loads(out)


def figures_text(exchanges, cpu, latency, command_line):
    return "\n".join([
        "Measured on %s (%d cores), Linux %s, by `%s`:" % (
            platform.machine(), os.cpu_count(), platform.release(), command_line),
        "",
        *exchange_table(exchanges),
        "",
        "CPU time (user + system, of the driver's own process) of a run that waits out the 5 s "
        "CTS limit on a quiet line: "
        "%.4f s, %.2f%% of a core (worst of %d runs %.4f s; goal at most 0.01 s)." % (
            cpu["median_s"], 100 * cpu["median_s"] / CTS_WAIT_S, cpu["runs"], cpu["worst_s"]),
        "",
        "From a TCP peer's write to the hosted bus showing it to a polling loop (%d samples at random "
        "moments, `qv715-wait-latency`): a CTS change %d us median, %d us worst; a byte %d us median, "
        "%d us worst (goal within 1 ms)." % (
            latency["samples"], latency["cts_median_us"], latency["cts_worst_us"],
            latency["byte_median_us"], latency["byte_worst_us"]),
    ])


def main():
    parser = bench_arguments()
    parser.add_argument("--wait-latency", required=True)
    opts = parser.parse_args()

    exchanges = exchange_figures(opts)
    cpu = cpu_figure(opts, 5)
    latency = latency_figure(opts, 200)
    text = figures_text(exchanges, cpu, latency, opts.command_line)
    print(text)
    if opts.readme:
        write_readme(opts.readme, "host-figures", text)


if __name__ == "__main__":
    main()
