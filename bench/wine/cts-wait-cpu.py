#!/usr/bin/env python3
"""CPU cost of qv715dos.exe under wine while it waits out the 5 s CTS limit.

    bench/wine/cts-wait-cpu.py BUILD_DIR [RUNS]

Uses the build's wine prefix (made by the wine.prefix test).  Over the TCP
line (qv715-device holding CTS low) and over a COM port mapped to a pty (no
modem lines at all), each run's CPU time is that of the program's process
(user + system, from the kernel's accounting of the waited-for child) plus
what the prefix's wine server spent meanwhile (/proc/PID/stat), for the
server does part of every wine call's work.  The start-up and end of a
wine program, measured by a run that ends at once, is taken off to give the
wait's own cost; as that start-up varies by tens of ms from run to run, the
figure to go by is the last line of each: the medians of runs that wait out
a 30 s and a 5 s CTS limit, their difference a second of waiting alone.
"""
import os
import select
import sys
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
sys.path.insert(0, os.path.join(ROOT, "tests", "wine"))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))

TICKS = os.sysconf("SC_CLK_TCK")
# Second lines that give a 5 s and a 30 s CTS limit.
FIVE_S = b"ab\r\nc\r\n"
THIRTY_S = b"ab\r\n12\r\n"


def server_cpu(prefix):
    """User + system seconds of the wine server of `prefix`, 0 if none runs."""
    total = 0.0
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                if b"wineserver" not in f.read().split(b"\0")[0]:
                    continue
            with open("/proc/%s/environ" % pid, "rb") as f:
                if ("WINEPREFIX=" + prefix).encode() not in f.read().split(b"\0"):
                    continue
            with open("/proc/%s/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += (int(fields[11]) + int(fields[12])) / TICKS
        except OSError:
            continue
    return total


def main():
    build = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    os.environ["QV715_WINE_PREFIX"] = os.path.join(build, "tests", "wine", "prefix")
    os.environ["QV715_WINE_EXE"] = os.path.join(build, "windows", "qv715dos.exe")
    import wine_env
    import wine_cases
    from device import Device
    from hosted_run import run_driver, temp_workdir, write_command
    prefix = wine_env.prefix()
    device_path = os.path.join(build, "tools", "qv715-device", "qv715-device")
    wine_env.start_server(wine_env.environment())

    def measure(line_settings_for, command=FIVE_S):
        results = []
        for _ in range(runs):
            with temp_workdir() as workdir:
                write_command(workdir, command)
                lines, cleanup = line_settings_for(workdir)
                before = server_cpu(prefix)
                run = run_driver(wine_cases.DRIVER, workdir, 1, lines)
                server = server_cpu(prefix) - before
                cleanup()
            results.append((run.seconds, run.cpu_seconds, server))
        return results

    def tcp(workdir):
        device = Device(device_path, workdir, ["--cts", "none", "--stx-delay", "60000"])
        return {**wine_cases.NO_LINES, 1: device.target}, lambda: device.finish()

    def pty(workdir):
        port = wine_env.com_port_on_a_pty(5)
        master, _slave = port.__enter__()
        done = threading.Event()

        def drain():
            while not done.is_set():
                if select.select([master], [], [], 0.05)[0]:
                    os.read(master, 256)
                    os.write(master, b"\x14")
        t = threading.Thread(target=drain, daemon=True)
        t.start()

        def cleanup():
            done.set()
            t.join(2)
            port.__exit__(None, None, None)
        return {**wine_cases.NO_LINES, 1: "COM5"}, cleanup

    def start_up(_workdir):
        return dict(wine_cases.NO_LINES), lambda: None

    # A run that ends at once (no command file): the start-up and the end
    # of a wine program, which every figure below includes.
    base = measure(start_up)
    base_cpu = min(cpu + server for _, cpu, server in base)
    print("start-up and end alone: %.3f s CPU (best of %d)" % (base_cpu, runs))
    for name, how in (("TCP line", tcp), ("COM port on a pty", pty)):
        for seconds, cpu, server in measure(how):
            wait = max(0.0, cpu + server - base_cpu)
            print("%-18s run %.2f s, program CPU %.3f s, wine server CPU %.3f s; the wait alone %.3f s, "
                  "%.2f%% of a core" % (name, seconds, cpu, server, wait, 100 * wait / seconds))
        # The same wait 25 s longer: what a second of waiting costs, free of
        # the start-up's spread (tens of ms from run to run).
        long_runs = measure(how, THIRTY_S)
        short = sorted(cpu + server for _, cpu, server in measure(how))[runs // 2]
        longer = sorted(cpu + server for _, cpu, server in long_runs)[runs // 2]
        span = sorted(s for s, _, _ in long_runs)[runs // 2] - 5.0
        per_second = (longer - short) / span
        print("%-18s 30 s against 5 s limit (medians): %.4f s CPU a second of waiting, %.2f%% of a core, "
              "%.3f s for 5 s" % (name, per_second, 100 * per_second, 5 * per_second))


if __name__ == "__main__":
    main()
