"""The device simulator qv715-device as a peer of DOSBox's nullmodem port.

DOSBox with `server:` connects once, at its start, so the device must be
listening first: start() waits for its --port-file.
"""
import os
import re
import subprocess
import time
from dataclasses import dataclass

PORT_FILE_WAIT_SECONDS = 10


@dataclass
class TraceEvent:
    ms: float
    text: str


def parse_trace(text):
    events = []
    for line in text.splitlines():
        m = re.match(r"\s*(\d+\.\d+)\s+(.*)$", line)
        if m:
            events.append(TraceEvent(float(m.group(1)), m.group(2).strip()))
    return events


class Device:
    def __init__(self, binary, work, options, accept_timeout=60):
        if not os.path.exists(binary):
            raise FileNotFoundError(f"device simulator not built: {binary}")
        self.port_file = os.path.join(work, "device.port")
        self.trace_file = os.path.join(work, "device.trace")
        self.stderr_file = os.path.join(work, "device.stderr")
        self._stderr = open(self.stderr_file, "wb")
        self.process = subprocess.Popen(
            [binary, "--listen", "127.0.0.1:0", "--port-file", self.port_file,
             "--trace", self.trace_file, "--accept-timeout", str(accept_timeout)]
            + list(options),
            stdin=subprocess.DEVNULL, stdout=self._stderr, stderr=self._stderr)
        self.port = self._wait_for_port()

    def _wait_for_port(self):
        deadline = time.monotonic() + PORT_FILE_WAIT_SECONDS
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise RuntimeError(f"device exited with {self.process.returncode}: "
                                   + self.stderr())
            try:
                with open(self.port_file) as f:
                    text = f.read()
                if text.endswith("\n"):
                    return int(text)
            except FileNotFoundError:
                pass
            time.sleep(0.02)
        self.process.kill()
        raise RuntimeError("device wrote no port file")

    def serial_setting(self):
        # txdelay:0: DOSBox would hold data bytes for txdelay ms while it sends
        # modem-control changes at once, so a line change could overtake the
        # frame bytes before it; with 0 the peer sees them in the order made.
        return f"nullmodem server:127.0.0.1 port:{self.port} transparent:0 txdelay:0"

    def finish(self, wait_seconds=5):
        """Waits for the device to end (it ends when DOSBox closes the link),
        then returns the trace events."""
        try:
            self.process.wait(timeout=wait_seconds)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self._stderr.close()
        try:
            with open(self.trace_file, encoding="latin-1") as f:
                return parse_trace(f.read())
        except FileNotFoundError:
            return []

    def stderr(self):
        self._stderr.flush()
        with open(self.stderr_file, encoding="latin-1") as f:
            return f.read()
