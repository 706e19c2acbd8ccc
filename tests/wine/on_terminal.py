#!/usr/bin/env python3
"""Runs its arguments with a pty of their own as their terminal (wine then
gives its programs a console on it), draining what they write; exits with
their exit status.  For a launcher whose program needs a console.

    on_terminal.py PROGRAM ARG...
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from console_ctrl_c import run_on_terminal  # noqa: E402

HANG_SECONDS = 120

if __name__ == "__main__":
    status = run_on_terminal(sys.argv[1:], None, None, HANG_SECONDS)
    sys.exit(status if status >= 0 else 128 - status)
