#!/usr/bin/env python3
"""Benchmark of the hosted driver against the device simulator over TCP.

(a) Whole-run wall time of qv715dos for the command abc, once with a reply of
    2 data bytes and once with a 1019-byte reply body, the device pacing its
    bytes at 9600 baud and its own delays set to 0, as a ratio to the wire
    time floor (exchange_runs.py: a process start, the bytes as the device's
    trace times them, the pauses nothing overlaps).  Goals: at most 1.03 and
    1.005.
(b) CPU time (user + system) of a run that waits out the 5 s CTS limit on a
    line where nothing arrives, beside its floor: a program that only waits
    out as many PC ticks (the driver must see each, for any may end a
    limit).  Goal: at most 0.006 s.
(c) How soon a loop shaped like the driver's waits sees, through the hosted
    bus, a CTS change or a byte that a TCP peer sends at a random moment
    (qv715-wait-latency).  Goal: within 1 ms of the peer's write.
(d) CPU per received byte: what the 1019-byte reply costs over the 2-byte
    one (1011 bytes more, each its own arrival at 9600 baud), for the driver
    and for qv715-poll-read-floor, which only polls and reads the same
    device's socket, run side by side.  Goal: at most 1.1 times the floor.

    host_bench.py --driver QV715DOS --device QV715-DEVICE --wait-latency QV715-WAIT-LATENCY
                  --poll-read-floor QV715-POLL-READ-FLOOR [--readme README.md]

With --readme the figures replace what stands between the README's
host-figures markers.
"""
import json
import os
import platform
import statistics
import subprocess
import sys

from exchange_runs import (COMMAND, NO_DELAYS, REPLIES, bench_arguments, exchange_figures, exchange_table,
                           one_run, write_readme)

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "support"))
from device import Device  # noqa: E402
from frames import command_frame, status_bytes  # noqa: E402
from hosted_run import temp_workdir, wait_process  # noqa: E402

CTS_WAIT_S = 5
CTS_WAIT_TICKS = 92  # 5 s of PC ticks, rounded up


def cpu_figure(opts, repeats):
    # CTS never comes and nothing else arrives while the driver waits.
    cpu = []
    for _ in range(repeats):
        run, _ = one_run(opts, ["--cts", "none", "--stx-delay", "10000"])
        if run.status != status_bytes("03"):
            sys.exit("CTS wait: unexpected status %r" % run.status)
        cpu.append(run.cpu_seconds)
    floor = []
    for _ in range(repeats):
        process = subprocess.Popen([opts.poll_read_floor, "--ticks", str(CTS_WAIT_TICKS)], stdin=subprocess.DEVNULL)
        floor.append(wait_process(process, 60))
    return {"median_s": statistics.median(cpu), "worst_s": max(cpu), "runs": repeats,
            "floor_s": statistics.median(floor), "load": load_text()}


# The floor program's end: this long with nothing more from the device.
FLOOR_IDLE_MS = 300


def floor_run(opts, device_args):
    """The floor program's CPU for one exchange with the device."""
    with temp_workdir() as workdir:
        device = Device(opts.device, workdir, device_args)
        frame = command_frame(COMMAND.replace(b"\r\n", b"")).hex()
        process = subprocess.Popen([opts.poll_read_floor, str(device.port), frame, str(FLOOR_IDLE_MS)],
                                   stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
        cpu = wait_process(process, 60)
        received = process.stdout.read().split()
        device.stop()
    return cpu, int(received[0]), int(received[1])


def byte_cost_figure(opts, repeats):
    """Each reply's median CPU for the driver and the floor, measured in
    turn; the cost of a byte is the longer reply's extra CPU per extra byte."""
    (_, short_args, short_body, _), (_, long_args, long_body, _) = REPLIES
    cpu = {("driver", "short"): [], ("driver", "long"): [], ("floor", "short"): [], ("floor", "long"): []}
    reads = []
    for _ in range(repeats):
        for size, args in (("short", short_args), ("long", long_args)):
            run, _ = one_run(opts, NO_DELAYS + args)
            if not run.status or not run.status.startswith(b"00"):
                sys.exit("byte cost: unexpected status %r" % run.status)
            cpu[("driver", size)].append(run.cpu_seconds)
            floor_cpu, _, floor_reads = floor_run(opts, NO_DELAYS + args)
            cpu[("floor", size)].append(floor_cpu)
            if size == "long":
                reads.append(floor_reads)
    extra_bytes = long_body - short_body
    per_byte = {who: (statistics.median(cpu[(who, "long")]) - statistics.median(cpu[(who, "short")])) / extra_bytes
                for who in ("driver", "floor")}
    return {"driver_us": per_byte["driver"] * 1e6, "floor_us": per_byte["floor"] * 1e6,
            "ratio": per_byte["driver"] / per_byte["floor"], "extra_bytes": extra_bytes,
            "floor_reads": statistics.median(reads), "runs": repeats}


def load_text():
    one, five, _ = os.getloadavg()
    return "load %.1f (1 min), %.1f (5 min)" % (one, five)


def latency_figure(opts, samples):
    out = subprocess.run([opts.wait_latency, str(samples)], check=True, capture_output=True, text=True).stdout
    return json.loads(out)


def figures_text(exchanges, cpu, latency, byte_cost, command_line):
    return "\n".join([
        "Measured on %s (%d cores), Linux %s, by `%s`:" % (
            platform.machine(), os.cpu_count(), platform.release(), command_line),
        "",
        *exchange_table(exchanges),
        "",
        "CPU time (user + system, of the driver's own process) of a run that waits out the 5 s "
        "CTS limit on a quiet line: "
        "%.4f s, %.2f%% of a core (worst of %d runs %.4f s, %s; goal at most 0.006 s); its floor, "
        "a program that only waits out %d ticks (`qv715-poll-read-floor --ticks`), %.4f s." % (
            cpu["median_s"], 100 * cpu["median_s"] / CTS_WAIT_S, cpu["runs"], cpu["worst_s"], cpu["load"],
            CTS_WAIT_TICKS, cpu["floor_s"]),
        "",
        "From a TCP peer's write to the hosted bus showing it to a polling loop (%d samples at random "
        "moments, `qv715-wait-latency`): a CTS change %d us median, %d us worst; a byte %d us median, "
        "%d us worst (goal within 1 ms)." % (
            latency["samples"], latency["cts_median_us"], latency["cts_worst_us"],
            latency["byte_median_us"], latency["byte_worst_us"]),
        "",
        "CPU per received byte (the 1019-byte reply's extra CPU over the 2-byte one's, per extra byte, "
        "%d bytes each its own arrival; medians of %d runs each, side by side, %s): the driver "
        "%.1f us, a program that only polls and reads the same device's socket (`qv715-poll-read-floor`, "
        "%d reads for the longer reply) %.1f us: %.2f times the floor (goal at most 1.1)." % (
            byte_cost["extra_bytes"], byte_cost["runs"], byte_cost["load"], byte_cost["driver_us"],
            byte_cost["floor_reads"], byte_cost["floor_us"], byte_cost["ratio"]),
    ])


def main():
    parser = bench_arguments()
    parser.add_argument("--wait-latency", required=True)
    parser.add_argument("--poll-read-floor", required=True)
    parser.add_argument("--only-byte-cost", action="store_true", help="measure (d) alone and print it")
    opts = parser.parse_args()

    if opts.only_byte_cost:
        byte_cost = byte_cost_figure(opts, opts.repeats)
        byte_cost["load"] = load_text()
        print(json.dumps(byte_cost))
        return
    exchanges = exchange_figures(opts)
    cpu = cpu_figure(opts, 5)
    latency = latency_figure(opts, 200)
    byte_cost = byte_cost_figure(opts, opts.repeats)
    byte_cost["load"] = load_text()
    text = figures_text(exchanges, cpu, latency, byte_cost, opts.command_line)
    print(text)
    if opts.readme:
        write_readme(opts.readme, "host-figures", text)


if __name__ == "__main__":
    main()
