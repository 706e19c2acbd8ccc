"""Runs of the hosted driver qv715dos in a directory of their own.

Every run names a target for all four COM ports: those the run gives none
point at a path that does not exist, so no run reaches a line it was not
meant to, whatever the environment holds.
"""
import os
import select
import subprocess
import tempfile
import time


class Run:
    """What one driver run left behind."""

    def __init__(self, status, seconds, cpu_seconds, ended_at):
        self.status = status            # bytes of qv715.sts, or None
        self.seconds = seconds          # wall time of the driver process
        self.cpu_seconds = cpu_seconds  # its user + system time
        self.ended_at = ended_at        # time.monotonic() when it ended


def temp_workdir():
    return tempfile.TemporaryDirectory(prefix="qv715-hosted-")


def write_command(workdir, command: bytes):
    with open(os.path.join(workdir, "qv715.cmd"), "wb") as f:
        f.write(command)


def read_status(workdir):
    try:
        with open(os.path.join(workdir, "qv715.sts"), "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


def driver_environment(workdir, lines):
    """os.environ with QV715_COM1..4 from `lines` ({port: target}) and a
    nonexistent path for each port not in it; lock files in the workdir."""
    env = dict(os.environ)
    for n in range(1, 5):
        env["QV715_COM%d" % n] = lines.get(n, os.path.join(workdir, "no-line-COM%d" % n))
    env["QV715_LOCK_DIR"] = workdir
    return env


def start_driver(driver_path, workdir, argument, lines, settings=None):
    env = driver_environment(workdir, lines)
    env.update(settings or {})
    return subprocess.Popen([driver_path, str(argument)], cwd=workdir, env=env,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)


def wait_process(process, timeout):
    """Waits for `process` to end, killing it past `timeout` seconds (and
    raising TimeoutExpired then); its own user + system time.  Taken by
    wait4 on its pid: RUSAGE_CHILDREN would also count any other child that
    ended meanwhile (a device simulator that another thread reaps).  The
    wait is on a pidfd, with no thread of its own to start, so that a short
    process is timed as it ran."""
    pidfd = os.pidfd_open(process.pid)
    try:
        ended, _, _ = select.select([pidfd], [], [], timeout)
    finally:
        os.close(pidfd)
    if not ended:
        process.kill()
    _, wait_status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(wait_status)
    if not ended:
        raise subprocess.TimeoutExpired(process.args, timeout)
    return usage.ru_utime + usage.ru_stime


def finish_driver(process, workdir, started, timeout):
    """The status file, the wall time from `started` to the end of a run
    that start_driver began, and its CPU time."""
    cpu = wait_process(process, timeout)
    seconds = time.monotonic() - started
    return read_status(workdir), seconds, cpu


def run_driver(driver_path, workdir, argument, lines, settings=None, timeout=90):
    """Runs qv715dos to its end: its status file, wall and CPU time."""
    started = time.monotonic()
    process = start_driver(driver_path, workdir, argument, lines, settings)
    status, seconds, cpu = finish_driver(process, workdir, started, timeout)
    return Run(status, seconds, cpu, time.monotonic())
