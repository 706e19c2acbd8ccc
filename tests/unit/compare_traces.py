#!/usr/bin/env python3
"""The trace of every port access, clock reading and file call is the same
whether the driver has the exchange log built in or not, as long as
QV715_LOG is unset.  And the comparison can tell: with QV715_LOG set, the
same scenarios must give a different trace.

The dumps are one digest a scenario; where two part, the whole traces of
that scenario are dumped again and their first difference printed.

    compare_traces.py WITH_LOG_DUMP WITHOUT_LOG_DUMP [EMULATOR...]

EMULATOR: the command that runs dumps built for another machine.
"""
import subprocess
import sys

EMULATOR = sys.argv[3:]


def dump(program, *args):
    return subprocess.run([*EMULATOR, program, *args], check=True, capture_output=True,
                          text=True).stdout


def digests(program, *args):
    """{scenario: its line} of a digest dump."""
    return {line.split(" ", 1)[0]: line for line in dump(program, *args).splitlines()}


def first_difference(a, b):
    for n, (x, y) in enumerate(zip(a.splitlines(), b.splitlines())):
        if x != y:
            return "line %d:\n  %s\n  %s" % (n + 1, x, y)
    return "lengths %d and %d lines" % (len(a.splitlines()), len(b.splitlines()))


def main():
    with_log, without_log = sys.argv[1], sys.argv[2]
    reference = digests(without_log)
    off = digests(with_log)
    if "success" not in reference or " 0 events" in reference["success"]:
        print("the reference dump holds no runs")
        return 1
    if off.keys() != reference.keys():
        print("the dumps hold different scenarios:", sorted(off.keys() ^ reference.keys()))
        return 1
    for name, line in reference.items():
        if off[name] != line:
            print("log unset: the traces of %s differ at %s" %
                  (name, first_difference(dump(with_log, name), dump(without_log, name))))
            return 1
    on = digests(with_log, "--log")
    if on == reference:
        print("log set: the trace is unchanged, so the comparison proves nothing")
        return 1
    print("identical over %d scenarios; with the log on they differ" % len(reference))
    return 0


if __name__ == "__main__":
    sys.exit(main())
