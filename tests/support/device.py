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
import sys
import threading
import time

# The package's own simulator and trace parser, from this tree.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "python"))
import qv715  # noqa: E402
from qv715.trace import TraceEvent, parse_trace  # noqa: E402,F401

PORT_FILE_WAIT_SECONDS = 10


def device_path():
    """The simulator's path when a test is given it through QV715_DEVICE."""
    return os.environ["QV715_DEVICE"]


class Device(qv715.Device):
    """One qv715-device process, its files in the test's workdir and kept
    there; its exit status, standard error and trace once it has ended.
    It answers one connection unless its options say --serve."""

    def __init__(self, binary, workdir, options=(), accept_timeout=60,
                 listen="127.0.0.1:0", trace=True, wait=True, protocol=None, launcher=None):
        """`protocol`: "rfc2217" serves the line as an RFC 2217 server;
        None, the device's default null-modem protocol.  `launcher`: runs
        the program another way (the Windows build under wine): it gives
        the argv and environment for the program's argv, and the program's
        name for a file path (see tests/wine/wine_device.py)."""
        if not os.path.exists(binary):
            raise FileNotFoundError(f"device simulator not built: {binary}")
        super().__init__("--accept-timeout", accept_timeout, *options,
                         protocol=protocol or "null-modem", serve=False, program=binary,
                         listen=listen, folder=workdir, trace=trace, launcher=launcher)
        self.start(wait=False)
        # The moment the process ended, for windows that end at the device's
        # own close of the line.
        self.ended_at = None
        self._watcher = threading.Thread(target=self._watch, daemon=True)
        self._watcher.start()
        if wait:
            self.wait_port()

    def _watch(self):
        self.process.wait()
        self.ended_at = time.monotonic()

    def wait_end(self, timeout):
        """Waits for the process to end by itself: its exit status, with
        ended_at set (subprocess.TimeoutExpired past `timeout` s)."""
        status = self.process.wait(timeout)
        self._watcher.join()
        return status

    def wait_port(self, limit=PORT_FILE_WAIT_SECONDS):
        try:
            return self.wait_listening(limit)
        except (ValueError, RuntimeError) as e:
            self.stop()
            raise RuntimeError(str(e)) from None

    @property
    def target(self):
        """The hosted driver's setting for a line to the device: TCP, or RFC
        2217 when the device serves that (an IPv6 host in brackets)."""
        return self.line

    def target_named(self, host):
        """The setting for a line that reaches the device under the name
        `host` (a name the driver looks up, or an address)."""
        return self.line_named(host)

    def serial_setting(self):
        # txdelay:0: DOSBox would hold data bytes for txdelay ms while it sends
        # modem-control changes at once, so a line change could overtake the
        # frame bytes before it; with 0 the peer sees them in the order made.
        return f"nullmodem server:127.0.0.1 port:{self.port} transparent:0 txdelay:0"

    def events(self):
        return parse_trace(self.trace_text())

    def stop(self):
        """Ends the process by its id (SIGKILL) if it is still running."""
        self.kill()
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


# --- Reading the trace (events of the package's parser) -----------------------

def is_data_from_driver(text):
    return re.fullmatch(r"> [0-9A-F]{2}", text) is not None


def is_data_from_device(text):
    return re.fullmatch(r"< [0-9A-F]{2}", text) is not None


def bytes_from_driver(events):
    """The data bytes the driver sent, in order."""
    return b"".join(e.data for e in events if e.kind == "byte" and e.direction == ">")


def bytes_from_device(events):
    return b"".join(e.data for e in events if e.kind == "byte" and e.direction == "<")


def line_changes(events):
    """(index among all events, DTR, RTS) of each control event from the driver."""
    return [(k, e.lines["DTR"], e.lines["RTS"]) for k, e in enumerate(events)
            if e.kind == "lines" and e.direction == ">"]


def reply_data_sent(events):
    """The reply data of the frame the device sent: its body after the six
    header bytes, up to the first ETX."""
    sent = bytes_from_device(events)
    body = sent[sent.index(0x02) + 1:]
    return body[:body.index(0x03)][6:]


def trace_listing(events):
    return "\n".join(f"{e.ms:10.3f} {e.text}" for e in events)
