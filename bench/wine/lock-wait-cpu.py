#!/usr/bin/env python3
"""CPU cost of qv715dos.exe under wine while it waits its turn
(QV715_LOCK_WAIT) for a TCP target another run holds: on Windows the lock
is an open with no sharing, which cannot be waited on, so a waiter tries
it again every 5 ms.

    bench/wine/lock-wait-cpu.py BUILD_DIR [RUNS]

Uses the build's wine prefix (made by the wine.prefix test).  Another
qv715dos.exe holds the target through a 30 s CTS wait; the waiters give up
after 6 s and after 1 s.  Each waiter's CPU is that of its process (user +
system) plus what the prefix's wine server spent meanwhile; the medians'
difference over the 5 s between is a second of waiting alone.
"""
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "wine"))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))

THIRTY_S = b"ab\r\n12\r\n"
ABC = b"ab\r\nc\r\n"
SHORT, LONG = 1, 6


def main():
    build = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    os.environ["QV715_WINE_PREFIX"] = os.path.join(build, "tests", "wine", "prefix")
    os.environ["QV715_WINE_EXE"] = os.path.join(build, "windows", "qv715dos.exe")
    import importlib
    import wine_env
    import wine_cases
    from device import Device
    from hosted_run import run_driver, start_driver, temp_workdir, write_command
    server_cpu = importlib.import_module("cts-wait-cpu").server_cpu
    prefix = wine_env.prefix()
    device_path = os.path.join(build, "tools", "qv715-device", "qv715-device")
    wine_env.start_server(wine_env.environment())
    cpu = {SHORT: [], LONG: []}
    with temp_workdir() as shared:
        device = Device(device_path, shared, ["--cts", "none", "--stx-delay", "60000"], accept_timeout=60)
        holder_dir = os.path.join(shared, "holder")
        os.mkdir(holder_dir)
        write_command(holder_dir, THIRTY_S)
        lines = {**wine_cases.NO_LINES, 1: device.target}
        holder = start_driver(wine_cases.DRIVER, holder_dir, 1, lines, {"QV715_LOCK_DIR": shared})
        try:
            deadline = time.monotonic() + 20
            while "frame " not in device.trace_text():
                if time.monotonic() > deadline:
                    sys.exit("the holding run never sent its frame")
                time.sleep(0.05)
            for k in range(runs):
                for seconds in (SHORT, LONG):
                    workdir = os.path.join(shared, "waiter%d-%d" % (k, seconds))
                    os.mkdir(workdir)
                    write_command(workdir, ABC)
                    before = server_cpu(prefix)
                    run = run_driver(wine_cases.DRIVER, workdir, 1, lines,
                                     {"QV715_LOCK_DIR": shared, "QV715_LOCK_WAIT": str(seconds)})
                    cpu[seconds].append(run.cpu_seconds + server_cpu(prefix) - before)
                    if not run.status or not run.status.startswith(b"11"):
                        sys.exit("a waiter got %r: the holder let go too soon" % run.status)
        finally:
            holder.kill()
            holder.wait()
            device.stop()
    median = lambda values: sorted(values)[len(values) // 2]  # noqa: E731
    per_second = (median(cpu[LONG]) - median(cpu[SHORT])) / (LONG - SHORT)
    print("a waiter under wine, %d s against %d s (medians of %d): %.2f ms CPU a second of waiting, "
          "%.2f%% of a core" % (LONG, SHORT, runs, per_second * 1000, per_second * 100))


if __name__ == "__main__":
    main()
