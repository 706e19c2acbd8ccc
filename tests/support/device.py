"""The device simulator qv715-device as the tests start it: on a free
loopback port it picks itself and writes to --port-file, with its trace in a
file of the run's own, and stopped by its process id.

    device = Device(path, workdir, ["--ack", "06"])
    device.target            tcp:127.0.0.1:PORT, for QV715_COMn
                             (rfc2217:HOST:PORT with protocol="rfc2217")
    device.serial_setting()  the DOSBox serialN value that reaches it
    events = device.finish() waits for its end; the trace as TraceEvents

Its trace times are milliseconds from the client's connection, taken by the
device as each byte or line change passes: the clock the end-to-end time
windows are measured on.
"""
import os
import re
import subprocess
import threading
import time
from dataclasses import dataclass

PORT_FILE_WAIT_SECONDS = 10


def device_path():
    """The simulator's path when a test is given it through QV715_DEVICE."""
    return os.environ["QV715_DEVICE"]


@dataclass
class TraceEvent:
    ms: float
    text: str


TRACE_LINE = re.compile(r"^\s*(\d+\.\d+) (.*)$")


def parse_trace(text):
    events = []
    for line in text.splitlines():
        m = TRACE_LINE.match(line)
        if m:
            events.append(TraceEvent(float(m.group(1)), m.group(2).strip()))
    return events


class Device:
    """One qv715-device process; its exit status, standard error and trace
    once it has ended."""

    def __init__(self, binary, workdir, options=(), accept_timeout=60,
                 listen="127.0.0.1:0", trace=True, wait=True, protocol=None, launcher=None):
        """`protocol`: "rfc2217" serves the line as an RFC 2217 server;
        None, the device's default null-modem protocol.  `launcher`: runs
        the program another way (the Windows build under wine): it gives
        the argv and environment for the program's argv, and the program's
        name for a file path (see tests/wine/wine_device.py)."""
        if not os.path.exists(binary):
            raise FileNotFoundError(f"device simulator not built: {binary}")
        self.port_file = os.path.join(workdir, "device.port")
        self.trace_file = os.path.join(workdir, "device.trace") if trace else None
        self.stderr_file = os.path.join(workdir, "device.stderr")
        path = launcher.path if launcher else (lambda p: p)
        command = [binary, "--listen", listen, "--port-file", path(self.port_file),
                   "--accept-timeout", str(accept_timeout)]
        if trace:
            command += ["--trace", path(self.trace_file)]
        if protocol:
            command += ["--protocol", protocol]
        self.protocol = protocol
        self.host = listen.rsplit(":", 1)[0]
        command, env = launcher.command(command + list(options)) if launcher else (command + list(options), None)
        with open(self.stderr_file, "wb") as stderr:
            self.process = subprocess.Popen(command, stdin=subprocess.DEVNULL, env=env,
                                            stdout=stderr, stderr=stderr)
        # The moment the process ended, for windows that end at the device's
        # own close of the line.
        self.ended_at = None
        self._watcher = threading.Thread(target=self._watch, daemon=True)
        self._watcher.start()
        self.port = self.wait_port() if wait else None

    def _watch(self):
        self.process.wait()
        self.ended_at = time.monotonic()

    def wait_port(self, limit=PORT_FILE_WAIT_SECONDS):
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            try:
                with open(self.port_file) as f:
                    text = f.read()
                if text.endswith("\n"):
                    self.port = int(text)
                    return self.port
            except FileNotFoundError:
                pass
            if self.process.poll() is not None:
                raise RuntimeError(f"device exited with {self.process.returncode}: "
                                   + self.stderr())
            time.sleep(0.005)
        self.stop()
        raise RuntimeError("device wrote no port file")

    @property
    def target(self):
        """The hosted driver's setting for a line to the device: TCP, or RFC
        2217 when the device serves that (an IPv6 host in brackets)."""
        host = f"[{self.host}]" if ":" in self.host else self.host
        scheme = "rfc2217" if self.protocol == "rfc2217" else "tcp"
        return f"{scheme}:{host}:{self.port}"

    def serial_setting(self):
        # txdelay:0: DOSBox would hold data bytes for txdelay ms while it sends
        # modem-control changes at once, so a line change could overtake the
        # frame bytes before it; with 0 the peer sees them in the order made.
        return f"nullmodem server:127.0.0.1 port:{self.port} transparent:0 txdelay:0"

    def trace_text(self):
        """The trace so far (standard error when there is no trace file)."""
        path = self.trace_file or self.stderr_file
        try:
            with open(path, encoding="latin-1") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def events(self):
        return parse_trace(self.trace_text())

    def stderr(self):
        with open(self.stderr_file, encoding="latin-1") as f:
            return f.read()

    def stop(self):
        """Ends the process by its id if it is still running."""
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        self._watcher.join()

    def finish(self, wait_seconds=10):
        """Waits for the device to end (it does once its client closes the
        link), stopping it after wait_seconds; returns the trace events."""
        try:
            self.process.wait(timeout=wait_seconds)
        except subprocess.TimeoutExpired:
            pass
        self.stop()
        return self.events()


class NullModemStream:
    """The device's side of the null-modem protocol, however it is cut into
    chunks: feed() gives (True, byte) for each data byte and (False, byte)
    for each control byte (CTS 0x01, DSR 0x02, break 0x04)."""
    ESCAPE = 0xFF

    def __init__(self):
        self.after_escape = False

    def feed(self, chunk):
        out = []
        for b in chunk:
            if self.after_escape:
                self.after_escape = False
                out.append((b == self.ESCAPE, b))
            elif b == self.ESCAPE:
                self.after_escape = True
            else:
                out.append((True, b))
        return out


# --- Reading the trace ------------------------------------------------------

def is_data_from_driver(text):
    return re.fullmatch(r"> [0-9A-F]{2}", text) is not None


def is_data_from_device(text):
    return re.fullmatch(r"< [0-9A-F]{2}", text) is not None


def bytes_from_driver(events):
    """The data bytes the driver sent, in order."""
    return bytes(int(e.text[2:], 16) for e in events if is_data_from_driver(e.text))


def bytes_from_device(events):
    return bytes(int(e.text[2:], 16) for e in events if is_data_from_device(e.text))


LINES = re.compile(r"> lines DTR=(\d) RTS=(\d) BRK=(\d)")


def line_changes(events):
    """(index among all events, DTR, RTS) of each control event from the driver."""
    changes = []
    for k, e in enumerate(events):
        m = LINES.fullmatch(e.text)
        if m:
            changes.append((k, int(m.group(1)), int(m.group(2))))
    return changes


def reply_data_sent(events):
    """The reply data of the frame the device sent: its body after the six
    header bytes, up to the first ETX."""
    sent = bytes_from_device(events)
    body = sent[sent.index(0x02) + 1:]
    return body[:body.index(0x03)][6:]


def trace_listing(events):
    return "\n".join(f"{e.ms:10.3f} {e.text}" for e in events)
