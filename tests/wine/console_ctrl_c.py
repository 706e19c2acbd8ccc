#!/usr/bin/env python3
"""A console Ctrl-C during an exchange, with qv715dos.exe under wine (see
wine_env.py for how wine is kept away from the machine's serial ports).

    console_ctrl_c.py --device QV715-DEVICE console_ctrl_c   (tests/support/case_runner.py)
    QV715_WINE_EXE, QV715_WINE_PREFIX: the program and the prefix
    QV715_WINE_CONSOLE_CTRL_C: console_ctrl_c.exe, built from console_ctrl_c.cpp
"""
import os
import pty
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import wine_env  # noqa: E402
from case_runner import expect, main  # noqa: E402
from device import Device, is_data_from_driver, line_changes, trace_listing  # noqa: E402
from frames import status_bytes  # noqa: E402
from hosted_run import driver_environment, read_status, temp_workdir, write_command  # noqa: E402

ABC = b"ab\r\nc\r\n"
STATUS_03 = status_bytes("03")
# The ports the run gives no line: nowhere.
NO_LINES = {n: "tcp:127.0.0.1:9" for n in range(1, 5)}


def run_on_terminal(argv, env, cwd, timeout):
    """Runs argv with a pty as its terminal (wine then gives its programs a
    console on it), reading what it writes; its exit status."""
    master, slave = pty.openpty()
    process = subprocess.Popen(argv, env=env, cwd=cwd, stdin=slave, stdout=slave, stderr=slave,
                               start_new_session=True)
    os.close(slave)

    def drain():
        while True:
            try:
                if not os.read(master, 4096):
                    return
            except OSError:
                return

    reader = threading.Thread(target=drain, daemon=True)
    reader.start()
    try:
        return process.wait(timeout=timeout)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        reader.join(5)
        os.close(master)


def start_on_terminal(argv, env, cwd, timeout=60):
    """run_on_terminal on a thread of its own: the thread, and a dict that
    gets "exit" (the status) and "ended" (time.monotonic()) at the end."""
    result = {}

    def run():
        result["exit"] = run_on_terminal(argv, env, cwd, timeout)
        result["ended"] = time.monotonic()

    runner = threading.Thread(target=run)
    runner.start()
    return runner, result


def case_console_ctrl_c(opts):
    """Ctrl-C in the console while the driver waits for CTS: the run ends as
    its time running out ends it (RTS then DTR lowered, "03"), at the next
    tick rather than at the 5 s limit.  Wine delivers the event that
    GenerateConsoleCtrlEvent raises in the same console (console_ctrl_c.exe)."""
    helper = os.environ.get("QV715_WINE_CONSOLE_CTRL_C", "")
    expect(os.path.exists(helper), "no console_ctrl_c.exe: %r" % helper)
    with temp_workdir() as workdir:
        device = Device(opts.device, workdir, ["--cts", "none", "--stx-delay", "60000"])
        write_command(workdir, ABC)
        trigger = os.path.join(workdir, "ctrl-c")
        env = wine_env.environment(driver_environment(workdir, {**NO_LINES, 1: device.target}))
        env["QV715_LOCK_DIR"] = wine_env.windows_path(workdir)
        wine_env.start_server(env)
        argv = wine_env.command("wine", helper, wine_env.windows_path(trigger),
                                wine_env.windows_path(os.environ["QV715_WINE_EXE"]), "1")
        runner, result = start_on_terminal(argv, env, workdir)
        started = time.monotonic()
        # The acknowledge sent: the driver is in its 5 s wait for CTS.
        while "< 14" not in device.trace_text() and runner.is_alive():
            expect(time.monotonic() - started < 30, "no acknowledge sent")
            time.sleep(0.01)
        pressed = time.monotonic()
        open(trigger, "w").close()
        runner.join(60)
        events = device.finish()
        status = read_status(workdir)
    listing = trace_listing(events)
    expect(status == STATUS_03, "status %r\n%s" % (status, listing))
    expect(result.get("exit") == 0, "exit status %r" % result.get("exit"))
    expect(result["ended"] - pressed < 2.0,
           "ended %.2f s after the Ctrl-C, not at once" % (result["ended"] - pressed))
    last = max(k for k, e in enumerate(events) if is_data_from_driver(e.text))
    after = [(d, r) for k, d, r in line_changes(events) if k > last]
    expect(after == [(1, 0), (0, 0)], "RTS then DTR must fall at the end: %r\n%s" % (after, listing))


CASES = {"console_ctrl_c": case_console_ctrl_c}


if __name__ == "__main__":
    sys.exit(main(CASES, prepare=lambda _opts: wine_env.skip_unavailable(), required=("device",)))
