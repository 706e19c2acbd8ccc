"""The device simulator's trace, one event a line, parsed."""
import re
from dataclasses import dataclass, field
from typing import Dict, Optional

# Milliseconds since the connection was accepted, then the event.
_LINE = re.compile(r"^\s*(\d+\.\d+) (.*)$")
_CONNECT = re.compile(r"connect (\S+)(?: \(connection (\d+)\))?$")
_BYTE = re.compile(r"([<>]) ([0-9A-F]{2})$")
_LINES = re.compile(r"([<>]) lines ((?:[A-Z]+=\d ?)+)$")
_FRAME = re.compile(r"frame ((?:[0-9A-F]{2} ?)+) checksum (ok|bad)")
_ANSWER = re.compile(r"answer: (?:rule (\d+) \(line (\d+)\)|command line)")


@dataclass
class TraceEvent:
    """One trace line.

    ms          time since the connection was accepted
    connection  which connection of the device (1 for the first)
    kind        "connect", "byte", "lines", "frame", "answer", "break",
                "closed" or "other"
    direction   ">" from the driver, "<" to it, None for neither
    data        the byte (kind "byte") or the frame's bytes (kind "frame")
    lines       {"DTR": 1, "RTS": 1, "BRK": 0} or {"CTS": 1, "DSR": 1}
    checksum_ok for a frame, whether its checksum was right
    rule        for an answer, the number of the rule that answered (None:
                the command line's answer); rule_line its line in the file
    text        the event as the trace wrote it
    """
    ms: float
    connection: int
    kind: str
    text: str
    direction: Optional[str] = None
    data: bytes = b""
    lines: Dict[str, int] = field(default_factory=dict)
    checksum_ok: Optional[bool] = None
    rule: Optional[int] = None
    rule_line: Optional[int] = None


def _hex(text):
    return bytes.fromhex(text)


def _event(ms, connection, text):
    m = _BYTE.fullmatch(text)
    if m:
        return TraceEvent(ms, connection, "byte", text, m.group(1), _hex(m.group(2)))
    m = _LINES.fullmatch(text)
    if m:
        lines = {k: int(v) for k, v in (pair.split("=") for pair in m.group(2).split())}
        return TraceEvent(ms, connection, "lines", text, m.group(1), lines=lines)
    m = _FRAME.match(text)
    if m:
        return TraceEvent(ms, connection, "frame", text, ">", _hex(m.group(1)),
                          checksum_ok=m.group(2) == "ok")
    m = _ANSWER.match(text)
    if m:
        rule = int(m.group(1)) if m.group(1) else None
        rule_line = int(m.group(2)) if m.group(2) else None
        return TraceEvent(ms, connection, "answer", text, rule=rule, rule_line=rule_line)
    if text == "< break":
        return TraceEvent(ms, connection, "break", text, "<")
    if text.startswith("closed by "):
        return TraceEvent(ms, connection, "closed", text)
    return TraceEvent(ms, connection, "other", text)


def parse_trace(text):
    """The events of a trace, each with the connection it belongs to."""
    events = []
    connection = 0
    for entry in text.splitlines():
        m = _LINE.match(entry)
        if not m:
            continue
        ms, event = float(m.group(1)), m.group(2).strip()
        connect = _CONNECT.match(event)
        if connect:
            connection = int(connect.group(2)) if connect.group(2) else connection + 1
            events.append(TraceEvent(ms, connection, "connect", event))
        else:
            events.append(_event(ms, connection, event))
    return events
