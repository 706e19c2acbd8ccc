"""Starting the driver and waiting for its end, with a limit.

The wait is on the process itself (a pidfd where the system has one) and on
its output, together: the call returns the moment the driver has ended, not
at the next step of a polling wait, which would add up to milliseconds to
every exchange."""
import os
import select
import subprocess
import time


class DriverTimeout(Exception):
    pass


def run_driver(argv, cwd, env, timeout):
    """Runs `argv` in `cwd` to its end, its standard output and error
    collected: (its exit status as subprocess gives it, the output).
    DriverTimeout, the driver killed, past `timeout` seconds (None: no
    limit); OSError when it cannot be started."""
    process = subprocess.Popen(argv, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    with process:
        try:
            output = _collect(process, timeout)
        except BaseException:
            process.kill()
            process.wait()
            raise
    return process.returncode, output


def _collect(process, timeout):
    pidfd = _pidfd(process.pid)
    if pidfd is None:
        try:
            return process.communicate(timeout=timeout)[0]
        except subprocess.TimeoutExpired:
            raise DriverTimeout() from None
    try:
        return _collect_on(process, pidfd, timeout)
    finally:
        os.close(pidfd)


def _pidfd(pid):
    if not hasattr(os, "pidfd_open"):
        return None
    try:
        return os.pidfd_open(pid)
    except OSError:
        return None     # a kernel before 5.3


def _collect_on(process, pidfd, timeout):
    out = process.stdout.fileno()
    poller = select.poll()
    poller.register(out, select.POLLIN)
    poller.register(pidfd, select.POLLIN)
    deadline = None if timeout is None else time.monotonic() + timeout
    chunks = []
    reading = True
    while True:
        wait_ms = None
        if deadline is not None:
            left = deadline - time.monotonic()
            if left <= 0:
                raise DriverTimeout()
            wait_ms = max(1, int(left * 1000 + 0.999))
        for fd, _ in poller.poll(wait_ms):
            if fd == pidfd:
                # Ended: what it wrote is in the pipe already, unless
                # something it started holds the pipe open.
                os.set_blocking(out, False)
                while reading:
                    try:
                        data = os.read(out, 65536)
                    except BlockingIOError:
                        break
                    reading = bool(data)
                    chunks.append(data)
                process.wait()
                return b"".join(chunks)
            data = os.read(out, 65536)
            if data:
                chunks.append(data)
            elif reading:
                reading = False
                poller.unregister(out)
