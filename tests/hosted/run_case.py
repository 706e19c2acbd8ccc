#!/usr/bin/env python3
"""End-to-end cases of the hosted driver: qv715dos over its TCP line against
qv715-device, and over a pseudo-terminal against a small peer of our own.

    run_case.py --driver QV715DOS --device QV715-DEVICE CASE
"""
import argparse
import os
import socket
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from hosted_run import (Device, bytes_from_driver, command_frame, line_changes, run_driver,  # noqa: E402
                        start_driver, finish_driver, status_bytes, temp_workdir, trace_events,
                        write_command)

ABC = b"ab\r\nc\r\n"                       # joins to abc; second line "c": 5 s limit
ABC_FRAME = command_frame(b"abc")           # 02 61 62 63 03 01 2B
FAILED = status_bytes("03")
NO_UART = status_bytes("11", b"Error port")
# The device plays its reply on time even without CTS; held back past the
# run's end, it leaves the line quiet while the driver waits for CTS.
NO_CTS = ["--cts", "none", "--stx-delay", "60000"]


class Failure(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise Failure(message)


def expect_seconds(run, low, high):
    expect(low <= run.seconds < high, "the run took %.2f s, expected %.1f to %.1f s" % (run.seconds, low, high))


def device_run(opts, device_args=(), command=ABC, com=1, settings=None):
    """One driver run against a fresh device; the run and the device's trace."""
    with temp_workdir() as workdir:
        device = Device(opts.device, workdir, device_args)
        write_command(workdir, command)
        env = {"QV715_COM%d" % com: device.target, "QV715_LOCK_DIR": workdir}
        env.update(settings or {})
        run = run_driver(opts.driver, workdir, com, env)
        trace = device.finish()
    return run, trace


def check_exchange(run, trace):
    expect(run.status == status_bytes("00", b"OK"), "status %r" % run.status)
    expect("frame 02 61 62 63 03 01 2B checksum ok" in trace, "no good frame in the trace:\n" + trace)
    expect(bytes_from_driver(trace) == ABC_FRAME, "driver sent %s" % bytes_from_driver(trace).hex(" "))
    events = trace_events(trace)
    first_byte = next(k for k, (_, e) in enumerate(events) if e == "> 02")
    last_byte = max(k for k, (_, e) in enumerate(events) if e.startswith("> ") and len(e) == 4)
    before = [(d, r) for k, d, r in line_changes(trace) if k < first_byte]
    after = [(d, r) for k, d, r in line_changes(trace) if k > last_byte]
    expect(before[-2:] == [(1, 0), (1, 1)], "DTR then RTS must rise before the frame: %r\n%s" % (before, trace))
    expect(after == [(1, 0), (0, 0)], "RTS then DTR must fall at the end: %r\n%s" % (after, trace))


def case_exchange(opts):
    check_exchange(*device_run(opts))


def com_case(com):
    def run_case(opts):
        # COM1's variable points nowhere, so only COMn's own variable can work.
        check_exchange(*device_run(opts, com=com, settings={"QV715_COM1": "/nonexistent/tty"}))
    return run_case


def failing(device_args, seconds, command=ABC, frame=ABC_FRAME, peer_stays=True):
    """A run that must end in "03" after the given time, with the whole frame
    sent and (while the device is still there to see it) DTR and RTS low."""
    def run_case(opts):
        run, trace = device_run(opts, device_args, command=command)
        expect(run.status == FAILED, "status %r\n%s" % (run.status, trace))
        expect(bytes_from_driver(trace) == frame, "frame not sent whole:\n" + trace)
        if peer_stays:
            expect(line_changes(trace)[-1][1:] == (0, 0), "lines left up:\n" + trace)
        expect_seconds(run, *seconds)
    return run_case


def case_etx_in_header(opts):
    # The first ETX ends the body wherever it stands; the two bytes after it
    # are the trailer and the reply data is empty.
    run, trace = device_run(opts, ["--reply-hex", "02 30 30 03 30 30 30 4F 4B 03 00 00".replace(" ", "")])
    expect(run.status == status_bytes("00", b""), "status %r\n%s" % (run.status, trace))


def case_longest_reply(opts):
    run, trace = device_run(opts, ["--reply-body-length", "1019"])
    expect(run.status is not None and run.status.startswith(b"00\r\n"), "status %r" % run.status)
    expect(len(run.status) == 4 + 1013 + 2, "reply data of %d bytes" % (len(run.status) - 6))


def no_uart(setting_for):
    def run_case(opts):
        with temp_workdir() as workdir:
            write_command(workdir, ABC)
            run = run_driver(opts.driver, workdir, 1, {"QV715_COM1": setting_for(workdir),
                                                       "QV715_LOCK_DIR": workdir})
        expect(run.status == NO_UART, "status %r" % run.status)
        expect_seconds(run, 0, 3)
    return run_case


def refused_port(_workdir):
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()   # nothing listens there now
    return "tcp:127.0.0.1:%d" % port


def case_two_runs(opts):
    """A second run on a port in use gets no UART and leaves the first alone."""
    with temp_workdir() as first_dir, temp_workdir() as second_dir:
        device = Device(opts.device, first_dir, NO_CTS)
        env = {"QV715_COM1": device.target, "QV715_LOCK_DIR": first_dir}
        write_command(first_dir, ABC)
        write_command(second_dir, ABC)
        started = time.monotonic()
        first = start_driver(opts.driver, first_dir, 1, env)
        while "frame " not in device.trace_now():
            expect(time.monotonic() - started < 10, "first run never sent its frame")
            time.sleep(0.01)
        second = run_driver(opts.driver, second_dir, 1, env)
        first_status, _ = finish_driver(first, first_dir, started, 30)
        trace = device.finish()
    expect(second.status == NO_UART, "second run: %r" % second.status)
    expect(first_status == FAILED, "first run: %r" % first_status)
    expect(trace.count("connect ") == 1, "the second run reached the device:\n" + trace)
    expect(bytes_from_driver(trace) == ABC_FRAME, "bytes mixed into the exchange:\n" + trace)


def case_pty(opts):
    """The tty line's data path: the frame arrives on the master side as sent,
    the acknowledge gets through, and since a pty has no CTS the run ends in
    "03" after the 5 s CTS limit (2 s would mean the acknowledge was lost)."""
    master, slave = os.openpty()
    name = os.ttyname(slave)
    received = bytearray()
    done = threading.Event()

    def device_side():
        acknowledged = False
        while not done.is_set():
            try:
                chunk = os.read(master, 256) if _readable(master) else b""
            except OSError:
                break
            received.extend(chunk)
            if not acknowledged and len(received) >= len(ABC_FRAME):
                os.write(master, bytes([0x14]))
                acknowledged = True

    peer = threading.Thread(target=device_side, daemon=True)
    peer.start()
    try:
        with temp_workdir() as workdir:
            write_command(workdir, ABC)
            run = run_driver(opts.driver, workdir, 1, {"QV715_COM1": name})
    finally:
        done.set()
        peer.join(5)
        os.close(master)
        os.close(slave)
    expect(bytes(received) == ABC_FRAME, "master side got %s" % bytes(received).hex(" "))
    expect(run.status == FAILED, "status %r" % run.status)
    expect_seconds(run, FIVE_SECOND_LIMIT_RUN[0], FIVE_SECOND_LIMIT_RUN[1])


def _readable(fd):
    import select
    return bool(select.select([fd], [], [], 0.02)[0])


# A 5 s limit is 91 ticks at the PC's 1193182 / 65536 a second: 4.998 s
# from the clock's first reading, a few milliseconds after the run starts.
FIVE_SECOND_LIMIT_RUN = (4.95, 7)


def long_limit(code):
    """These second lines give a 30 s CTS limit: 546 ticks at the PC's
    1193182 / 65536 a second, 29.989 s from the clock's first reading."""
    return failing(NO_CTS, (29.9, 33), command=b"Q\r\n" + code + b"\r\n",
                   frame=command_frame(b"Q" + code))


CASES = {
    "exchange": case_exchange,
    "com2": com_case(2),
    "com3": com_case(3),
    "com4": com_case(4),
    "wrong_ack": failing(["--ack", "06"], seconds=(0, 1.5)),
    # Nothing at all for longer than the 2 s acknowledge limit.
    "no_ack": failing(["--ack", "none", "--stx-delay", "4000"], seconds=(2, 4)),
    "no_cts": failing(NO_CTS, seconds=FIVE_SECOND_LIMIT_RUN),
    "no_stx": failing(["--stx-delay", "8000"], seconds=FIVE_SECOND_LIMIT_RUN),
    "etx_in_header": case_etx_in_header,
    "break_in_body": failing(["--break-at", "4"], seconds=(0, 1.5)),
    "longest_reply": case_longest_reply,
    "reply_too_long": failing(["--reply-body-length", "1020"], seconds=(0, 3)),
    # Gone after STX and three header bytes: the body's 3 s run out.
    "peer_gone": failing(["--drop-at", "reply:4"], seconds=(3, 4.5), peer_stays=False),
    "no_peer": no_uart(refused_port),
    "no_device": no_uart(lambda workdir: os.path.join(workdir, "no-such-tty")),
    "not_a_tty": no_uart(lambda workdir: "/dev/null"),
    "two_runs": case_two_runs,
    "pty": case_pty,
    "limit_12": long_limit(b"12"),
    "limit_24": long_limit(b"24"),
    "limit_22": long_limit(b"22"),
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", required=True)
    parser.add_argument("--device", required=True)
    parser.add_argument("case", choices=sorted(CASES))
    opts = parser.parse_args()
    try:
        CASES[opts.case](opts)
    except Failure as failure:
        print("FAILED:", failure)
        return 1
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
