"""Target: qv715dos.exe under wine over its TCP line to qv715-device.exe,
the Windows simulator, under wine too: the wine-tcp run with the Windows
build on both ends.  The simulator's trace must equal, line for line, the
one the Linux simulator writes for the same case (the tcp target's run,
made beside it): times and the client's port in the connect line aside.

One stretch may differ in length alone: where the driver ends the exchange
while the device is still answering (a wrong first byte, a reply the
driver has whole before the device's last byte), how many more of the
device's lines leave before the driver's end reaches it is a matter of
microseconds.  So up to the driver's first line change after the frame
(its end of the exchange) the shorter trace must be the longer one's start,
the longer one having only device lines more; after it, the driver's own
lines must be the same."""
import re
import threading

import target_tcp
import target_wine_tcp

MODEM_LINES = True


def unavailable(build_dir):
    import os
    if not os.path.exists(target_wine_tcp.windows_device_path(build_dir)):
        return "no qv715-device.exe (the MinGW-w64 cross compiler is missing)"
    return target_wine_tcp.unavailable(build_dir)


CONNECT = re.compile(r"^connect (\S+):\d+")


def normalized(events):
    return [CONNECT.sub(r"connect \1:PORT", e.text) for e in events]


def split_at_end_of_exchange(lines):
    """The lines before the driver's first line change after the frame, and
    the rest."""
    framed = False
    for k, line in enumerate(lines):
        framed = framed or line.startswith("frame ")
        if framed and line.startswith("> lines"):
            return lines[:k], lines[k:]
    return lines, []


def mismatch(windows_events, linux_events):
    ours, theirs = normalized(windows_events), normalized(linux_events)
    before, after = split_at_end_of_exchange(ours)
    their_before, their_after = split_at_end_of_exchange(theirs)
    common = min(len(before), len(their_before))
    for k in range(common):
        if before[k] != their_before[k]:
            return f"line {k + 1}: Windows simulator {before[k]!r}, Linux simulator {their_before[k]!r}"
    more = before[common:] + their_before[common:]
    if any(not line.startswith("< ") for line in more):
        return f"before the driver's end, the traces differ past line {common}: {more!r}"
    drivers, their_drivers = ([line for line in part if not line.startswith("< ")]
                              for part in (after, their_after))
    if drivers != their_drivers:
        return f"after the driver's end: Windows simulator {drivers!r}, Linux simulator {their_drivers!r}"
    return None


def run(case, build_dir, protocol=None):
    # The Linux run beside the wine run: a case's time limit is waited out once.
    reference = {}
    linux_runner = target_tcp.run if protocol is None else (
        lambda c, b: target_tcp.run(c, b, protocol=protocol))
    beside = threading.Thread(target=lambda: reference.update(outcome=linux_runner(case, build_dir)))
    beside.start()
    outcome = target_wine_tcp.run(case, build_dir, protocol, windows_device=True)
    beside.join()
    linux = reference["outcome"]
    outcome.trace_mismatch = mismatch(outcome.events, linux.events)
    if outcome.trace_mismatch:
        outcome.log += "\nLinux simulator's trace:\n" + "\n".join(e.text for e in linux.events)
    return outcome
