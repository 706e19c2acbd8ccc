#!/usr/bin/env python3
"""qv715 try: one exchange by hand through the driver, against the device
simulator: the reply data on success, otherwise the status and the log's
cause, an exit status for each status, and the driver found as documented.

    test_try.py --driver QV715DOS --device QV715-DEVICE --kit QV715 CASE
"""
import fcntl
import os
import shutil
import stat
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from case_runner import expect, main  # noqa: E402
from device import Device, bytes_from_driver  # noqa: E402
from frames import command_frame  # noqa: E402
from kit_run import kit_environment, run_folders_left, run_kit  # noqa: E402


def run_try(kit, arguments, workdir, **kwargs):
    return run_kit(kit, ["try", *arguments], workdir, **kwargs)


def device(opts, workdir, options=(), protocol=None):
    return Device(opts.device, workdir, options, accept_timeout=30, protocol=protocol)


def reply_data_in_every_form(opts):
    """--line (tcp:, rfc2217:), --port with the mapping in effect, three
    lines, and --command-file: the reply data alone on standard output,
    exit 0, the device given exactly the command, no folder left behind."""
    forms = [
        ("tcp line", None, lambda d, w: ["--line", d.target, "MEAS", ""], b"MEAS"),
        ("rfc2217 line", "rfc2217", lambda d, w: ["--line", d.target, "ME", "AS", "X"], b"MEASX"),
        ("mapped port", None, lambda d, w: ["--port", "3", "R", "12"], b"R12"),
        ("command file", None, lambda d, w: ["--line", d.target, "--command-file", os.path.join(w, "my.cmd")],
         b"ABCDEFGHI"),
    ]
    for name, protocol, arguments, sent in forms:
        with tempfile.TemporaryDirectory() as workdir:
            with open(os.path.join(workdir, "my.cmd"), "wb") as f:
                f.write(b"ABC\r\nDEF\r\nGHI\r\nJKL\r\n")
            d = device(opts, workdir, ["--reply-data", "HELLO " + name], protocol)
            run = run_try(opts.kit, arguments(d, workdir), workdir, lines={3: d.target})
            d.finish()
            expect(run.returncode == 0, "%s: %r" % (name, run))
            expect(run.out == b"HELLO " + name.encode() + b"\n", "%s: %r" % (name, run))
            expect(bytes_from_driver(d.events()) == command_frame(sent),
                   "%s: the device got %r" % (name, bytes_from_driver(d.events())))
            expect(run_folders_left(workdir) == [], "%s: left %s" % (name, run_folders_left(workdir)))


# What the simulator does, and the cause try gives for it, with the line's
# reason in brackets where the log has one.
FAILED_EXCHANGES = [
    (["--ack", "15"], "acknowledge 15 instead of 14"),
    (["--drop-at", "frame"], "no acknowledge within 2 s (the line closed)"),
    (["--cts", "none"], "CTS not raised within 5 s"),
    (["--reply-hex", "41"], "reply started with 41 instead of STX"),
    (["--break-at", "3"], "framing error and break on reply byte 4"),
]


def failures_give_status_and_cause(opts):
    """Each failing status with the log's cause on standard error, nothing
    on standard output, and the exit status of its status code."""
    for options, cause in FAILED_EXCHANGES:
        with tempfile.TemporaryDirectory() as workdir:
            d = device(opts, workdir, options)
            run = run_try(opts.kit, ["--line", d.target, "MEAS", ""], workdir)
            d.finish()
            expect(run.returncode == 3 and run.out == b"", "%s: %r" % (options, run))
            expect(run.err == "status 03: %s\n" % cause, "%s: %r" % (options, run))
    with tempfile.TemporaryDirectory() as workdir:

        missing = os.path.join(workdir, "no-such-tty")
        run = run_try(opts.kit, ["--line", missing, "MEAS", ""], workdir)
        expect(run.returncode == 11 and run.out == b"", repr(run))
        expect(run.err.startswith("status 11: ") and
               "%s could not be opened: No such file or directory" % missing in run.err, repr(run))
        expect(run_folders_left(workdir) == [], "left %s" % run_folders_left(workdir))


def held_line_and_lock_wait(opts):
    """A line another run holds: "11" at once, naming the lock; with
    QV715_LOCK_WAIT the run waits its turn and gets the answer."""
    with tempfile.TemporaryDirectory() as workdir:
        d = device(opts, workdir, ["--serve", "--reply-data", "TURN"])
        lock_path = os.path.join(workdir, "qv715-tcp-127.0.0.1-%d.lock" % d.port)
        with open(lock_path, "w") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            run = run_try(opts.kit, ["--line", d.target, "MEAS", ""], workdir)
            expect(run.returncode == 11, repr(run))
            expect("in use by another run (%s)" % lock_path in run.err, repr(run))
            threading.Timer(1.0, lambda: fcntl.flock(lock, fcntl.LOCK_UN)).start()
            started = time.monotonic()
            run = run_try(opts.kit, ["--line", d.target, "MEAS", ""], workdir, settings={"QV715_LOCK_WAIT": "30"})
            waited = time.monotonic() - started
        d.stop()
        expect(run.returncode == 0 and run.out == b"TURN\n", repr(run))
        expect(waited >= 0.9, "the run did not wait for the lock (%.2f s)" % waited)


def log_option_prints_the_whole_log(opts):
    with tempfile.TemporaryDirectory() as workdir:
        d = device(opts, workdir, ["--reply-data", "LOGGED"])
        run = run_try(opts.kit, ["--log", "--line", d.target, "MEAS", ""], workdir)
        d.finish()
        expect(run.returncode == 0 and run.out == b"LOGGED\n", repr(run))
        lines = run.err.splitlines()
        expect(lines and lines[0].split()[1:] == ["QV715DOS", lines[0].split()[-1]], repr(run))
        expect('argument "1"' in run.err and "> 4D" in run.err and "< 47" in run.err, repr(run))


def ctrl_c_reaches_the_driver(opts):
    """A Ctrl-C at the terminal (SIGINT to the whole process group) while the
    driver waits for the reply: the driver ends its run ("03", lines
    lowered) and try stays to report it, then removes its folder."""
    import signal
    import subprocess
    with tempfile.TemporaryDirectory() as workdir:
        d = device(opts, workdir, ["--stx-delay", "60000"])
        process = subprocess.Popen([opts.kit, "try", "--line", d.target, "MEAS", "24"], cwd=workdir,
                                   env=kit_environment(workdir), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, start_new_session=True)
        deadline = time.monotonic() + 30
        while not any(e.text.startswith("frame ") for e in d.events()):
            expect(time.monotonic() < deadline and process.poll() is None, "the frame never came")
            time.sleep(0.02)
        os.killpg(process.pid, signal.SIGINT)
        stopped_at = time.monotonic()
        out, err = process.communicate(timeout=60)
        ended_in = time.monotonic() - stopped_at
        events = d.finish()
        expect(process.returncode == 3, "exit %s: %r %r" % (process.returncode, out, err))
        expect(err.decode().startswith("status 03"), repr(err))
        expect(ended_in < 10, "ended %.1f s after the Ctrl-C, not at once" % ended_in)
        lines = [e.text for e in events if e.text.startswith("> lines")]
        expect(lines and lines[-1] == "> lines DTR=0 RTS=0 BRK=0", repr(lines))
        expect(run_folders_left(workdir) == [], "left %s" % run_folders_left(workdir))


USAGE_ERRORS = [
    ("no line and no port", ["A", "B"]),
    ("both a line and a port", ["--line", "x", "--port", "1", "A", "B"]),
    ("port 0", ["--port", "0", "A", "B"]),
    ("port 5", ["--port", "5", "A", "B"]),
    ("port 12", ["--port", "12", "A", "B"]),
    ("one line", ["--port", "1", "A"]),
    ("four lines", ["--port", "1", "A", "B", "C", "D"]),
    ("a line with LF", ["--port", "1", "A\nB", "C"]),
    ("a line with CR", ["--port", "1", "A\r", "C"]),
    ("a line with Ctrl-Z", ["--port", "1", "A\x1a", "C"]),
    ("lines and a command file", ["--port", "1", "--command-file", "f", "A", "B"]),
    ("a command file that is not there", ["--port", "1", "--command-file", "not-there"]),
    ("an unknown option", ["--port", "1", "--fast", "A", "B"]),
    ("an option without its value", ["--port"]),
    ("a tcp line without its port", ["--line", "tcp:127.0.0.1", "A", "B"]),
]


def usage_errors_exit_2(opts):
    """Each wrong command line: exit 2 and a reason, and no run at all (the
    port's line is a missing path, so a run would give "11")."""
    with tempfile.TemporaryDirectory() as workdir:
        for name, arguments in USAGE_ERRORS:
            run = run_try(opts.kit, arguments, workdir)
            expect(run.returncode == 2, "%s: %r" % (name, run))
            expect(run.err.startswith("qv715 try: ") and "usage: qv715 try" in run.err, "%s: %r" % (name, run))
            expect(run.out == b"", "%s: %r" % (name, run))
        expect(run_folders_left(workdir) == [], "left %s" % run_folders_left(workdir))


# A stand-in driver: tells what it was started with, and writes the status
# given by its name's folder.
FAKE_DRIVER = """#!/bin/sh
case "$(basename "$(dirname "$0")")" in
  writes01) printf '01\\r\\n \\r\\n' > qv715.sts ;;
  writesnothing) exit 0 ;;
  *) printf '00\\r\\n%s|%s|%s|%s\\r\\n' "$#:$1" "$(basename "$QV715_LOG")" "$(cat qv715.cmd | od -An -c | tr -s ' ')" \
       "$(dirname "$0")" > qv715.sts ;;
esac
"""


def driver_beside_the_program_first(opts):
    """The driver beside qv715 before the one on the search path; the run in
    a folder of its own with the command file and QV715_LOG; "01" gives exit
    1; a driver that writes no status, or none found, gives exit 4."""
    with tempfile.TemporaryDirectory() as workdir:
        def folder(name, with_driver=True):
            path = os.path.join(workdir, name)
            os.makedirs(path)
            if with_driver:
                driver = os.path.join(path, "qv715dos")
                with open(driver, "w") as f:
                    f.write(FAKE_DRIVER)
                os.chmod(driver, stat.S_IRWXU)
            return path

        beside = folder("writes01")
        shutil.copy(opts.kit, beside)
        on_path = folder("answers")
        kit = os.path.join(beside, "qv715")
        env = kit_environment(workdir, settings={"PATH": on_path + os.pathsep + "/usr/bin:/bin"})
        run = run_try(kit, ["--port", "2", "A", "B"], workdir, env=env)
        expect(run.returncode == 1 and run.err == "status 01\n", "beside: %r" % run)

        os.remove(os.path.join(beside, "qv715dos"))
        run = run_try(kit, ["--port", "2", "A", ""], workdir, env=env)
        expect(run.returncode == 0, "on the path: %r" % run)
        expect(run.out == ("1:2|qv715.log| A \\r \\n \\r \\n|%s\n" % on_path).encode(), "on the path: %r" % run)

        env["PATH"] = folder("writesnothing") + os.pathsep + "/usr/bin:/bin"
        run = run_try(kit, ["--port", "2", "A", "B"], workdir, env=env)
        expect(run.returncode == 4 and "no status file" in run.err, "no status: %r" % run)

        env["PATH"] = folder("empty", with_driver=False)
        run = run_try(kit, ["--port", "2", "A", "B"], workdir, env=env)
        expect(run.returncode == 4 and "neither beside this program nor on the search path" in run.err,
               "none: %r" % run)
        expect(run_folders_left(workdir) == [], "left %s" % run_folders_left(workdir))


CASES = {f.__name__: f for f in (reply_data_in_every_form, failures_give_status_and_cause,
                                 held_line_and_lock_wait, log_option_prints_the_whole_log, ctrl_c_reaches_the_driver,
                                 usage_errors_exit_2,
                                 driver_beside_the_program_first)}


def add_arguments(parser):
    parser.add_argument("--kit")


if __name__ == "__main__":
    sys.exit(main(CASES, add_arguments))
