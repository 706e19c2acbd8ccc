"""What the hosted benches share: whole runs of qv715dos against the device
simulator for the command abc, timed against the wire-time floor (every byte
on the line at 9600 baud plus the driver's own pauses), and the README's
figures between their markers."""
import argparse
import os
import re
import statistics
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "support"))
from device import Device  # noqa: E402
from frames import command_frame  # noqa: E402
from hosted_run import run_driver, temp_workdir, write_command  # noqa: E402

BYTE_MS = 10 / 9600 * 1000          # 1.0417 ms: start bit, 8 data bits, stop bit
DRIVER_PAUSES_MS = 5                 # probe, acknowledge, STX, two trailer bytes
NO_DELAYS = ["--ack-delay", "0", "--cts", "0", "--stx-delay", "0"]
COMMAND = b"ab\r\nc\r\n"             # abc, 5 s limits
HEADER = 6
FRAME_OVERHEAD = 4                   # STX, ETX and the two trailer bytes
# The two replies measured: (label, the device's options, the reply body's length).
REPLIES = [("2-byte reply data", [], HEADER + 2),
           ("1019-byte reply body", ["--reply-body-length", "1019"], 1019)]
# Each reply is timed with the exchange log off and on.
LOG_FILE = "qv715.log"


def bench_arguments():
    """The options every hosted bench takes; a bench adds its own."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", required=True)
    parser.add_argument("--device", required=True)
    parser.add_argument("--readme")
    parser.add_argument("--repeats", type=int, default=9)
    parser.add_argument("--command-line", default="bench/host/run-bench.sh")
    return parser


def one_run(opts, device_args, protocol=None, command=COMMAND, log=False):
    """One run over the line the device serves (`protocol` as Device takes it),
    with the exchange log on when `log`."""
    with temp_workdir() as workdir:
        device = Device(opts.device, workdir, device_args, protocol=protocol)
        write_command(workdir, command)
        run = run_driver(opts.driver, workdir, 1, {1: device.target},
                         settings={"QV715_LOG": LOG_FILE} if log else None)
        device.finish()
        if log and not os.path.exists(os.path.join(workdir, LOG_FILE)):
            sys.exit("the run with the log on left no log")
    return run


def exchange_figure(opts, label, reply_args, body_length, repeats, protocol=None, log=False):
    """Wall times of `repeats` whole runs, the device's delays 0, against the
    floor of the bytes on the line."""
    line_bytes = len(command_frame(b"abc")) + 1 + body_length + FRAME_OVERHEAD
    floor_ms = line_bytes * BYTE_MS + DRIVER_PAUSES_MS
    times = []
    for _ in range(repeats):
        run = one_run(opts, NO_DELAYS + reply_args, protocol, log=log)
        if run.status is None or not run.status.startswith(b"00\r\n"):
            sys.exit("%s: the run failed: %r" % (label, run.status))
        times.append(run.seconds * 1000)
    median = statistics.median(times)
    return {"label": label, "bytes": line_bytes, "floor_ms": floor_ms, "median_ms": median,
            "best_ms": min(times), "worst_ms": max(times), "ratio": median / floor_ms, "runs": repeats}


def exchange_figures(opts, protocol=None):
    return [exchange_figure(opts, "%s, log %s" % (label, "on" if log else "off"), args, length, opts.repeats,
                            protocol, log)
            for label, args, length in REPLIES for log in (False, True)]


def exchange_table(figures, goal):
    header = ("| Run (command abc, device pacing 9600 baud, its delays 0) | Bytes on the line | Wire-time floor "
              "| Wall time, median of %d (range) | Ratio (goal at most %.2f) |" % (figures[0]["runs"], goal))
    rows = ["| %s | %d | %.1f ms | %.1f ms (%.1f to %.1f) | %.3f |" % (
        f["label"], f["bytes"], f["floor_ms"], f["median_ms"], f["best_ms"], f["worst_ms"], f["ratio"])
        for f in figures]
    return [header, "|---|---|---|---|---|", *rows]


def write_readme(path, marker, text):
    """Puts `text` between the README's BEGIN and END `marker` comments."""
    with open(path, encoding="utf-8") as f:
        readme = f.read()
    begin, end = "<!-- BEGIN %s -->" % marker, "<!-- END %s -->" % marker
    pattern = re.compile(re.escape(begin) + r".*?" + re.escape(end), re.S)
    if not pattern.search(readme):
        sys.exit("%s has no %s markers" % (path, marker))
    readme = pattern.sub(lambda _: begin + "\n" + text + "\n" + end, readme)
    with open(path, "w", encoding="utf-8") as f:
        f.write(readme)
