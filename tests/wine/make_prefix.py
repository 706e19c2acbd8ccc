#!/usr/bin/env python3
"""Test fixture: makes the wine prefix of the build (QV715_WINE_PREFIX) with
every COM port mapped away from the machine's serial ports, then checks the
map.  A prefix already made is checked and kept."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wine_env  # noqa: E402


def main():
    reason = wine_env.shield_missing()
    if reason:
        print(f"skipped: {reason}")
        return wine_env.SKIP
    if not os.path.exists(os.path.join(wine_env.prefix(), "system.reg")):
        wine_env.make_prefix()
    mapping = wine_env.port_map()
    for n in wine_env.MAPPED_PORTS:
        want = wine_env.port_path(n)
        if mapping.get("COM%d" % n) != want:
            print("FAILED: COM%d maps to %r, not %r" % (n, mapping.get("COM%d" % n), want))
            return 1
    print("prefix ready:", wine_env.prefix())
    return 0


if __name__ == "__main__":
    sys.exit(main())
