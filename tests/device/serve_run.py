"""A qv715-device that serves one connection after another, and a client
that sends one command frame a connection, as each run of the driver does.

The device's path comes from QV715_DEVICE (CTest sets it).
"""
import os
import signal
import socket
import subprocess
import sys
import tempfile
import time

from device_harness import Decoder, command_frame

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "python"))
import qv715  # noqa: E402

FAST = ["--gap-us", "0", "--ack-delay", "0", "--cts", "0", "--stx-delay", "0"]


class ServingDevice:
    """The simulator with `args` as given (--serve among them for one that
    serves), `script` the rules as text; its files in a folder of its own."""

    def __init__(self, *args, script=None):
        self.dir = tempfile.TemporaryDirectory(prefix="qv715-serve-")
        self.device = qv715.Device(*args, rules=script, serve=False,
                                   program=os.environ["QV715_DEVICE"], folder=self.dir.name)
        try:
            self.device.start()
        except (ValueError, RuntimeError) as e:
            self.dir.cleanup()
            raise AssertionError("device did not start: %s" % e) from None
        self.process = self.device.process
        self.port = self.device.port
        self.port_file = self.device.port_file
        self.trace_file = self.device.trace_file

    def connect(self):
        sock = socket.create_connection(("127.0.0.1", self.port), timeout=5)
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        return sock

    def exchange(self, text: bytes, idle=0.25, limit=5.0):
        """One connection: sends the frame of `text`, collects what comes
        until the device closes or is quiet for `idle` s, closes.  Returns
        ([(kind, value)], whether the device closed, the send time, the
        arrival time of each event)."""
        sock = self.connect()
        decoder = Decoder()
        events, times = [], []
        closed = False
        sent = time.monotonic()
        sock.sendall(command_frame(text))
        deadline = sent + limit
        quiet_since = sent
        while time.monotonic() < deadline and time.monotonic() - quiet_since < idle:
            sock.settimeout(0.02)
            try:
                chunk = sock.recv(4096)
            except socket.timeout:
                continue
            except ConnectionResetError:
                chunk = b""
            if not chunk:
                closed = True
                break
            quiet_since = time.monotonic()
            for event in decoder.feed(chunk):
                events.append(event)
                times.append(quiet_since)
        sock.close()
        return events, closed, sent, times

    def trace(self):
        return self.device.trace_text().splitlines()

    def stop(self, limit=5.0):
        """Ends the device with SIGTERM (unless it has ended); returns its
        exit status."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(limit)
        except subprocess.TimeoutExpired:
            self.device.kill()
            raise AssertionError("device did not stop")
        return self.process.returncode

    def close(self):
        self.device.kill()
        self.dir.cleanup()
