"""Runs of the hosted driver qv715dos in a directory of their own.

Every run names a target for all four COM ports: those the run gives none
point at a path that does not exist, so no run reaches a line it was not
meant to, whatever the environment holds.
"""
import os
import resource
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
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)


def finish_driver(process, workdir, started, timeout):
    try:
        process.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.communicate()
        raise
    return read_status(workdir), time.monotonic() - started


def run_driver(driver_path, workdir, argument, lines, settings=None, timeout=90):
    """Runs qv715dos to its end: its status file, wall and CPU time."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    started = time.monotonic()
    process = start_driver(driver_path, workdir, argument, lines, settings)
    status, seconds = finish_driver(process, workdir, started, timeout)
    ended_at = time.monotonic()
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return Run(status, seconds, cpu, ended_at)
