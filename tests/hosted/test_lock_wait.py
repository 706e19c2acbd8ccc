#!/usr/bin/env python3
"""Runs that wait their turn (QV715_LOCK_WAIT): many runs on one line all
get it in turn, a run that waits too long gives up with "11", a port that
another program holds is "11" at once, and a stop during the wait is "03".

    test_lock_wait.py --driver QV715DOS --device QV715-DEVICE CASE
"""
import fcntl
import os
import re
import signal
import subprocess
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from case_runner import expect, main  # noqa: E402
from device import Device  # noqa: E402
from frames import BAD_ARGUMENTS, FAILED, NO_UART  # noqa: E402
from hosted_run import driver_environment, finish_driver, read_status, start_driver, temp_workdir, write_command  # noqa: E402
from runs_together import run_together  # noqa: E402

ABC = b"ab\r\nc\r\n"
RUNS_TOGETHER = 20
# Long beside RUNS_TOGETHER exchanges one after another, however loaded the
# machine: a run that gets "11" has given up, not run out of this.
LONG_WAIT = "120"
HANG = 30
# How late a process may run again on a loaded machine: a wake that late is
# the machine's, not the wait's.
LATE_WAKE_S = 0.05
SIGTERM_BIT = 1 << (signal.SIGTERM - 1)


def read_text(path):
    try:
        with open(path, encoding="latin-1") as f:
            return f.read()
    except FileNotFoundError:
        return ""


def start(opts, workdir, target, settings, argument=1):
    write_command(workdir, ABC)
    env = {"QV715_LOG": os.path.join(workdir, "run.log")}
    env.update(settings)
    return start_driver(opts.driver, workdir, argument, {1: target}, env)


def finish(process, workdir):
    status = finish_driver(process, workdir, time.monotonic(), HANG)[0]
    return status, read_text(os.path.join(workdir, "run.log"))


def runs_together(protocol):
    """RUNS_TOGETHER runs started at once on one --serve simulator: each
    waits for the one before, and every one of them gets "00"."""
    def case(opts):
        with temp_workdir() as shared:
            device = Device(opts.device, shared, ["--serve", "--max-connections", str(RUNS_TOGETHER)],
                            protocol=protocol, accept_timeout=HANG)
            settings = {"QV715_LOCK_DIR": shared, "QV715_LOCK_WAIT": LONG_WAIT}
            results = run_together(RUNS_TOGETHER, lambda d: start(opts, d, device.target, settings), finish)
            device.finish()
        statuses = [status for status, _ in results]
        expect(all(s is not None and s.startswith(b"00") for s in statuses), "statuses %r" % statuses)
        waited = [log for _, log in results if "line: waited " in log]
        expect(len(waited) >= RUNS_TOGETHER // 2, "only %d logs tell of a wait:\n%s"
               % (len(waited), results[0][1]))
    return case


class HeldLock:
    """The lock file of a target, held as another run would hold it."""

    def __init__(self, path):
        self.fd = os.open(path, os.O_RDONLY | os.O_CREAT, 0o666)
        fcntl.flock(self.fd, fcntl.LOCK_EX | fcntl.LOCK_NB)

    def release(self):
        os.close(self.fd)


def tcp_lock(workdir, device):
    return os.path.join(workdir, "qv715-tcp-127.0.0.1-%d.lock" % device.port)


def case_gives_up(opts):
    """Another run holds the line past the wait: "11", and the log says the
    cause and how long the run waited; the peer is never reached."""
    with temp_workdir() as workdir:
        device = Device(opts.device, workdir, accept_timeout=5)
        held = HeldLock(tcp_lock(workdir, device))
        started = time.monotonic()
        status, log = finish(start(opts, workdir, device.target, {"QV715_LOCK_WAIT": "1.5"}), workdir)
        seconds = time.monotonic() - started
        held.release()
        device.stop()
        trace = device.trace_text()
    expect(status == NO_UART, "status %r" % status)
    expect("cause: no UART at COM1" in log, "no cause in the log:\n" + log)
    expect("in use by another run" in log and "gave up after waiting 1.5" in log,
           "the log does not say how long the run waited:\n" + log)
    expect(seconds >= 1.5, "the run ended after %.2f s, before its wait was over" % seconds)
    expect("connect" not in trace, "the run reached the peer:\n" + trace)


def case_limit_kept(opts):
    """A limit of 1.002 s gives up after "1.002 s", the limit kept to the
    millisecond: never before it, and after it only by as long as a busy
    machine takes to run the process again (the wait's own rule, exact to
    the nanosecond on its clock, is LockWait.KeepsItsLimitExactly...)."""
    with temp_workdir() as workdir:
        device = Device(opts.device, workdir, accept_timeout=5)
        held = HeldLock(tcp_lock(workdir, device))
        status, log = finish(start(opts, workdir, device.target, {"QV715_LOCK_WAIT": "1.002"}), workdir)
        held.release()
        device.stop()
    expect(status == NO_UART, "status %r" % status)
    waited = re.search(r"gave up after waiting (\d+\.\d{3}) s", log)
    expect(waited and 1.002 <= float(waited.group(1)) < 1.002 + LATE_WAKE_S,
           "the wait did not end at its limit:\n" + log)


def case_replaced_while_waiting(opts):
    """The lock file of a run in progress replaced while another run waits:
    the waiting run keeps waiting for the lock it was waiting on, and has
    the line only when the first run ends, which tells of the replacement."""
    with temp_workdir() as shared:
        with tempfile.TemporaryDirectory(prefix="qv715-turn-") as first_dir, \
                tempfile.TemporaryDirectory(prefix="qv715-turn-") as second_dir:
            device = Device(opts.device, shared, ["--serve", "--max-connections", "2", "--stx-delay", "1500"],
                            accept_timeout=HANG)
            settings = {"QV715_LOCK_DIR": shared, "QV715_LOCK_WAIT": LONG_WAIT}
            first = start(opts, first_dir, device.target, settings)
            wait_for(lambda: "frame " in device.trace_text(), first)
            second = start(opts, second_dir, device.target, settings)
            time.sleep(0.2)
            lock = tcp_lock(shared, device)
            with open(lock + ".new", "w"):
                pass
            os.rename(lock + ".new", lock)
            replaced_at = time.monotonic()
            results = [finish(first, first_dir)]
            first_ended = time.monotonic()
            results.append(finish(second, second_dir))
            device.finish()
    statuses = [status for status, _ in results]
    expect(statuses == [b"00\r\nOK\r\n"] * 2, "statuses %r" % statuses)
    expect("was replaced while this run held it" in results[0][1], "the first run does not tell:\n" + results[0][1])
    waited = [line for line in results[1][1].splitlines() if "line: waited " in line]
    expect(waited, "the second run did not wait:\n" + results[1][1])
    seconds = float(waited[0].split("line: waited ")[1].split(" s")[0])
    expect(seconds >= 0.2 + (first_ended - replaced_at) * 0.5,
           "the second run had the line after %.3f s, while the first ran %.3f s after the replacement"
           % (seconds, first_ended - replaced_at))


def case_no_wait_unset(opts):
    """Without QV715_LOCK_WAIT (and with bad values) a line another run holds
    is "11" at once, as it always was."""
    for settings in ({}, {"QV715_LOCK_WAIT": "0"}, {"QV715_LOCK_WAIT": "-5"}, {"QV715_LOCK_WAIT": "soon"}):
        with temp_workdir() as workdir:
            device = Device(opts.device, workdir, accept_timeout=5)
            held = HeldLock(tcp_lock(workdir, device))
            status, log = finish(start(opts, workdir, device.target, settings), workdir)
            held.release()
            device.stop()
        expect(status == NO_UART, "%r: status %r" % (settings, status))
        expect("in use by another run" in log and "waiting" not in log, "%r: log:\n%s" % (settings, log))


def case_pty_in_turn(opts):
    """Two runs on one tty: the second waits for the first (which gets no
    answer and ends with "03") and then has the tty itself."""
    master, slave = os.openpty()
    try:
        with temp_workdir() as shared:
            with tempfile.TemporaryDirectory(prefix="qv715-turn-") as first_dir, \
                    tempfile.TemporaryDirectory(prefix="qv715-turn-") as second_dir:
                settings = {"QV715_LOCK_DIR": shared, "QV715_LOCK_WAIT": LONG_WAIT}
                path = os.ttyname(slave)
                first = start(opts, first_dir, path, settings)
                wait_for(lambda: any(n.startswith("qv715-tty-") for n in os.listdir(shared)), first)
                # The first run has its lock once it has made the file and
                # holds it: the tty's exclusive use shows that.
                wait_for(lambda: tty_exclusive(slave), first)
                second = start(opts, second_dir, path, settings)
                results = [finish(first, first_dir), finish(second, second_dir)]
    finally:
        os.close(master)
        os.close(slave)
    statuses = [status for status, _ in results]
    expect(statuses == [FAILED, FAILED], "statuses %r" % statuses)
    expect("cause: no acknowledge" in results[1][1] and "line: waited " in results[1][1],
           "the second run did not wait and then run:\n" + results[1][1])


def tty_exclusive(fd):
    import array
    flag = array.array("i", [0])
    fcntl.ioctl(fd, 0x80045440, flag)  # TIOCGEXCL
    return flag[0] != 0


def wait_for(condition, process):
    deadline = time.monotonic() + HANG
    while not condition():
        expect(time.monotonic() < deadline and process.poll() is None, "the run never got that far")
        time.sleep(0.005)


def case_other_program(opts):
    """A tty that another program holds (locked, and in exclusive use, which
    does not keep out root) is "11" at once, QV715_LOCK_WAIT or not: only
    another run's lock is worth waiting for."""
    master, slave = os.openpty()
    try:
        fcntl.ioctl(slave, termios.TIOCEXCL)
        fcntl.flock(slave, fcntl.LOCK_EX | fcntl.LOCK_NB)
        with temp_workdir() as workdir:
            started = time.monotonic()
            status, log = finish(start(opts, workdir, os.ttyname(slave), {"QV715_LOCK_WAIT": LONG_WAIT}),
                                 workdir)
            seconds = time.monotonic() - started
    finally:
        os.close(master)
        os.close(slave)
    expect(status == NO_UART, "status %r" % status)
    expect("waiting" not in log and "cause: no UART" in log, "log:\n" + log)
    expect(seconds < float(LONG_WAIT) / 4, "the run waited %.1f s for another program" % seconds)


def case_stop_during_wait(opts):
    """SIGTERM while the run waits for another run's lock: "03", and the log
    says the run was stopped while it waited."""
    with temp_workdir() as workdir:
        device = Device(opts.device, workdir, accept_timeout=5)
        held = HeldLock(tcp_lock(workdir, device))
        process = start(opts, workdir, device.target, {"QV715_LOCK_WAIT": LONG_WAIT})
        # The run catches the stop signals once it starts to wait.
        wait_for(lambda: catches_sigterm(process.pid), process)
        process.send_signal(signal.SIGTERM)
        status, log = finish(process, workdir)
        held.release()
        device.stop()
    expect(status == FAILED, "status %r" % status)
    expect("stopped after waiting" in log, "log:\n" + log)


def catches_sigterm(pid):
    for line in read_text("/proc/%d/status" % pid).splitlines():
        if line.startswith("SigCgt:"):
            return int(line.split()[1], 16) & SIGTERM_BIT != 0
    return False


def case_version_and_help(opts):
    """--version and --help print, and the status is "01" as for any
    argument that is not a port."""
    for argument, expected in (("--version", "qv715dos "), ("--help", "QV715_LOCK_WAIT")):
        with temp_workdir() as workdir:
            out = subprocess.run([opts.driver, argument], cwd=workdir, env=driver_environment(workdir, {}),
                                 stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, timeout=HANG).stdout
            status = read_status(workdir)
        expect(expected in out.decode("latin-1"), "%s printed %r" % (argument, out))
        expect(status == BAD_ARGUMENTS, "%s: status %r" % (argument, status))


CASES = {
    "tcp_runs_together": runs_together(None),
    "rfc2217_runs_together": runs_together("rfc2217"),
    "pty_in_turn": case_pty_in_turn,
    "gives_up": case_gives_up,
    "no_wait_unset": case_no_wait_unset,
    "limit_kept": case_limit_kept,
    "replaced_while_waiting": case_replaced_while_waiting,
    "other_program": case_other_program,
    "stop_during_wait": case_stop_during_wait,
    "version_and_help": case_version_and_help,
}

if __name__ == "__main__":
    sys.exit(main(CASES))
