"""The trace parser, line by line, against literal events: line states are
the integers 0 and 1, bytes are bytes, times and connections numbers."""
import pytest

from qv715 import TraceEvent
from qv715.trace import parse_trace


@pytest.mark.parametrize("line, event", [
    ("   1.032 > lines DTR=1 RTS=0 BRK=0",
     TraceEvent(1.032, 1, "lines", "> lines DTR=1 RTS=0 BRK=0", ">",
                lines={"DTR": 1, "RTS": 0, "BRK": 0})),
    ("  15.448 < lines CTS=1 DSR=0",
     TraceEvent(15.448, 1, "lines", "< lines CTS=1 DSR=0", "<", lines={"CTS": 1, "DSR": 0})),
    ("   2.146 > 02", TraceEvent(2.146, 1, "byte", "> 02", ">", b"\x02")),
    ("  13.441 < FF", TraceEvent(13.441, 1, "byte", "< FF", "<", b"\xff")),
    ("   8.397 frame 02 61 62 63 03 01 2B checksum ok",
     TraceEvent(8.397, 1, "frame", "frame 02 61 62 63 03 01 2B checksum ok", ">",
                b"\x02abc\x03\x01\x2b", checksum_ok=True)),
    ("   8.397 frame 02 61 03 00 00 checksum bad",
     TraceEvent(8.397, 1, "frame", "frame 02 61 03 00 00 checksum bad", ">",
                b"\x02a\x03\x00\x00", checksum_ok=False)),
    ("   8.397 answer: rule 12 (line 40)",
     TraceEvent(8.397, 1, "answer", "answer: rule 12 (line 40)", rule=12, rule_line=40)),
    ("   8.397 answer: command line", TraceEvent(8.397, 1, "answer", "answer: command line")),
    ("  20.571 < break", TraceEvent(20.571, 1, "break", "< break", "<")),
    ("  21.016 closed by peer", TraceEvent(21.016, 1, "closed", "closed by peer")),
    ("  22.213 stopped by signal", TraceEvent(22.213, 1, "other", "stopped by signal")),
])
def test_each_kind_of_line(line, event):
    text = "   0.000 connect 127.0.0.1:60554 (connection 1)\n" + line + "\n"
    assert parse_trace(text) == [
        TraceEvent(0.0, 1, "connect", "connect 127.0.0.1:60554 (connection 1)"), event]


def test_line_states_are_the_integers_0_and_1():
    [event] = parse_trace("   1.032 > lines DTR=1 RTS=0 BRK=0\n")
    assert [(name, type(value), value) for name, value in event.lines.items()] == [
        ("DTR", int, 1), ("RTS", int, 0), ("BRK", int, 0)]


def test_connections_are_counted_and_lines_that_are_no_event_skipped():
    text = ("   0.000 connect 127.0.0.1:1 (connection 4)\n"
            "   1.000 > 41\n"
            "not an event\n"
            "\n"
            "   0.000 connect 127.0.0.1:2\n"
            "   0.500 < 42\n")
    assert [(e.ms, e.connection, e.kind, e.data) for e in parse_trace(text)] == [
        (0.0, 4, "connect", b""), (1.0, 4, "byte", b"A"),
        (0.0, 5, "connect", b""), (0.5, 5, "byte", b"B")]
