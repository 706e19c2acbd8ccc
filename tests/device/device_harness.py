"""Runs qv715-device and talks to it as the driver's end of the line would.

The device's path comes from the QV715_DEVICE environment variable (CTest
sets it).  Each run gets its own temporary directory for the port file and
the trace, and a free port chosen by the device itself.
"""
import os
import socket
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from device import Device, device_path  # noqa: E402,F401
from frames import ACK, ETX, STX, command_frame  # noqa: E402,F401

ESCAPE = 0xFF
CTS_DSR = 0x03
BREAK = 0x04


def escape(data: bytes) -> bytes:
    """Data bytes in their wire form: each 0xFF doubled."""
    return data.replace(b"\xff", b"\xff\xff")


def control(value: int) -> bytes:
    return bytes([ESCAPE, value])


class Decoder:
    """Splits what the device sends into ('data', b) and ('lines', c)."""

    def __init__(self):
        self.after_escape = False

    def feed(self, chunk: bytes):
        events = []
        for b in chunk:
            if self.after_escape:
                self.after_escape = False
                events.append(("data", b) if b == ESCAPE else ("lines", b))
            elif b == ESCAPE:
                self.after_escape = True
            else:
                events.append(("data", b))
        return events


def data(*values):
    return [("data", v) for v in values]


def lines(value):
    return [("lines", value)]


DEFAULT_REPLY = data(STX, *b"000000OK", ETX, 0, 0)


class DeviceRun:
    """One device process and, once connected, its one connection."""

    def __init__(self, *args, accept_timeout="10", trace=True, connect=True,
                 listen="127.0.0.1:0"):
        self.dir = tempfile.TemporaryDirectory(prefix="qv715-device-")
        self.device = Device(device_path(), self.dir.name, args, accept_timeout=accept_timeout,
                             listen=listen, trace=trace, wait=False)
        self.process = self.device.process
        self.port_file = self.device.port_file
        self.sock = None
        self.decoder = Decoder()
        self.events = []        # (arrival time, kind, value)
        self.chunks = []        # raw recv results, in order
        self.closed = False
        if connect:
            self.connect()

    def wait_port(self, limit=5.0):
        try:
            return self.device.wait_port(limit)
        except RuntimeError as e:
            raise AssertionError("device did not start: %s" % e)

    def connect(self):
        self.sock = socket.create_connection(("127.0.0.1", self.wait_port()))
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def send(self, wire: bytes):
        """Sends `wire`; returns the time just before, the earliest the
        device can have had it (a time taken after could be later than the
        device's own reaction)."""
        before = time.monotonic()
        self.sock.sendall(wire)
        return before

    def read(self, count=None, idle=0.3, limit=5.0):
        """Collects device events until `count` have come (then waits
        `idle` more for extras), until the device closes, or until nothing
        came for `idle` seconds.  Returns [(kind, value)]."""
        deadline = time.monotonic() + limit
        quiet_since = time.monotonic()
        while not self.closed and time.monotonic() < deadline:
            enough = count is not None and len(self.events) >= count
            if time.monotonic() - quiet_since > (min(idle, 0.1) if enough else idle):
                break
            self.sock.settimeout(0.02 if enough else 0.05)
            try:
                chunk = self.sock.recv(4096)
            except socket.timeout:
                continue
            except ConnectionResetError:
                chunk = b""
            if not chunk:
                self.closed = True
                break
            now = time.monotonic()
            quiet_since = now
            self.chunks.append(chunk)
            self.events += [(now, k, v) for k, v in self.decoder.feed(chunk)]
        return [(k, v) for _, k, v in self.events]

    def trace_text(self):
        return self.device.trace_text()

    def finish(self, limit=5.0):
        """Closes our end, waits for the device to exit; returns its exit
        status and the trace lines (standard error without a trace file)."""
        if self.sock:
            self.sock.close()
        try:
            self.process.wait(limit)
        except Exception:
            self.device.stop()
            raise AssertionError("device did not exit")
        self.device.stop()
        self.stderr = self.device.stderr()
        text = self.device.trace_text()
        self.dir.cleanup()
        return self.process.returncode, text.splitlines()


def trace_events(trace_lines):
    """The trace's events without their times."""
    return [line[9:] for line in trace_lines]


def trace_times(trace_lines, event):
    """The times (ms) of every trace line whose event is `event`."""
    return [float(line[:8]) for line in trace_lines if line[9:] == event]


class DeviceTest(unittest.TestCase):
    def run_device(self, *args, **kwargs):
        run = DeviceRun(*args, **kwargs)
        self.addCleanup(run.device.stop)
        return run
