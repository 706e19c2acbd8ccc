"""The status file qv715.sts and the exchange log, read back into a result."""
import re
from dataclasses import dataclass, field
from typing import Optional

STATUS_FILE = "qv715.sts"
LOG_FILE = "qv715.log"


@dataclass
class Result:
    """The outcome of one exchange.

    code      "00", "01", "03" or "11"; None when no status file was written
    data      the reply data (for "00"), with the status file's CR LF for
              each LF of the reply undone; b"" otherwise
    cause     why it failed, from the exchange log (None with the log off or
              for "00"), or what is known when there is no status file
    log_text  the exchange log (None with the log off)
    status    the status file's bytes (None when there is none)
    """
    code: Optional[str]
    data: bytes
    cause: Optional[str]
    log_text: Optional[str] = field(repr=False)
    status: Optional[bytes]

    @property
    def ok(self):
        return self.code == "00"


def parse_status(status):
    """(code, data) of a status file: two lines, each ended by CR LF; the
    reply data may span several of them."""
    head, sep, rest = status.partition(b"\r\n")
    if not sep or not rest.endswith(b"\r\n"):
        return None, b""
    code = head.decode("latin-1")
    if code != "00":
        return code, b""
    return code, rest[:-2].replace(b"\r\n", b"\n")


# Milliseconds to a tenth, right-aligned, then the event.
_LOG_LINE = re.compile(r"^\s*\d+\.\d (.*)$")


def log_cause(log_text):
    """The log's cause line, with the platform's reason for the line when it
    gives one (the `line:` text right after the cause: one told earlier, as
    the port was found, says how the run came by its line); None for a run
    that failed nowhere."""
    cause = line = first_line = None
    previous = ""
    for entry in log_text.splitlines():
        m = _LOG_LINE.match(entry)
        event = m.group(1) if m else ""
        if event.startswith("cause: ") and cause is None:
            cause = event[len("cause: "):]
        elif event.startswith("line: "):
            if first_line is None:
                first_line = event[len("line: "):]
            if line is None and previous.startswith("cause: "):
                line = event[len("line: "):]
        previous = event
    if cause is None:
        return first_line
    return f"{cause} ({line})" if line else cause
