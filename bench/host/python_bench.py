#!/usr/bin/env python3
"""What the Python package adds to an exchange: qv715.exchange() against the
same run of qv715dos started directly, side by side in one run (the two
alternate, against one serving simulator), with the machine's load stated;
the figures replace those between the python-figures markers of
docs/figures.md.

    python_bench.py --driver QV715DOS --device QV715-DEVICE [--repeats N] [--readme FILE]

The direct run is what a host program cannot do without: the command file
written, the old status file removed, the driver started in its folder
with all four COM ports set and waited for, the status file read.  The
package's call does that and its own part (checks, the workdir and its
lock, the environment, the result).
"""
import argparse
import os
import platform
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "python"))
sys.path.insert(0, HERE)
import qv715  # noqa: E402
from exchange_runs import NO_DELAYS, write_readme  # noqa: E402

LINES = ["ab", "c"]           # abc, 5 s limits
GOAL_MS = 1.0


def direct_run(driver, folder, env, log):
    """One run as a host program makes it without the package: its wall time."""
    started = time.monotonic()
    with open(os.path.join(folder, "qv715.cmd"), "wb") as f:
        f.write(b"ab\nc\n")
    for name in ("qv715.sts", "qv715.log") if log else ("qv715.sts",):
        try:
            os.remove(os.path.join(folder, name))
        except FileNotFoundError:
            pass
    subprocess.run([driver, "1"], cwd=folder, env=env, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    with open(os.path.join(folder, "qv715.sts"), "rb") as f:
        status = f.read()
    if log:
        with open(os.path.join(folder, "qv715.log"), "rb") as f:
            f.read()
    seconds = time.monotonic() - started
    if not status.startswith(b"00\r\n"):
        sys.exit("the direct run failed: %r" % status)
    return seconds


def package_run(driver, line, workdir, log):
    started = time.monotonic()
    result = qv715.exchange(LINES, port=1, line=line, workdir=workdir, log=log, driver=driver)
    seconds = time.monotonic() - started
    if not result.ok:
        sys.exit("the package's run failed: %r %r" % (result.code, result.cause))
    return seconds


def measure(opts, folder):
    """{(log, kind): [ms]} of runs taken in turn, and the load before and
    after."""
    with qv715.Device(*NO_DELAYS, program=opts.device) as device:
        envs = {}
        for log in (False, True):
            env = dict(os.environ, QV715_COM1=device.line)
            env.pop("QV715_LOG", None)
            if log:
                env["QV715_LOG"] = os.path.join(folder, "qv715.log")
            for n in (2, 3, 4):
                env["QV715_COM%d" % n] = os.path.join(folder, "no-line-COM%d" % n)
            envs[log] = env
        kinds = {}
        for log in (False, True):
            kinds[log, "direct"] = lambda log=log: direct_run(opts.driver, folder, envs[log], log)
            kinds[log, "exchange()"] = lambda log=log: package_run(opts.driver, device.line,
                                                                   None, log)
            kinds[log, "exchange(workdir=...)"] = lambda log=log: package_run(
                opts.driver, device.line, folder, log)
        times = {kind: [] for kind in kinds}
        load_before = os.getloadavg()
        for _ in range(opts.warmup):
            for run in kinds.values():
                run()
        for _ in range(opts.repeats):
            for kind, run in kinds.items():
                times[kind].append(run() * 1000)
        load_after = os.getloadavg()
    return times, (load_before[0], load_after[0])


def figures_text(opts, times, load):
    head = ("Measured on %s (%d cores), Linux %s, load %.1f before and %.1f after, "
            "by `bench/host/python_bench.py --repeats %d`: %d runs of each, taken in turn "
            "against one serving simulator (its delays 0, command abc)."
            % (platform.machine(), os.cpu_count(), platform.release(), load[0], load[1],
               opts.repeats, opts.repeats))
    rows = ["| Run | Exchange log | Wall time, median (range) | Over the direct run, median (goal) |",
            "|---|---|---|---|"]
    for (log, kind), values in times.items():
        direct = statistics.median(times[log, "direct"])
        over = statistics.median(values) - direct
        rows.append("| %s | %s | %.2f ms (%.2f to %.2f) | %s |" % (
            "qv715dos started directly" if kind == "direct" else "`qv715.%s`" % kind,
            "on" if log else "off", statistics.median(values), min(values), max(values),
            "-" if kind == "direct" else "%+.2f ms (at most %.1f ms)" % (over, GOAL_MS)))
    return "\n".join([head, "", *rows])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", required=True)
    parser.add_argument("--device", required=True)
    parser.add_argument("--repeats", type=int, default=200)
    parser.add_argument("--warmup", type=int, default=5)
    parser.add_argument("--readme")
    opts = parser.parse_args()
    import tempfile
    with tempfile.TemporaryDirectory(prefix="qv715-bench-") as folder:
        times, load = measure(opts, folder)
    text = figures_text(opts, times, load)
    print(text)
    if opts.readme:
        write_readme(opts.readme, "python-figures", text)


if __name__ == "__main__":
    main()
