#!/usr/bin/env python3
"""The trace of every port access, clock reading and file call is the same
whether the driver has the exchange log built in or not, as long as
QV715_LOG is unset.  And the comparison can tell: with QV715_LOG set, the
same scenarios must give a different trace.

    compare_traces.py WITH_LOG_DUMP WITHOUT_LOG_DUMP
"""
import subprocess
import sys


def dump(program, *args):
    return subprocess.run([program, *args], check=True, capture_output=True, text=True).stdout


def first_difference(a, b):
    for n, (x, y) in enumerate(zip(a.splitlines(), b.splitlines())):
        if x != y:
            return "line %d:\n  %s\n  %s" % (n + 1, x, y)
    return "lengths %d and %d lines" % (len(a.splitlines()), len(b.splitlines()))


def main():
    with_log, without_log = sys.argv[1], sys.argv[2]
    off = dump(with_log)
    reference = dump(without_log)
    if "== success" not in reference or " out " not in reference:
        print("the reference dump holds no runs")
        return 1
    if off != reference:
        print("log unset: the traces differ at", first_difference(off, reference))
        return 1
    on = dump(with_log, "--log")
    if on == reference:
        print("log set: the trace is unchanged, so the comparison proves nothing")
        return 1
    print("identical over %d lines; with the log on they differ" % len(reference.splitlines()))
    return 0


if __name__ == "__main__":
    sys.exit(main())
