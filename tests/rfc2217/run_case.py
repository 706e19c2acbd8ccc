#!/usr/bin/env python3
"""Whole runs of the hosted driver that only its RFC 2217 line can show: the
line's settings at the server, line errors, 0xFF data, IPv6, a modem state
reported late, the lock it shares with tcp: targets, servers that are not
there or misbehave, ser2net's relay, and pyserial's RFC 2217 client against
the simulator.  The exchanges every target runs, this line among them, are
in tests/e2e/cases.py.

    run_case.py --list                                   the case names
    run_case.py --driver QV715DOS --device QV715-DEVICE CASE
"""
import os
import re
import resource
import socket
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from busy_line import Traced, runs_on_a_busy_line  # noqa: E402
from case_runner import expect, expect_seconds, main  # noqa: E402
from device import bytes_from_driver, is_data_from_driver, line_changes  # noqa: E402
from frames import FAILED, NO_UART, command_frame, status_bytes  # noqa: E402
from hosted_run import run_driver, temp_workdir, write_command  # noqa: E402
from rfc2217_peers import Ser2net, rfc2217_device  # noqa: E402
from bad_server import BadServer  # noqa: E402

ABC = b"ab\r\nc\r\n"                       # joins to abc; second line "c": 5 s limits
ABC_FRAME = command_frame(b"abc")
OK = status_bytes("00", b"OK")
NO_CTS = ["--cts", "none", "--stx-delay", "60000"]
# The driver's memory stays what a run needs whatever a server sends.
MAX_RSS_KB = 64 * 1024
LOG_FILE = "qv715.log"


def read_log(workdir):
    path = os.path.join(workdir, LOG_FILE)
    if not os.path.exists(path):
        return None
    with open(path, "rb") as f:
        return f.read()


def log_texts(log):
    """The exchange log's lines without their times."""
    return [line[9:] for line in log.decode("latin-1").split("\r\n")[:-1]]


def run_against(opts, workdir, target, command=ABC):
    write_command(workdir, command)
    return run_driver(opts.driver, workdir, 1, {1: target})


def device_run(opts, device_args=(), command=ABC, listen="127.0.0.1"):
    with temp_workdir() as workdir:
        device = rfc2217_device(opts.device, workdir, device_args, listen=listen)
        run = run_against(opts, workdir, device.target, command)
        trace = Traced(device)
    return run, trace


def check_lines(trace):
    events = trace.events
    first = trace.texts().index("> 02")
    last = max(k for k, e in enumerate(events) if is_data_from_driver(e.text))
    before = [(d, r) for k, d, r in line_changes(events) if k < first]
    after = [(d, r) for k, d, r in line_changes(events) if k > last]
    expect(before[-2:] == [(1, 0), (1, 1)], "DTR then RTS must rise before the frame: %r\n%s" % (before, trace))
    expect(after == [(1, 0), (0, 0)], "RTS then DTR must fall at the end: %r\n%s" % (after, trace))


def check_exchange(run, trace, status=OK):
    expect(run.status == status, "status %r\n%s" % (run.status, trace))
    sent = bytes_from_driver(trace.events)
    expect(sent == ABC_FRAME, "driver sent %s\n%s" % (sent.hex(" "), trace))
    check_lines(trace)


# --- Against the simulator's server ------------------------------------------

def case_line_settings(opts):
    """The UART's settings reach the server as the driver programs them."""
    run, trace = device_run(opts)
    check_exchange(run, trace)
    settings = [e for e in trace.texts() if e.startswith("> set ")]
    for wanted in ("> set linestate-mask 1E", "> set modemstate-mask 33", "> set control flow 1",
                   "> set baud 9600", "> set datasize 8", "> set parity none", "> set stopsize 1"):
        expect(wanted in settings, "%r not in the trace:\n%s" % (wanted, trace))
    # The probe's 19200 baud goes out and comes back to 9600 before the frame.
    expect(settings.index("> set baud 19200") < len(settings) - 1 - settings[::-1].index("> set baud 9600"),
           "the line is not back at 9600 baud:\n%s" % trace)


def case_ipv6(opts):
    run, trace = device_run(opts, listen="::1")
    check_exchange(run, trace)


def case_reply_with_ff(opts):
    run, trace = device_run(opts, ["--reply-data-hex", "FF41FFFF"])
    check_exchange(run, trace, status_bytes("00", b"\xffA\xff\xff"))


def case_late_cts(opts):
    # A server that reports modem state by polling: CTS 4 s after the
    # acknowledge still counts within the 5 s limit.
    run, trace = device_run(opts, ["--cts", "4000"])
    check_exchange(run, trace)
    expect_seconds(run, 4, 5.5)


def line_error(at, kind):
    def run_case(opts):
        run, trace = device_run(opts, ["--line-error-at", "%d:%s" % (at, kind)])
        expect(run.status == FAILED, "status %r\n%s" % (run.status, trace))
        expect(any(re.fullmatch(r"< line-error [0-9A-F]{2}", e) for e in trace.texts()),
               "no line error reported:\n%s" % trace)
        note = "line error before reply byte %d: reply byte %d in the driver's log" % (at, at + 1)
        expect(note in trace.texts(), "no %r in the trace:\n%s" % (note, trace))
        expect_seconds(run, 0, 1)
    return run_case


def case_two_runs(opts):
    """A second run on a server in use gets no UART and leaves the first alone."""
    # The same host and port as a tcp: target is the same lock.
    first_status, (second, third), trace = runs_on_a_busy_line(
        opts.driver, lambda workdir, options: rfc2217_device(opts.device, workdir, options), ABC,
        lambda device: [device.target, device.target.replace("rfc2217:", "tcp:")])
    expect(second.status == NO_UART, "second run: %r" % second.status)
    expect(third.status == NO_UART, "tcp: run on the same target: %r" % third.status)
    expect(first_status == FAILED, "first run: %r" % first_status)
    expect(sum(e.startswith("connect ") for e in trace.texts()) == 1, "another run reached the device:\n%s" % trace)


def case_no_server(opts):
    with temp_workdir() as workdir:
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        run = run_against(opts, workdir, "rfc2217:127.0.0.1:%d" % port)
    expect(run.status == NO_UART, "status %r" % run.status)
    expect_seconds(run, 0, 1)


# --- Servers of the tests' own that misbehave ----------------------------------

def bad_server(mode, status, seconds, line=None):
    """`line`: the exchange log's `line:` text, when the run fails ({port}:
    the server's)."""
    def run_case(opts):
        with temp_workdir() as workdir:
            server = BadServer(mode, ABC_FRAME)
            before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
            write_command(workdir, ABC)
            run = run_driver(opts.driver, workdir, 1, {1: server.target}, settings={"QV715_LOG": LOG_FILE})
            rss = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
            server.finish()
            log = read_log(workdir) or b""
        expect(run.status == status, "%s: status %r" % (mode, run.status))
        expect_seconds(run, *seconds)
        expect(max(rss, before) < MAX_RSS_KB, "%s: the driver grew to %d kB" % (mode, rss))
        if line is not None:
            faults = [text[len("line: "):] for text in log_texts(log) if text.startswith("line: ")]
            wanted = line.format(port=server.port)
            expect(faults == [wanted], "%s: line faults %r in the log, expected %r" % (mode, faults, wanted))
    return run_case


# --- pyserial's RFC 2217 client against the simulator ------------------------

PYSERIAL_CLIENT = r"""
import sys, time, serial
port = serial.serial_for_url(sys.argv[1], baudrate=9600, bytesize=8, parity="N", stopbits=1, timeout=3)
port.dtr = False
port.rts = False
port.dtr = True
port.rts = True
port.write(bytes.fromhex(sys.argv[2]))
ack = port.read(1)


def cts():
    # pyserial raises until the server's first NOTIFY-MODEMSTATE has come,
    # which the device sends only when CTS changes, a moment after the
    # acknowledge: till then CTS is not up.
    try:
        return port.cts
    except serial.SerialException:
        return False


deadline = time.monotonic() + 5
while not cts() and time.monotonic() < deadline:
    time.sleep(0.01)
cts = cts()
reply = b""
while len(reply) < 12 and time.monotonic() < deadline + 3:
    reply += port.read(12 - len(reply))
port.rts = False
port.dtr = False
time.sleep(0.2)
port.close()
print(ack.hex(), int(cts), reply.hex())
"""


def case_pyserial_client(opts):
    with temp_workdir() as workdir:
        device = rfc2217_device(opts.device, workdir)
        out = subprocess.run(["/usr/bin/python3", "-c", PYSERIAL_CLIENT, "rfc2217://127.0.0.1:%d" % device.port,
                              ABC_FRAME.hex()], capture_output=True, text=True, timeout=30)
        trace = Traced(device)
    expect(out.returncode == 0, "pyserial client failed: %s\n%s" % (out.stderr, trace))
    ack, cts, reply = out.stdout.split()
    expect(ack == "14" and cts == "1", "ack %s, CTS %s\n%s" % (ack, cts, trace))
    expect(reply == "02" + b"000000OK".hex() + "030000", "reply %s" % reply)
    expect("frame 02 61 62 63 03 01 2B checksum ok" in trace.texts(), "no good frame:\n%s" % trace)
    for wanted in ("> set baud 9600", "> set datasize 8", "> set parity none", "> set stopsize 1"):
        expect(wanted in trace.texts(), "%r not in the trace:\n%s" % (wanted, trace))
    changes = [(d, r) for _, d, r in line_changes(trace.events)]
    for wanted in [(1, 0), (1, 1), (1, 0), (0, 0)]:
        expect(wanted in changes, "DTR/RTS %r never seen: %r\n%s" % (wanted, changes, trace))


# --- Through ser2net ----------------------------------------------------------

def ser2net_run(opts, device_args=(), attempts=3):
    """One driver run through ser2net to a fresh device.  ser2net relays a
    connection that comes at once without its modem state about one start
    in six: such a start (no connect seen, or no CTS relayed while the
    device raised it) is tried again with fresh processes."""
    for attempt in range(attempts):
        with temp_workdir() as workdir:
            device = rfc2217_device(opts.device, workdir, device_args)
            relay = Ser2net(workdir, device.port)
            try:
                run = run_against(opts, workdir, relay.target)
            finally:
                relay.stop()
            trace = Traced(device)
        if "frame " in trace.text or attempt == attempts - 1:
            return run, trace
    return run, trace


def case_ser2net_exchange(opts):
    run, trace = ser2net_run(opts)
    check_exchange(run, trace)
    expect("> set baud 9600" in trace.texts(), "the speed was not relayed:\n%s" % trace)


def ser2net_failing(device_args, seconds):
    def run_case(opts):
        run, trace = ser2net_run(opts, device_args)
        expect(run.status == FAILED, "status %r\n%s" % (run.status, trace))
        expect(bytes_from_driver(trace.events) == ABC_FRAME, "frame not relayed whole:\n%s" % trace)
        expect_seconds(run, *seconds)
    return run_case


CASES = {
    "line_settings": case_line_settings,
    "ipv6": case_ipv6,
    "reply_with_ff": case_reply_with_ff,
    "late_cts": case_late_cts,
    "parity_in_body": line_error(4, "parity"),
    "framing_at_etx": line_error(9, "framing"),
    "overrun_in_trailer": line_error(11, "overrun"),
    # Reported before the STX, the error marks the STX, whose own line status
    # the driver checks: a corrupted STX is a failed exchange.
    "error_on_stx": line_error(0, "parity"),
    "two_runs": case_two_runs,
    "no_server": case_no_server,
    "bad_refuse": bad_server("refuse", NO_UART, (0, 1),
                             line="the RFC 2217 server 127.0.0.1:{port} did not agree to the Com Port option"),
    "bad_silent": bad_server("silent", NO_UART, (2.9, 4), line="the RFC 2217 server 127.0.0.1:{port} did not "
                                                               "agree to the Com Port option within 3000 ms"),
    # The line ends at the fault, CTS with it: the body's 3 s limit runs
    # out, or the CTS wait's 5 s where the fault came before CTS was seen.
    "bad_endless_sub": bad_server("endless_sub", FAILED, (2.9, 5.5),
                                  line="the RFC 2217 server broke the Telnet protocol: "
                                       "a subnegotiation longer than 256 bytes"),
    "bad_iac_in_reply": bad_server("iac_in_reply", OK, (0, 1)),
    "bad_flood": bad_server("flood", FAILED, (1.9, 8)),
    "bad_garbage": bad_server("garbage", FAILED, (0, 1)),
    "pyserial_client": case_pyserial_client,
    "ser2net_exchange": case_ser2net_exchange,
    "ser2net_wrong_ack": ser2net_failing(["--ack", "06"], (0, 2)),
    "ser2net_no_cts": ser2net_failing(NO_CTS, (5, 7)),
    "ser2net_peer_gone": ser2net_failing(["--drop-at", "reply:3"], (0, 7)),
}


if __name__ == "__main__":
    sys.exit(main(CASES))
