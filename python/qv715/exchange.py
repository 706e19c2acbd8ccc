"""One exchange: one run of the driver in a folder of its own."""
import os
import threading

from .command import COMMAND_FILE, command_file_bytes
from .driver_run import DriverTimeout, run_driver
from .programs import find_program
from .status import LOG_FILE, STATUS_FILE, Result, log_cause, parse_status
from .workdir import NO_FOLLOW, lock_workdir, unlock_workdir, work_folders

PORTS = (1, 2, 3, 4)

# Longer than the longest run the driver makes (the 30 s limits of CTS, the
# reply's start and its trailer bytes, the 3 s of the body, the 10 s of the
# transmitter), so only a driver that hangs is stopped.
DRIVER_TIMEOUT_SECONDS = 150


def check_port(port):
    if isinstance(port, bool) or not isinstance(port, int) or port not in PORTS:
        raise ValueError(f"port {port!r}: give the COM port number as an int from 1 to 4")
    return port


def check_timeout(timeout):
    """A limit the run can keep: a positive, finite number of seconds (up to
    what the system's waits take), or None for none.  A limit of zero or
    below would stop the driver before it began."""
    if timeout is None:
        return None
    if isinstance(timeout, bool) or not isinstance(timeout, (int, float)):
        raise ValueError(f"timeout {timeout!r}: give the limit in seconds as a number, "
                         "or None for no limit")
    if not (0 < timeout <= threading.TIMEOUT_MAX):
        raise ValueError(f"timeout {timeout!r}: give a positive, finite number of seconds, "
                         "or None for no limit")
    return timeout


def driver_environment(port, line, workdir, log_path):
    """The caller's environment with the port's line set (or left as it is
    when `line` is None), every other COM port pointed at a path that does
    not exist, and the exchange log on or off."""
    env = dict(os.environ)
    for n in PORTS:
        name = f"QV715_COM{n}"
        if n == port:
            if line is not None:
                env[name] = os.fspath(line)
        else:
            env[name] = os.path.join(workdir, f"no-line-COM{n}")
    if log_path is None:
        env.pop("QV715_LOG", None)
    else:
        env["QV715_LOG"] = log_path
    return env


def _read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


def run_in(workdir, command, port, line, log, driver, timeout):
    """The run in `workdir`, which it holds for its whole length."""
    held = lock_workdir(workdir)
    try:
        return _run_held(workdir, command, port, line, log, driver, timeout)
    finally:
        unlock_workdir(held)


def _run_held(workdir, command, port, line, log, driver, timeout):
    fd = os.open(os.path.join(workdir, COMMAND_FILE),
                 os.O_WRONLY | os.O_CREAT | os.O_TRUNC | NO_FOLLOW, 0o666)
    with open(fd, "wb") as f:
        f.write(command)
    # An earlier run's files must not pass for this one's.
    for name in (STATUS_FILE, LOG_FILE):
        try:
            os.remove(os.path.join(workdir, name))
        except FileNotFoundError:
            pass
    log_path = os.path.join(workdir, LOG_FILE) if log else None
    env = driver_environment(port, line, workdir, log_path)
    try:
        returncode, output = run_driver([driver, str(port)], workdir, env, timeout)
        if returncode < 0:
            failure = f"the driver was ended by signal {-returncode}"
        else:
            failure = f"the driver ended with exit status {returncode}"
        output = output.decode("latin-1").strip()
        if output:
            failure += f" and printed: {output}"
    except DriverTimeout:
        failure = f"the driver did not end within {timeout} s and was stopped"
    except OSError as e:
        failure = f"the driver could not be started: {e}"

    status = _read(os.path.join(workdir, STATUS_FILE))
    log_bytes = _read(log_path) if log_path else None
    log_text = log_bytes.decode("latin-1") if log_bytes is not None else None
    if status is None:
        return Result(None, b"", "no status file: " + failure, log_text, None)
    code, data = parse_status(status)
    cause = log_cause(log_text) if log_text is not None and code != "00" else None
    if code is None:
        cause = "the status file is not two lines ended by CR LF"
    return Result(code, data, cause, log_text, status)


def exchange(lines, port=1, line=None, workdir=None, log=True, driver=None,
             timeout=DRIVER_TIMEOUT_SECONDS):
    """Runs one exchange of the driver: writes qv715.cmd from `lines` (two or
    three str or bytes) in `workdir` (when None, a folder of this process's
    own, used by one call at a time and removed at its exit),
    starts the driver with `port` (1 to 4) with QV715_COMn set to `line`
    when given and every other COM port pointed nowhere, and returns its
    Result.  A bad argument raises ValueError (or FileNotFoundError for a
    driver that cannot be found), and WorkdirBusy a `workdir` another call
    is running in; a failed exchange is a Result."""
    check_port(port)
    check_timeout(timeout)
    command = command_file_bytes(lines)
    program = find_program(driver, "qv715dos", "driver")
    if workdir is not None:
        return run_in(os.fspath(workdir), command, port, line, log, program, timeout)
    folder, held = work_folders.take()
    try:
        return _run_held(folder, command, port, line, log, program, timeout)
    finally:
        work_folders.give_back(folder, held)
