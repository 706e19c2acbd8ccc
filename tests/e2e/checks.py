"""What every target's run of a case is checked against, from the status
file and the device's trace."""
import os
import re
from dataclasses import dataclass

from device import (bytes_from_device, bytes_from_driver, is_data_from_driver, line_changes,
                    parse_trace, reply_data_sent, trace_listing)
from frames import command_frame, frame_trace_line


# Every hosted run keeps an exchange log, in its working directory.
LOG_FILE = "qv715.log"


def read_log(workdir, name=LOG_FILE):
    """The exchange log's bytes, or None where the run left none."""
    try:
        with open(os.path.join(workdir, name), "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


class CaseFailed(AssertionError):
    pass


def check(condition, message):
    if not condition:
        raise CaseFailed(message)


@dataclass
class Outcome:
    """What a runner brings back from one run of a case."""
    status: bytes                  # qv715.sts, or None
    events: list                   # the device's trace
    device_ended_at: float = None  # time.monotonic() of the device's end
    driver_ended_at: float = None  # ... and of the driver's, as the runner saw it
    log: str = ""                  # the runner's own diagnostics
    log_asked: bool = False        # the runner set QV715_LOG for the run
    exchange_log: bytes = None     # ... and this is the log the run left
    # Where the trace differs from the one it must equal (a target that
    # compares it with another run's), or None.
    trace_mismatch: str = None

    def report(self):
        return f"trace:\n{trace_listing(self.events)}\n{self.log}"


def first_event(events, prefix):
    for e in events:
        if e.text.startswith(prefix):
            return e
    raise CaseFailed(f"no '{prefix}' in the trace")


def rts_fall(events):
    """The fall of RTS at the end of the exchange (DTR stays up for it)."""
    for k, dtr, rts in reversed(line_changes(events)):
        if (dtr, rts) == (1, 0):
            return events[k]
    raise CaseFailed("RTS never fell")


def check_frame(case, events):
    frame = command_frame(case.text)
    frames = [e.text for e in events if e.text.startswith("frame ")]
    check(frames == [frame_trace_line(frame)], f"frames {frames}, expected {frame_trace_line(frame)}")
    sent = bytes_from_driver(events)
    check(sent == frame, f"the driver sent {sent.hex(' ')}, expected {frame.hex(' ')}")


def check_line_order(case, events):
    """DTR, then RTS, up before the frame's first byte; after its last byte
    RTS falls, then DTR, and nothing else changes."""
    data = [k for k, e in enumerate(events) if is_data_from_driver(e.text)]
    check(data, "the driver sent nothing")
    changes = line_changes(events)
    before = [(d, r) for k, d, r in changes if k < data[0]]
    check(before[-2:] == [(1, 0), (1, 1)], f"DTR then RTS must rise before the frame: {before}")
    if case.device_closes:
        return
    after = [(d, r) for k, d, r in changes if k > data[-1]]
    check(after == [(1, 0), (0, 0)], f"RTS then DTR must fall at the end: {after}")


def waited_seconds(case, outcome, modem_lines):
    """Seconds from the window's start event to the end of the exchange."""
    start = first_event(outcome.events, case.window.start)
    if case.device_closes:
        # The device saw nothing after its close: the end is the driver's,
        # as the runner saw it, counted from the device's own end.
        check(outcome.driver_ended_at and outcome.device_ended_at,
              "the runner did not time the driver's end")
        return outcome.driver_ended_at - outcome.device_ended_at
    # Without modem lines the line's end at the device is the runner closing
    # it when the driver has ended.
    end = rts_fall(outcome.events) if modem_lines else first_event(outcome.events, "closed by peer")
    return (end.ms - start.ms) / 1000


LOG_BYTE = re.compile(r"([<>]) ([0-9A-F]{2})")


def check_exchange_log(case, log, events):
    """One cause line, the case's, for a failure; for a success none, and
    the bytes on the line as the device saw them."""
    check(log is not None and log.endswith(b"\r\n"), f"no exchange log, or one not ended by CR LF: {log!r}")
    lines = [line[9:] for line in log.decode("latin-1").split("\r\n")[:-1]]
    causes = [line[len("cause: "):] for line in lines if line.startswith("cause: ")]
    if case.cause is not None:
        check(len(causes) == 1 and re.fullmatch(case.cause, causes[0]),
              f"cause lines {causes}, expected one matching '{case.cause}'")
        return
    check(causes == [], f"cause lines {causes} in a successful run")
    marked = [LOG_BYTE.fullmatch(line) for line in lines]
    def logged(direction):
        return bytes(int(m.group(2), 16) for m in marked if m and m.group(1) == direction)
    sent, seen = logged(">"), bytes_from_driver(events)
    check(sent == seen, f"the log's bytes sent {sent.hex(' ')}, the device saw {seen.hex(' ')}")
    # The driver takes the reply up to its trailer; the device may send more.
    received, device_sent = logged("<"), bytes_from_device(events)
    check(len(received) > 0 and device_sent.startswith(received),
          f"the log's bytes received {received.hex(' ')}, the device sent {device_sent.hex(' ')}")


# Where the exchange log has no like of a window's start on the device's
# trace: the frame's end is the last byte the driver sent before it, a break
# comes after the last byte the driver took.
LAST_LOG_EVENT_BEFORE = {"frame ": "> ", "< break": "< "}
# The PC's timer against the device's clock: never ahead by more than the
# 20 ms an emulator catches up at once and the line's own delays.
PC_AHEAD_SECONDS = 0.05


def pc_waited_seconds(case, log):
    """Seconds from the window's start to the fall of RTS on the PC's own
    timer, as its exchange log times them."""
    events = parse_trace(log.decode("latin-1"))
    end = rts_fall_in_log(events)
    start = case.window.pc_start or case.window.start
    if start in LAST_LOG_EVENT_BEFORE:
        data = [e for e in events if LOG_BYTE.fullmatch(e.text) and e.ms <= end.ms
                and e.text.startswith(LAST_LOG_EVENT_BEFORE[start])]
        check(data, f"no byte in the exchange log before '{start}'")
        return (end.ms - data[-1].ms) / 1000
    return (end.ms - first_event(events, start).ms) / 1000


def rts_fall_in_log(events):
    for e in reversed(events):
        if e.text == "> lines DTR=1 RTS=0":
            return e
    raise CaseFailed("the exchange log has no fall of RTS")


def check_window(case, outcome, modem_lines, pc_timer):
    """The window; on an emulated PC (`pc_timer`) on the PC's own timer,
    with the device's clock bounding it from below only.  Says how long the
    exchange took."""
    window = case.window
    waited = waited_seconds(case, outcome, modem_lines)
    said = f"ended {waited:.3f} s after '{window.start}'"
    if not pc_timer:
        check(window.low <= waited <= window.high,
              f"{said}, expected {window.low:.2f} to {window.high:.2f} s")
        return said
    check(window.low <= waited, f"{said} on the device's clock, expected {window.low:.2f} s or more")
    check(outcome.exchange_log is not None, "no exchange log, whose times are the PC's")
    pc_waited = pc_waited_seconds(case, outcome.exchange_log)
    said += f" ({pc_waited:.3f} s on the PC's timer)"
    check(window.low <= pc_waited <= window.pc_high,
          f"{said}, expected {window.low:.2f} to {window.pc_high:.2f} s on the PC's timer")
    check(pc_waited <= waited + PC_AHEAD_SECONDS, f"{said}: the PC's timer ran ahead")
    return said


def check_outcome(case, outcome, modem_lines, pc_timer=False):
    """Raises CaseFailed; on success, says how long the exchange took."""
    events = outcome.events
    expected = case.status
    if expected is None:
        expected = b"00\r\n" + reply_data_sent(events) + b"\r\n"
    check(outcome.status == expected, f"status {outcome.status!r}, expected {expected!r}")
    check(outcome.trace_mismatch is None, f"trace: {outcome.trace_mismatch}")
    check_frame(case, events)
    if modem_lines:
        check_line_order(case, events)
    if outcome.log_asked:
        check_exchange_log(case, outcome.exchange_log, events)
    if case.window:
        return check_window(case, outcome, modem_lines, pc_timer)
    return ""
