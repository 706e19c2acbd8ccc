"""One run of the hosted driver qv715dos against the device simulator.

Starts qv715-device on a free loopback port, writes the command file into a
directory of the run's own, runs qv715dos with its COM port mapped to the
device, and collects the status file, the device's trace and the times.
Used by the end-to-end tests and by the benchmark.
"""
import os
import re
import resource
import subprocess
import tempfile
import time

STX, ETX, ACK = 0x02, 0x03, 0x14


def command_frame(text: bytes) -> bytes:
    """STX, the text, ETX and the 16-bit sum of all three, high byte first."""
    total = (STX + sum(text) + ETX) & 0xFFFF
    return bytes([STX]) + text + bytes([ETX, total >> 8, total & 0xFF])


def status_bytes(code: str, text: bytes = b" ") -> bytes:
    return code.encode() + b"\r\n" + text + b"\r\n"


class Device:
    """A qv715-device process listening on loopback; its trace once it ends."""

    def __init__(self, device_path, workdir, args=(), accept_timeout=60):
        self.trace_path = os.path.join(workdir, "device.trace")
        port_file = os.path.join(workdir, "device.port")
        self.process = subprocess.Popen(
            [device_path, "--listen", "127.0.0.1:0", "--port-file", port_file,
             "--trace", self.trace_path, "--accept-timeout", str(accept_timeout), *args],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        deadline = time.monotonic() + 10
        while not os.path.exists(port_file):
            if self.process.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("qv715-device did not start: %r" % (self.process.communicate(),))
            time.sleep(0.005)
        with open(port_file) as f:
            self.port = int(f.read())

    @property
    def target(self):
        return "tcp:127.0.0.1:%d" % self.port

    def trace_now(self):
        try:
            with open(self.trace_path) as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def finish(self, timeout=10):
        """Waits for the device to end (it does once the connection closes)."""
        try:
            self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.process.stdout.close()
        self.process.stderr.close()
        return self.trace_now()


class Run:
    """What one driver run left behind."""

    def __init__(self, status, seconds, cpu_seconds):
        self.status = status            # bytes of qv715.sts, or None
        self.seconds = seconds          # wall time of the driver process
        self.cpu_seconds = cpu_seconds  # its user + system time


def write_command(workdir, command: bytes):
    with open(os.path.join(workdir, "qv715.cmd"), "wb") as f:
        f.write(command)


# The default line of a COM port is the machine's own serial port, and on
# these machines /dev/ttyS0 is the system console: every port a run is not
# given gets a path where nothing is.
NO_LINE = "/nonexistent/qv715-no-line"


def driver_env(env_settings):
    env = dict(os.environ)
    for n in range(1, 5):
        env["QV715_COM%d" % n] = NO_LINE
    env.update(env_settings)
    return env


def start_driver(driver_path, workdir, port_arg, env_settings):
    env = driver_env(env_settings)
    return subprocess.Popen([driver_path, str(port_arg)], cwd=workdir, env=env,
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


def read_status(workdir):
    try:
        with open(os.path.join(workdir, "qv715.sts"), "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


def run_driver(driver_path, workdir, port_arg, env_settings, timeout=90):
    """Runs qv715dos to its end; status, wall and CPU time of that process."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    started = time.monotonic()
    process = start_driver(driver_path, workdir, port_arg, env_settings)
    status, seconds = finish_driver(process, workdir, started, timeout)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return Run(status, seconds, cpu)


TRACE_LINE = re.compile(r"^\s*([0-9.]+)\s+(.*)$")


def trace_events(trace):
    """The trace as (milliseconds, event text) pairs."""
    events = []
    for line in trace.splitlines():
        m = TRACE_LINE.match(line)
        if m:
            events.append((float(m.group(1)), m.group(2)))
    return events


def bytes_from_driver(trace):
    """The data bytes the driver sent, in order."""
    return bytes(int(e[2:], 16) for _, e in trace_events(trace) if re.fullmatch(r"> [0-9A-Fa-f]{2}", e))


def line_changes(trace):
    """(DTR, RTS) after each control event from the driver, with its index
    among all events."""
    changes = []
    for k, (_, e) in enumerate(trace_events(trace)):
        m = re.fullmatch(r"> lines DTR=(\d) RTS=(\d) BRK=(\d)", e)
        if m:
            changes.append((k, int(m.group(1)), int(m.group(2))))
    return changes


def temp_workdir():
    return tempfile.TemporaryDirectory(prefix="qv715-hosted-")
