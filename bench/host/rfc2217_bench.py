#!/usr/bin/env python3
"""Benchmark of the hosted driver over its RFC 2217 line against the device
simulator's RFC 2217 server: whole-run wall time of qv715dos for the command
abc, with a 2-byte reply and with a 1019-byte reply body, the device pacing
its bytes at 9600 baud and its own delays set to 0, as a ratio to the wire
time floor (see exchange_runs.py).  Goals: at most 1.03 and 1.005.

    rfc2217_bench.py --driver QV715DOS --device QV715-DEVICE [--readme README.md]

With --readme the figures replace what stands between the README's
rfc2217-figures markers.
"""
import os
import platform

from exchange_runs import bench_arguments, exchange_figures, exchange_table, write_readme


def main():
    opts = bench_arguments().parse_args()
    text = "\n".join([
        "Over the RFC 2217 line (`rfc2217:`) against `qv715-device --protocol rfc2217`, "
        "measured on %s (%d cores), Linux %s, by `%s`:" % (
            platform.machine(), os.cpu_count(), platform.release(), opts.command_line),
        "",
        *exchange_table(exchange_figures(opts, protocol="rfc2217")),
    ])
    print(text)
    if opts.readme:
        write_readme(opts.readme, "rfc2217-figures", text)


if __name__ == "__main__":
    main()
