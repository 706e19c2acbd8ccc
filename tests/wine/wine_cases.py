#!/usr/bin/env python3
"""qv715dos.exe under wine (see wine_env.py for how wine is kept away from
the machine's serial ports).

    wine_cases.py --device QV715-DEVICE CASE
    QV715_WINE_EXE, QV715_WINE_PREFIX: the program and the prefix

The argument table, the command and status files, the COM port names, and
a COM port that wine maps to a pty.  The exchange cases over the TCP line
are the shared end-to-end table's wine-tcp target (tests/e2e).
"""
import os
import re
import select
import sys
import termios
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import wine_env  # noqa: E402
from case_runner import expect, main  # noqa: E402
from frames import command_frame, status_bytes  # noqa: E402
from hosted_run import read_status, run_driver, temp_workdir, write_command  # noqa: E402

DRIVER = os.path.join(HERE, "wine_driver.py")
ABC = b"ab\r\nc\r\n"
ABC_FRAME = command_frame(b"abc")
STATUS_01 = status_bytes("01")
STATUS_03 = status_bytes("03")
STATUS_11 = status_bytes("11", b"Error port")
# Every run gives each COM port a target of its own: nowhere, unless the
# case says otherwise.
NO_LINES = {n: "tcp:127.0.0.1:9" for n in range(1, 5)}


def run(workdir, args, settings=None, timeout=60):
    return run_driver(DRIVER, workdir, args, NO_LINES, settings, timeout=timeout)


def run_with_args(workdir, argv, settings=None):
    """run_driver passes one argument; a list goes through as it is."""
    import subprocess
    env = dict(os.environ)
    env.update({"QV715_COM%d" % n: target for n, target in NO_LINES.items()})
    env["QV715_LOCK_DIR"] = workdir
    env.update(settings or {})
    p = subprocess.run([DRIVER, *argv], cwd=workdir, env=env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    return p, read_status(workdir)


# --- The argument table, the command file and the status file ----------------

ARGUMENT_CASES = [
    ([], STATUS_01),
    (["1", "2"], STATUS_01),
    (["01"], STATUS_01),
    ([" 1"], STATUS_01),
    (["5"], STATUS_01),
    (["0"], STATUS_01),
    (["-?"], STATUS_01),
    (["*"], STATUS_01),       # no wildcard expansion by the C runtime
    (["1"], STATUS_03),       # no command file: "03" before any port is touched
    (["4"], STATUS_03),
]


def case_arguments(_opts):
    with temp_workdir() as workdir:
        open(os.path.join(workdir, "1"), "w").close()   # a file "*" could expand to
        for argv, expected in ARGUMENT_CASES:
            p, status = run_with_args(workdir, argv)
            expect(p.returncode == 0, "%r: exit status %d" % (argv, p.returncode))
            expect(status == expected, "%r: status %r, expected %r" % (argv, status, expected))
            os.remove(os.path.join(workdir, "qv715.sts"))


def case_about(opts):
    """/? with no console: the same bytes on standard output as the Linux
    program writes (the box as UTF-8), the end of standard input ends the key
    wait, no status file."""
    import subprocess
    with temp_workdir() as workdir:
        started = time.monotonic()
        p, status = run_with_args(workdir, ["/?"])
        expect(time.monotonic() - started < 10, "the key wait did not end at the input's end")
        expect(p.returncode == 0, "exit status %d" % p.returncode)
        expect(status is None, "a status file: %r" % status)
        linux = subprocess.run([opts.linux_driver, "/?"], cwd=workdir, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=10,
                               start_new_session=True)
        expect("\u250c" in p.stdout.decode("utf-8", "replace"), "no box corner in %r" % p.stdout[:80])
        expect(p.stdout == linux.stdout, "differs from the Linux program:\n%r\n%r" % (p.stdout, linux.stdout))


def case_command_file(_opts):
    with temp_workdir() as workdir:
        for content in (b"abc\r\n", b""):   # one line; empty
            write_command(workdir, content)
            expect(run(workdir, 1).status == STATUS_03, "command file %r" % content)
        os.remove(os.path.join(workdir, "qv715.cmd"))
        os.mkdir(os.path.join(workdir, "qv715.cmd"))   # no regular file
        expect(run(workdir, 1).status == STATUS_03, "a folder as command file")
        os.rmdir(os.path.join(workdir, "qv715.cmd"))
        # Raw bytes: a lone LF is no line end, an 0xFF is data.
        write_command(workdir, b"a\nb\r\n\xff\r\n")
        expect(run(workdir, 1).status == STATUS_11, "two lines, no line: not \"11\"")


def case_status_file(_opts):
    with temp_workdir() as workdir:
        path = os.path.join(workdir, "qv715.sts")
        with open(path, "wb") as f:
            f.write(b"00\r\nan earlier run's answer, longer than this one\r\n")
        expect(run(workdir, 1).status == STATUS_03, "old status not replaced")
        # (Wine shows a Unix symbolic link as the file it points to, so the
        # no-follow rule is for a Windows PC to show: docs/windows.md.)


def case_com_names(_opts):
    """NUL is no serial port; COM6 (mapped to a path with nothing there) and
    \\\\.\\COM6 name a port that cannot be opened: "11" each, at once."""
    with temp_workdir() as workdir:
        write_command(workdir, ABC)
        for setting in ("NUL", "COM6", "\\\\.\\COM6", "tcp:127.0.0.1:bad"):
            r = run(workdir, 1, {"QV715_COM1": setting})
            expect(r.status == STATUS_11, "%r: status %r" % (setting, r.status))
            expect(r.seconds < 5, "%r: %.1f s" % (setting, r.seconds))


def case_line_faults(_opts):
    """A "11" run's exchange log says why the port has no UART: a cause line
    and the line's own reason, for each kind of setting that fails."""
    table = [
        ("NUL", r"NUL is not a serial port"),
        # Wine opens a COM port mapped to nothing, then has no settings for it.
        ("COM6", r"\\\\\.\\COM6 (could not be opened: .+|is not a serial port)"),
        ("tcp:127.0.0.1:9", r"the TCP peer 127\.0\.0\.1:9 refused the connection"),
        ("tcp:no-such-host.invalid:7000", r"the TCP peer no-such-host\.invalid:7000 could not be found: .+"),
        ("tcp:127.0.0.1:bad", r"QV715_COM1 is not tcp:HOST:PORT or rfc2217:HOST:PORT"),
        ("rfc2217:127.0.0.1:9", r"the TCP peer 127\.0\.0\.1:9 refused the connection"),
    ]
    with temp_workdir() as workdir:
        write_command(workdir, ABC)
        for setting, reason in table:
            r = run(workdir, 1, {"QV715_COM1": setting, "QV715_LOG": "qv715.log"})
            expect(r.status == STATUS_11, "%r: status %r" % (setting, r.status))
            with open(os.path.join(workdir, "qv715.log"), "rb") as f:
                events = [line[9:] for line in f.read().decode("latin-1").split("\r\n")[:-1]]
            expect("cause: no UART at COM1" in events, "%r: no cause line in %r" % (setting, events))
            faults = [e[len("line: "):] for e in events if e.startswith("line: ")]
            expect(len(faults) == 1 and re.fullmatch(reason, faults[0]),
                   "%r: line reasons %r, expected one matching %r" % (setting, faults, reason))


def case_log_names(_opts):
    """QV715_LOG spelt as the status file, the command file or the lock file
    of the run's line (another case, the full name, a ".." in it) is not
    written and leaves them as they were; a path longer than 80 characters
    takes the log."""
    with temp_workdir() as workdir:
        write_command(workdir, ABC)
        os.mkdir(os.path.join(workdir, "sub"))
        full = "Z:" + workdir.replace("/", "\\")
        # The lock file of COM1's target (run() gives it tcp:127.0.0.1:9).
        lock = os.path.join(workdir, "qv715-tcp-127.0.0.1-9.lock")
        for name in ["QV715.STS", full + "\\qv715.sts", "Qv715.Cmd", full + "\\sub\\..\\QV715.CMD",
                     full + "\\QV715-TCP-127.0.0.1-9.LOCK"]:
            r = run(workdir, 1, {"QV715_LOG": name})
            expect(r.status == STATUS_11, "QV715_LOG=%s: status %r" % (name, r.status))
            with open(os.path.join(workdir, "qv715.cmd"), "rb") as f:
                expect(f.read() == ABC, "QV715_LOG=%s: the command file was changed" % name)
            if os.path.exists(lock):
                expect(os.path.getsize(lock) == 0, "QV715_LOG=%s: the lock file was written" % name)
        expect(os.path.exists(lock), "no lock file: %r" % os.listdir(workdir))
        folder = os.path.join(workdir, "d" * 100)
        os.mkdir(folder)
        log = os.path.join(folder, "l" * 100 + ".log")
        expect(80 < len(log) < 259, "a path of %d" % len(log))
        r = run(workdir, 1, {"QV715_LOG": "Z:" + log.replace("/", "\\")})
        expect(r.status == STATUS_11, "long log name: status %r" % r.status)
        expect(os.path.exists(log), "no log at a path of %d characters" % len(log))
        with open(log, "rb") as f:
            expect(b"status 11 written" in f.read(), "the long-named log")


def case_pty(_opts):
    """COM5 mapped to a pty: opened, set to 9600 8N1, the frame on the far
    end as sent, the acknowledge taken.  Wine cannot drive or read modem
    lines on a pty: the driver goes on without them, and with CTS low the run
    ends in "03" after the 5 s CTS limit, as on a Linux pty."""
    received = bytearray()
    settings = []
    with wine_env.com_port_on_a_pty(5) as (master, slave):
        done = threading.Event()

        def device_side():
            acknowledged = False
            while not done.is_set():
                if not select.select([master], [], [], 0.02)[0]:
                    continue
                try:
                    received.extend(os.read(master, 256))
                except OSError:
                    break
                if not acknowledged and len(received) >= len(ABC_FRAME):
                    settings.append(termios.tcgetattr(slave))
                    os.write(master, bytes([0x14]))
                    acknowledged = True

        peer = threading.Thread(target=device_side, daemon=True)
        peer.start()
        try:
            with temp_workdir() as workdir:
                write_command(workdir, ABC)
                r = run(workdir, 1, {"QV715_COM1": "COM5"})
        finally:
            done.set()
            peer.join(5)
    expect(bytes(received) == ABC_FRAME, "far end got %s" % bytes(received).hex(" "))
    expect(settings, "no settings seen")
    cflag, speed = settings[0][2], settings[0][5]
    expect(speed == termios.B9600, "speed code %r" % speed)
    expect(cflag & termios.CSIZE == termios.CS8 and not cflag & termios.PARENB and not cflag & termios.CSTOPB,
           "framing not 8N1: cflag %o" % cflag)
    expect(r.status == STATUS_03, "status %r" % r.status)
    expect(5 <= r.seconds < 8, "the run took %.2f s, expected the 5 s CTS limit" % r.seconds)


CASES = {
    "arguments": case_arguments,
    "about": case_about,
    "command_file": case_command_file,
    "status_file": case_status_file,
    "com_names": case_com_names,
    "line_faults": case_line_faults,
    "log_names": case_log_names,
    "pty": case_pty,
}


def wine_arguments(parser):
    parser.add_argument("--linux-driver", help="qv715dos, for the about screen's bytes")
    parser.set_defaults(driver=DRIVER)


if __name__ == "__main__":
    sys.exit(main(CASES, wine_arguments, lambda _opts: wine_env.skip_unavailable()))
