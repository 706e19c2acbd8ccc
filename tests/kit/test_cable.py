#!/usr/bin/env python3
"""qv715 cable against the simulator's loop-back plug (qv715-device
--loopback) over tcp: and rfc2217:, each pair cut in turn; a device in
place of the plug; a pty, which has no modem lines; a line another run
holds.

    test_cable.py --driver QV715DOS --device QV715-DEVICE --kit QV715 CASE
"""
import fcntl
import os
import pty
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from case_runner import expect, main  # noqa: E402
from device import Device, bytes_from_driver  # noqa: E402
from kit_run import run_kit  # noqa: E402

TEST_BYTES = bytes([0x55, 0xAA, 0x00, 0xFF, 0x0F, 0xF0, 0x01, 0x80, 0x7F, 0xFE, 0x03, 0x14]) + b"QV75"

DATA_WORKS = "TX \u2192 RX: works: 16 bytes sent at 9600 8N1 came back unchanged"
DATA_CUT = ("TX \u2192 RX: 16 bytes sent, nothing came back: no loop-back plug in place, "
            "or the cable does not carry TX/RX")
RTS_WORKS = "RTS \u2192 CTS: works: CTS followed RTS up and down"
RTS_CUT = "RTS \u2192 CTS: no change seen: the cable does not carry RTS/CTS"
DSR_WORKS = "DTR \u2192 DSR: works: DSR followed DTR up and down"
DSR_CUT = "DTR \u2192 DSR: no change seen: the cable does not carry DTR/DSR"
DCD_NETWORK = "DTR \u2192 DCD: not seen: a tcp: or rfc2217: line carries CTS and DSR, not DCD"
WHOLE = "The cable carries every wire the driver needs."
NOT_WHOLE = "Not every wire came through: see above."

# Each cut with the report's lines for the data and the two pairs a network
# line carries, and the exit status.
CUTS = [
    ([], [DATA_WORKS, RTS_WORKS, DSR_WORKS, DCD_NETWORK], WHOLE, 0),
    (["tx-rx"], [DATA_CUT, RTS_WORKS, DSR_WORKS, DCD_NETWORK], NOT_WHOLE, 1),
    (["rts-cts"], [DATA_WORKS, RTS_CUT, DSR_WORKS, DCD_NETWORK], NOT_WHOLE, 1),
    (["dtr-dsr"], [DATA_WORKS, RTS_WORKS, DSR_CUT, DCD_NETWORK], NOT_WHOLE, 1),
    (["rts-cts", "dtr-dsr", "tx-rx"], [DATA_CUT, RTS_CUT, DSR_CUT, DCD_NETWORK], NOT_WHOLE, 1),
]


def report(run):
    """The report's lines after the heading."""
    return run.out.decode("utf-8").splitlines()[1:]


def plug_cases(opts, protocol):
    for cuts, pairs, verdict, status in CUTS:
        with tempfile.TemporaryDirectory() as workdir:
            options = ["--loopback"] + [w for cut in cuts for w in ("--loopback-cut", cut)]
            d = Device(opts.device, workdir, options, accept_timeout=30, protocol=protocol)
            run = run_kit(opts.kit, ["cable", d.target], workdir)
            events = d.finish()
            lines = report(run)
            expect(run.returncode == status, "%s %s: %r" % (protocol, cuts, run))
            expect(lines[:4] == pairs, "%s %s: %s" % (protocol, cuts, "\n".join(lines)))
            expect(lines[-1] == verdict, "%s %s: %s" % (protocol, cuts, "\n".join(lines)))
            sent = bytes_from_driver(events)
            expect(sent == TEST_BYTES, "%s %s: the plug got %r" % (protocol, cuts, sent))


def plug_over_tcp(opts):
    plug_cases(opts, None)


def plug_over_rfc2217(opts):
    plug_cases(opts, "rfc2217")


def device_in_place_of_a_plug(opts):
    """The simulator as the device, CTS and DSR up from the start: the report
    names what it drives and that the data test needs a plug; the device saw
    the test bytes and no command frame."""
    with tempfile.TemporaryDirectory() as workdir:
        d = Device(opts.device, workdir, ["--cts", "early"], accept_timeout=30)
        run = run_kit(opts.kit, ["cable", d.target], workdir)
        events = d.finish()
        lines = report(run)
        expect(run.returncode == 1, repr(run))
        expect("The far end drives DSR, CTS with DTR and RTS low: a device, not a loop-back plug. "
               "It holds DSR: it is powered and wired." in lines, "\n".join(lines))
        expect("The data test needs a loop-back plug in place of the device." in lines, "\n".join(lines))
        expect(lines[1].startswith("RTS \u2192 CTS: CTS stays high"), "\n".join(lines))
        expect(bytes_from_driver(events) == TEST_BYTES, repr(bytes_from_driver(events)))
        expect(not any(e.text.startswith("frame") for e in events), "the device took a frame")


def pty_has_no_modem_lines(opts):
    """A pty carries data but no modem lines: the pairs say so, not "no
    change seen"; the data comes back through a far end that echoes."""
    with tempfile.TemporaryDirectory() as workdir:
        master, slave = pty.openpty()
        slave_path = os.ttyname(slave)
        stop = threading.Event()

        def echo():
            while not stop.is_set():
                try:
                    data = os.read(master, 64)
                except OSError:
                    time.sleep(0.01)
                    continue
                os.write(master, data)

        # The far end echoes once the kit has the line in raw mode.
        import termios
        import tty as tty_module
        tty_module.setraw(slave)
        echoer = threading.Thread(target=echo, daemon=True)
        echoer.start()
        try:
            run = run_kit(opts.kit, ["cable", slave_path], workdir)
        finally:
            stop.set()
            os.close(slave)
        lines = report(run)
        expect(run.returncode == 1, repr(run))
        expect(lines[0] == DATA_WORKS, "\n".join(lines))
        for line in lines[1:4]:
            expect(line.endswith(": not seen: this line cannot show its modem lines (a pty, or a port whose "
                                 "modem calls fail)"), "\n".join(lines))
        del termios


def held_line_and_lock_wait(opts):
    """The line's lock held by a run: 11 at once, naming it; with
    QV715_LOCK_WAIT the check waits its turn and runs."""
    with tempfile.TemporaryDirectory() as workdir:
        d = Device(opts.device, workdir, ["--loopback", "--serve"], accept_timeout=30)
        lock_path = os.path.join(workdir, "qv715-tcp-127.0.0.1-%d.lock" % d.port)
        with open(lock_path, "w") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            run = run_kit(opts.kit, ["cable", d.target], workdir)
            expect(run.returncode == 11, repr(run))
            expect("the line could not be had: in use by another run (%s)" % lock_path in run.out.decode(),
                   repr(run))
            threading.Timer(1.0, lambda: fcntl.flock(lock, fcntl.LOCK_UN)).start()
            run = run_kit(opts.kit, ["cable", d.target], workdir, settings={"QV715_LOCK_WAIT": "30"})
        d.stop()
        expect(run.returncode == 0 and report(run)[-1] == WHOLE, repr(run))


def mapped_port_and_usage(opts):
    """--port N takes the line QV715_COMn maps; a missing line is 11 with
    the reason; wrong command lines exit 2."""
    with tempfile.TemporaryDirectory() as workdir:
        d = Device(opts.device, workdir, ["--loopback"], accept_timeout=30)
        run = run_kit(opts.kit, ["cable", "--port", "3"], workdir, lines={3: d.target})
        d.finish()
        expect(run.returncode == 0 and report(run)[-1] == WHOLE, repr(run))
        missing = os.path.join(workdir, "no-such-tty")
        run = run_kit(opts.kit, ["cable", missing], workdir)
        expect(run.returncode == 11 and "could not be opened: No such file or directory" in run.out.decode(),
               repr(run))
        for arguments in ([], ["--port", "5"], ["--port"], ["a", "b"], ["tcp:127.0.0.1"], ["--fast"]):
            run = run_kit(opts.kit, ["cable", *arguments], workdir)
            expect(run.returncode == 2 and run.err.startswith("qv715 cable: "), "%s: %r" % (arguments, run))


def stopped_midway(opts):
    """SIGINT while an input is awaited: the check ends at once with no
    result, the lines lowered, not with pairs judged on cut-short waits."""
    import signal
    import subprocess
    from kit_run import kit_environment
    with tempfile.TemporaryDirectory() as workdir:
        d = Device(opts.device, workdir, ["--loopback-cut", "rts-cts"], accept_timeout=30)
        process = subprocess.Popen([opts.kit, "cable", d.target], cwd=workdir, env=kit_environment(workdir),
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        deadline = time.monotonic() + 30
        while not any(e.text.startswith("> lines DTR=0 RTS=1") for e in d.events()):
            expect(time.monotonic() < deadline and process.poll() is None, "RTS never rose")
            time.sleep(0.01)
        process.send_signal(signal.SIGINT)
        stopped_at = time.monotonic()
        out, err = process.communicate(timeout=30)
        ended_in = time.monotonic() - stopped_at
        events = d.finish()
        expect(process.returncode == 1, "exit %s: %r %r" % (process.returncode, out, err))
        expect(out.decode().splitlines()[1:] == ["Stopped before the check ended: no result."], repr(out))
        expect(ended_in < 5, "ended %.1f s after the stop" % ended_in)
        lines = [e.text for e in events if e.text.startswith("> lines")]
        expect(lines and lines[-1] == "> lines DTR=0 RTS=0 BRK=0", repr(lines))
        expect(bytes_from_driver(events) == b"", "test bytes sent after the stop")


CASES = {f.__name__: f for f in (plug_over_tcp, plug_over_rfc2217, device_in_place_of_a_plug,
                                 pty_has_no_modem_lines, held_line_and_lock_wait, mapped_port_and_usage,
                                 stopped_midway)}


def add_arguments(parser):
    parser.add_argument("--kit")


if __name__ == "__main__":
    sys.exit(main(CASES, add_arguments))
