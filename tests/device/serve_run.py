"""A qv715-device that serves one connection after another, and a client
that sends one command frame a connection, as each run of the driver does.

The device's path comes from QV715_DEVICE (CTest sets it).
"""
import os
import signal
import socket
import subprocess
import tempfile
import time

from device_harness import Decoder, command_frame

FAST = ["--gap-us", "0", "--ack-delay", "0", "--cts", "0", "--stx-delay", "0"]


class ServingDevice:
    def __init__(self, *args, script=None):
        self.dir = tempfile.TemporaryDirectory(prefix="qv715-serve-")
        self.port_file = os.path.join(self.dir.name, "port")
        self.trace_file = os.path.join(self.dir.name, "trace")
        command = [os.environ["QV715_DEVICE"], "--port-file", self.port_file,
                   "--trace", self.trace_file]
        if script is not None:
            self.script_file = os.path.join(self.dir.name, "rules")
            with open(self.script_file, "w") as f:
                f.write(script)
            command += ["--script", self.script_file]
        self.process = subprocess.Popen(command + list(args), stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.port = self.wait_port()

    def wait_port(self, limit=5.0):
        deadline = time.monotonic() + limit
        while not os.path.exists(self.port_file):
            if self.process.poll() is not None or time.monotonic() > deadline:
                raise AssertionError("device did not start: %s"
                                     % self.process.stderr.read().decode())
            time.sleep(0.005)
        with open(self.port_file) as f:
            return int(f.read())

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
        with open(self.trace_file) as f:
            return f.read().splitlines()

    def stop(self, limit=5.0):
        """Ends the device with SIGTERM (unless it has ended); returns its
        exit status."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(limit)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise AssertionError("device did not stop")
        return self.process.returncode

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.process.stderr.close()
        self.dir.cleanup()
