"""What the hosted benches share: whole runs of qv715dos against the device
simulator for the command abc, timed against the wire-time floor, and the
README's figures between their markers.

The floor is what a run cannot do without: a process start (that of
/bin/true, started as the driver is), the command frame on the line at 9600
baud, the device's part as its own trace times it (from the frame's last
byte to its reply's last byte: the device paces its bytes itself, and the
line hands each over as it comes), and the pauses of the driver that nothing
overlaps: the probe's 1 ms before the frame and the 1 ms after the last
trailer byte.  The driver's other pauses (after the acknowledge, the STX and
the first trailer byte) fall while later bytes come.  A ratio under 1.0
would mean the floor counts time the run does not need."""
import argparse
import os
import re
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "support"))
from device import Device  # noqa: E402
from frames import command_frame  # noqa: E402
from hosted_run import run_driver, start_driver, temp_workdir, wait_process, write_command  # noqa: E402

BYTE_MS = 10 / 9600 * 1000          # 1.0417 ms: start bit, 8 data bits, stop bit
UNOVERLAPPED_PAUSES_MS = 2           # the probe's, and the one after the last trailer byte
NO_DELAYS = ["--ack-delay", "0", "--cts", "0", "--stx-delay", "0"]
COMMAND = b"ab\r\nc\r\n"             # abc, 5 s limits
HEADER = 6
FRAME_OVERHEAD = 4                   # STX, ETX and the two trailer bytes
# The two replies measured: (label, the device's options, the reply body's
# length, the goal for the ratio to the floor).
REPLIES = [("2-byte reply data", [], HEADER + 2, 1.03),
           ("1019-byte reply body", ["--reply-body-length", "1019"], 1019, 1.005)]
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
    with the exchange log on when `log`; the run and the device's trace."""
    with temp_workdir() as workdir:
        device = Device(opts.device, workdir, device_args, protocol=protocol)
        write_command(workdir, command)
        run = run_driver(opts.driver, workdir, 1, {1: device.target},
                         settings={"QV715_LOG": LOG_FILE} if log else None)
        events = device.finish()
        if log and not os.path.exists(os.path.join(workdir, LOG_FILE)):
            sys.exit("the run with the log on left no log")
    return run, events


def process_start_ms(repeats):
    """The median wall time of starting /bin/true and waiting for its end,
    started and timed as a run of the driver is."""
    times = []
    with temp_workdir() as workdir:
        for _ in range(repeats):
            started = time.monotonic()
            process = start_driver("/bin/true", workdir, 1, {})
            wait_process(process, 10)
            times.append((time.monotonic() - started) * 1000)
    return statistics.median(times)


def floor_ms(events, frame_bytes, start_ms):
    """The floor of one run, from the device's trace."""
    sent = [e.ms for e in events if e.kind == "byte" and e.direction == ">"]
    answered = [e.ms for e in events if e.kind == "byte" and e.direction == "<"]
    if len(sent) != frame_bytes or not answered:
        sys.exit("the trace has %d of the frame's %d bytes and %d of the device's" % (
            len(sent), frame_bytes, len(answered)))
    device_part = answered[-1] - sent[-1]
    return start_ms + UNOVERLAPPED_PAUSES_MS + frame_bytes * BYTE_MS + device_part


def exchange_figure(opts, label, reply_args, body_length, goal, start_ms, repeats, protocol=None,
                    log=False):
    """Wall times of `repeats` whole runs, the device's delays 0, against the
    floor of each run."""
    frame_bytes = len(command_frame(b"abc"))
    line_bytes = frame_bytes + 1 + body_length + FRAME_OVERHEAD
    times, floors, ratios = [], [], []
    for _ in range(repeats):
        run, events = one_run(opts, NO_DELAYS + reply_args, protocol, log=log)
        if run.status is None or not run.status.startswith(b"00\r\n"):
            sys.exit("%s: the run failed: %r" % (label, run.status))
        times.append(run.seconds * 1000)
        floors.append(floor_ms(events, frame_bytes, start_ms))
        ratios.append(times[-1] / floors[-1])
    return {"label": label, "bytes": line_bytes, "floor_ms": statistics.median(floors),
            "median_ms": statistics.median(times), "best_ms": min(times), "worst_ms": max(times),
            "ratio": statistics.median(ratios), "goal": goal, "runs": repeats}


def exchange_figures(opts, protocol=None):
    start_ms = process_start_ms(opts.repeats * 3)
    figures = [exchange_figure(opts, "%s, log %s" % (label, "on" if log else "off"), args, length,
                               goal, start_ms, opts.repeats, protocol, log)
               for label, args, length, goal in REPLIES for log in (False, True)]
    return figures, start_ms


def exchange_table(measured):
    """The table of exchange_figures' figures, as the README shows it."""
    figures, start_ms = measured
    header = ("| Run (command abc, device pacing 9600 baud, its delays 0) | Bytes on the line "
              "| Wire-time floor, median | Wall time, median of %d (range) | Ratio, median (goal) |"
              % figures[0]["runs"])
    rows = ["| %s | %d | %.1f ms | %.1f ms (%.1f to %.1f) | %.3f (at most %.2f) |" % (
        f["label"], f["bytes"], f["floor_ms"], f["median_ms"], f["best_ms"], f["worst_ms"],
        f["ratio"], f["goal"]) for f in figures]
    return [header, "|---|---|---|---|---|", *rows, "",
            "The floor of each run: a process start (/bin/true here: %.1f ms), the command frame "
            "at 9600 baud, the device's part as its trace times it (from the frame's last byte to "
            "its reply's last byte), and the driver's two "
            "pauses that no byte overlaps (the probe's 1 ms, and 1 ms after the last trailer "
            "byte); the ratio is each run's wall time over its floor." % start_ms]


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
