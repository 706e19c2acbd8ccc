#!/usr/bin/env python3
"""Figures of the DOS program, written into README.md between
<!-- BEGIN dos-figures --> and <!-- END dos-figures -->.

    bench/dos/measure.py [--build-dir build] [--no-readme]

- the size of QV715DOS.COM;
- the slowest DOSBox CPU setting (core=normal, cycles=fixed N) at which a
  reply body of 1019 bytes sent back to back at 9600 baud still arrives
  whole, found by bisection, with DOSBox's default receive hold-off
  (rxdelay: while the receive buffer is full, DOSBox holds further bytes
  back for up to 20 ms).

Without the hold-off (rxdelay:0) no setting receives even a short reply:
DOSBox hands over the byte after STX 0.94 ms after it, inside the driver's
1 ms pause between seeing STX and reading it, and that byte is lost.  On a
real UART the next byte completes a full character time (1.04 ms) later.
"""
import argparse
import os
import re
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
from build_paths import Build  # noqa: E402
from device import Device, reply_data_sent  # noqa: E402
from dosbox_run import run_dos  # noqa: E402

BODY_LENGTH = 1019
BYTE_TIME_US = 1042          # 10 bits at 9600 baud
SIZE_GOAL = 10240
LOW_CYCLES, HIGH_CYCLES = 50, 20000
# A setting counts as fast enough when this many runs in a row all succeed.
RUNS_PER_SETTING = 2
LOG_FILE = "QV715.LOG"


def received_whole(build, cycles, serial_extra, log):
    with tempfile.TemporaryDirectory(prefix="qv715-bench-") as work:
        device = Device(build.device, work, ["--reply-body-length", str(BODY_LENGTH),
                                             "--gap-us", str(BYTE_TIME_US)], accept_timeout=30)
        run = run_dos(([f"SET QV715_LOG={LOG_FILE}"] if log else []) + ["QV715DOS 1"],
                      files={"QV715DOS.COM": build.dos_driver, "QV715.CMD": b"ab\r\nc\r\n"},
                      serial={1: device.serial_setting() + serial_extra},
                      cycles=cycles, timeout=60, capture=False)
        events = device.finish()
    try:
        expected = b"00\r\n" + reply_data_sent(events) + b"\r\n"
    except ValueError:
        return False
    if log and not run.file(LOG_FILE):
        raise SystemExit("the run with the log on left no log")
    return run.file("QV715.STS") == expected


def slowest_setting(build, serial_extra, log=False):
    def ok(n):
        return all(received_whole(build, n, serial_extra, log) for _ in range(RUNS_PER_SETTING))
    low, high = LOW_CYCLES, HIGH_CYCLES
    if not ok(high):
        return None
    if ok(low):
        return low
    # low fails, high succeeds; stop at 2 % resolution.
    while high - low > max(10, high // 50):
        mid = (low + high) // 2
        if ok(mid):
            high = mid
        else:
            low = mid
        print(f"  cycles {low} fails, {high} receives whole", file=sys.stderr)
    return high


def figures(build):
    size = os.path.getsize(build.dos_driver)
    lines = [f"- `QV715DOS.COM`: {size} bytes (goal: at most {SIZE_GOAL}; "
             f"{'met' if size <= SIZE_GOAL else 'NOT met'})."]
    def setting(log):
        n = slowest_setting(build, "", log)
        return f"`cycles=fixed {n}`" if n else f"more than `cycles=fixed {HIGH_CYCLES}`"
    lines.append(f"- Slowest DOSBox 0.74 CPU setting (`core=normal`) that receives a "
                 f"{BODY_LENGTH}-byte reply body, sent back to back at 9600 baud, whole: "
                 f"{setting(False)} with the exchange log off, {setting(True)} with it on "
                 f"(nullmodem with its default `rxdelay`; bisected, "
                 f"{RUNS_PER_SETTING} good runs in a row per setting). The DOSBox tests "
                 f"run at `cycles=fixed 3000`.")
    return "\n".join(lines)


def write_readme(text):
    path = os.path.join(ROOT, "README.md")
    with open(path, encoding="utf-8") as f:
        readme = f.read()
    pattern = re.compile(r"(<!-- BEGIN dos-figures -->\n).*?(<!-- END dos-figures -->)", re.S)
    if not pattern.search(readme):
        raise SystemExit("README.md has no dos-figures markers")
    readme = pattern.sub(lambda m: m.group(1) + text + "\n" + m.group(2), readme, count=1)
    with open(path, "w", encoding="utf-8") as f:
        f.write(readme)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", default=os.path.join(ROOT, "build"))
    parser.add_argument("--no-readme", action="store_true")
    args = parser.parse_args()
    text = figures(Build(os.path.abspath(args.build_dir)))
    print(text)
    if not args.no_readme:
        write_readme(text)


if __name__ == "__main__":
    main()
