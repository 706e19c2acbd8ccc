#!/usr/bin/env python3
"""qv715dos.exe under wine: runs that wait their turn (QV715_LOCK_WAIT) on
a TCP target and on a COM port, a console Ctrl-C during the wait, and
--version and --help.

    lock_wait_cases.py --device QV715-DEVICE CASE
    QV715_WINE_EXE, QV715_WINE_PREFIX: the program and the prefix
    QV715_WINE_CONSOLE_CTRL_C: console_ctrl_c.exe, for the Ctrl-C case

Only wine's own processes see one another's share modes: the run that
holds a line is always a run of the program itself.
"""
import os
import select
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import wine_env  # noqa: E402
from case_runner import expect, main  # noqa: E402
from console_ctrl_c import start_on_terminal  # noqa: E402
from device import Device  # noqa: E402
from frames import status_bytes  # noqa: E402
from hosted_run import driver_environment, finish_driver, read_status, start_driver, temp_workdir, \
    write_command  # noqa: E402
from runs_together import run_together  # noqa: E402

DRIVER = os.path.join(HERE, "wine_driver.py")
ABC = b"ab\r\nc\r\n"
# Second line "24": the 30 s limits, so that a run with no CTS holds its
# line until the case ends it.
ABC_LONG = b"ab\r\n24\r\n"
STATUS_01 = status_bytes("01")
STATUS_03 = status_bytes("03")
STATUS_11 = status_bytes("11", b"Error port")
NO_LINES = {n: "tcp:127.0.0.1:9" for n in range(1, 5)}
RUNS_TOGETHER = 20
LONG_WAIT = "100"
HANG = 100


def log_of(workdir):
    try:
        with open(os.path.join(workdir, "run.log"), encoding="latin-1") as f:
            return f.read()
    except FileNotFoundError:
        return ""


def start(workdir, target, settings, command=ABC):
    write_command(workdir, command)
    env = {"QV715_LOG": "run.log"}
    env.update(settings)
    return start_driver(DRIVER, workdir, 1, {**NO_LINES, 1: target}, env)


def finish(process, workdir):
    status = finish_driver(process, workdir, time.monotonic(), HANG)[0]
    return status, log_of(workdir)


def wait_for(condition, what):
    deadline = time.monotonic() + HANG
    while not condition():
        expect(time.monotonic() < deadline, what)
        time.sleep(0.01)


def end(process):
    """Ends a holding run by its id."""
    if process.poll() is None:
        process.kill()
    process.communicate()


def case_tcp_runs_together(opts):
    """RUNS_TOGETHER runs started at once on one --serve simulator all get
    "00", one after another."""
    with temp_workdir() as shared:
        device = Device(opts.device, shared, ["--serve", "--max-connections", str(RUNS_TOGETHER)],
                        accept_timeout=HANG)
        settings = {"QV715_LOCK_DIR": shared, "QV715_LOCK_WAIT": LONG_WAIT}
        results = run_together(RUNS_TOGETHER, lambda d: start(d, device.target, settings), finish)
        device.finish()
    statuses = [status for status, _ in results]
    expect(all(s is not None and s.startswith(b"00\r\n") for s in statuses), "statuses %r" % statuses)
    expect(any("line: waited " in log for _, log in results), "no log tells of a wait")


def case_tcp_held(opts):
    """While another run holds a TCP target: without QV715_LOCK_WAIT "11" at
    once; with a short one "11" after it, the log saying how long; a Ctrl-C
    during a long one "03"."""
    helper = os.environ.get("QV715_WINE_CONSOLE_CTRL_C", "")
    expect(os.path.exists(helper), "no console_ctrl_c.exe: %r" % helper)
    with temp_workdir() as shared, tempfile.TemporaryDirectory(prefix="qv715-turn-") as later:
        device = Device(opts.device, shared, ["--cts", "none", "--stx-delay", "60000"])
        holder = start(shared, device.target, {}, ABC_LONG)
        try:
            wait_for(lambda: "frame " in device.trace_text(), "the holding run never sent its frame")
            at_once = finish(start(later, device.target, {"QV715_LOCK_DIR": shared}), later)
            gave_up = finish(start(later, device.target, {"QV715_LOCK_DIR": shared, "QV715_LOCK_WAIT": "1"}),
                             later)
            stopped = ctrl_c_while_waiting(helper, later, shared, device.target)
        finally:
            end(holder)
            device.stop()
    expect(at_once[0] == STATUS_11 and "in use by another run" in at_once[1] and "waiting" not in at_once[1],
           "without a wait: %r\n%s" % at_once)
    expect(gave_up[0] == STATUS_11 and "gave up after waiting 1." in gave_up[1]
           and "cause: no UART at COM1" in gave_up[1], "a 1 s wait: %r\n%s" % gave_up)
    expect(stopped[0] == STATUS_03 and "stopped after waiting" in stopped[1], "Ctrl-C: %r\n%s" % stopped)


def ctrl_c_while_waiting(helper, workdir, lock_dir, target):
    write_command(workdir, ABC)
    trigger = os.path.join(workdir, "ctrl-c")
    env = wine_env.environment(driver_environment(workdir, {**NO_LINES, 1: target}))
    env.update({"QV715_LOCK_DIR": wine_env.windows_path(lock_dir), "QV715_LOCK_WAIT": LONG_WAIT,
                "QV715_LOG": "run.log"})
    wine_env.start_server(env)
    argv = wine_env.command("wine", helper, wine_env.windows_path(trigger),
                            wine_env.windows_path(os.environ["QV715_WINE_EXE"]), "1")
    runner, result = start_on_terminal(argv, env, workdir, timeout=HANG)
    # Long enough for the program to start and begin its wait: a Ctrl-C
    # that came before it would end it with no status at all.
    time.sleep(5)
    open(trigger, "w").close()
    runner.join(HANG)
    return read_status(workdir), log_of(workdir)


def case_com_port(opts):
    """COM5 (a pty) held by a run: a run that shares its lock folder waits
    for the lock file and then has the port.  (A port another program holds
    cannot be shown here: wine lets a second open of a pty's port through
    whatever its share mode.)"""
    with wine_env.com_port_on_a_pty(5) as (master, _slave):
        with temp_workdir() as shared, tempfile.TemporaryDirectory(prefix="qv715-turn-") as waiting:
            holder = start(shared, "COM5", {}, ABC_LONG)
            try:
                wait_for(lambda: select.select([master], [], [], 0)[0], "the holding run sent nothing")
                waiter = start(waiting, "COM5", {"QV715_LOCK_DIR": shared, "QV715_LOCK_WAIT": LONG_WAIT})
                # Long enough for the waiting run to find the lock held.
                time.sleep(3)
            finally:
                end(holder)
            waited = finish(waiter, waiting)
    expect(waited[0] == STATUS_03 and "line: waited " in waited[1], "the waiting run: %r\n%s" % waited)


def case_version_and_help(_opts):
    for argument, expected in (("--version", b"qv715dos "), ("--help", b"QV715_LOCK_WAIT")):
        with temp_workdir() as workdir:
            out = subprocess.run([DRIVER, argument], cwd=workdir, env=driver_environment(workdir, NO_LINES),
                                 stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, timeout=HANG).stdout
            status = read_status(workdir)
        expect(expected in out, "%s printed %r" % (argument, out))
        expect(status == STATUS_01, "%s: status %r" % (argument, status))


CASES = {
    "tcp_runs_together": case_tcp_runs_together,
    "tcp_held": case_tcp_held,
    "com_port": case_com_port,
    "version_and_help": case_version_and_help,
}


def wine_arguments(parser):
    parser.set_defaults(driver=DRIVER)


if __name__ == "__main__":
    sys.exit(main(CASES, wine_arguments, lambda _opts: wine_env.skip_unavailable()))
