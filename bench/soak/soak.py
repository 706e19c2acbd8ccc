#!/usr/bin/env python3
"""Soak bench: many consecutive exchanges, every status compared exactly.

  hosted   qv715dos against qv715-device over TCP, one device per exchange:
           random command texts (0 to 298 bytes, LF or CR LF, 2 or 3 lines)
           and random reply data (NUL, LF, CR and FF among them); the status
           and the frame on the wire must be exactly those the rules give.
  faults   the same with a random device fault (wrong or no acknowledge, no
           CTS, a late reply, a break, a dropped connection, a malformed or
           overlong reply): every status must be "03".
  dosbox   QV715DOS.COM in one DOSBox session, a batch loop over random
           command files against one device; every status exact (unusable
           command files among them get "03" and send nothing).

  soak.py --build BUILD [--seed N] [--hosted 1000] [--faults 200] [--dosbox 200]
          [--jobs 4] [--only hosted:17]

Every exchange draws from its own generator seeded with "SEED/part/index",
so `--seed SEED --only part:index` runs one failing exchange again.
"""
import argparse
import concurrent.futures
import os
import random
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
sys.path.insert(0, os.path.join(ROOT, "tests", "hosted"))
sys.path.insert(0, os.path.join(ROOT, "tests", "dosbox"))
from hosted_run import Device, bytes_from_driver, command_frame, run_driver, status_bytes, temp_workdir, write_command  # noqa: E402

# Bytes a command line may hold: no zero, no line end, no Ctrl-Z.
TEXT_BYTES = bytes(b for b in range(1, 256) if b not in (0x0A, 0x0D, 0x1A))
# Reply data: anything but ETX, which ends the body; these come often.
SPECIAL_DATA = bytes([0x00, 0x0A, 0x0D, 0xFF])
DATA_BYTES = bytes(b for b in range(256) if b != 0x03)
MAX_TEXT = 298
MAX_DATA = 1013
LONG_LIMIT_LINES = (b"12", b"24", b"22")


def command_file(rng, max_text=MAX_TEXT):
    """A command file and its command text."""
    length = rng.randint(0, max_text) if rng.random() < 0.3 else rng.randint(0, 40)
    text = bytes(rng.choice(TEXT_BYTES) for _ in range(length))
    lines = rng.choice((2, 3))
    cuts = sorted(rng.randint(0, length) for _ in range(lines - 1))
    parts = [text[a:b] for a, b in zip([0] + cuts, cuts + [length])]
    end = rng.choice((b"\n", b"\r\n"))
    return b"".join(p + end for p in parts), text, parts[1]


def reply_data(rng):
    length = rng.randint(0, MAX_DATA) if rng.random() < 0.2 else rng.randint(0, 48)
    return bytes(rng.choice(SPECIAL_DATA) if rng.random() < 0.25 else rng.choice(DATA_BYTES)
                 for _ in range(length))


def status_of_data(data):
    """The status file of a reply: the data up to the first NUL, LF as CR LF."""
    return status_bytes("00", data.split(b"\0")[0].replace(b"\n", b"\r\n"))


def one_exchange(opts, file_bytes, device_args):
    with temp_workdir() as workdir:
        device = Device(opts.device, workdir, device_args)
        write_command(workdir, file_bytes)
        env = {"QV715_COM1": device.target, "QV715_LOCK_DIR": workdir}
        for n in (2, 3, 4):
            env["QV715_COM%d" % n] = os.path.join(workdir, "no-line-%d" % n)
        run = run_driver(opts.driver, workdir, 1, env, timeout=120)
        trace = device.finish()
    return run.status, bytes_from_driver(trace)


def hosted_case(opts, index):
    rng = random.Random("%d/hosted/%d" % (opts.seed, index))
    file_bytes, text, _ = command_file(rng)
    data = reply_data(rng)
    status, sent = one_exchange(opts, file_bytes, ["--reply-data-hex", data.hex()])
    problems = []
    if status != status_of_data(data):
        problems.append("status %r, expected %r" % (status, status_of_data(data)))
    if sent != command_frame(text):
        problems.append("sent %s, expected %s" % (sent.hex(), command_frame(text).hex()))
    return problems


def fault_of(rng):
    """A device fault, as qv715-device options, and what it is."""
    kind = rng.choice(("ack", "no-ack", "no-cts", "late-stx", "break", "drop", "no-stx", "no-etx",
                       "too-long", "no-trailer"))
    if kind == "ack":
        ack = rng.choice([b for b in range(256) if b != 0x14])
        return kind, ["--ack", "%02X" % ack]
    if kind == "no-ack":
        return kind, ["--ack", "none"]
    if kind == "no-cts":
        return kind, ["--cts", "none"]
    if kind == "late-stx":
        return kind, ["--stx-delay", str(rng.randint(5600, 6500))]
    if kind == "break":
        return kind, ["--reply-data", "OK", "--break-at", str(rng.randint(0, 10))]
    if kind == "drop":
        return kind, ["--drop-at", rng.choice(("frame", "ack", "cts", "reply:%d" % rng.randint(0, 10)))]
    if kind == "no-stx":
        return kind, ["--reply-hex", "%02X" % rng.choice([b for b in range(256) if b != 0x02]) + "3132333435364F4B030000"]
    if kind == "no-etx":
        return kind, ["--reply-hex", "02313233343536" + "41" * rng.randint(0, 40)]
    if kind == "too-long":
        return kind, ["--reply-body-length", str(rng.randint(1020, 1100))]
    return kind, ["--reply-hex", "023132333435364F4B03" + "00" * rng.randint(0, 1)]


def fault_case(opts, index):
    rng = random.Random("%d/faults/%d" % (opts.seed, index))
    while True:  # the faults are timed for the 5 s limit
        file_bytes, text, second = command_file(rng)
        if second not in LONG_LIMIT_LINES:
            break
    kind, args = fault_of(rng)
    status, _ = one_exchange(opts, file_bytes, args)
    if status != status_bytes("03"):
        return ["%s (%s): status %r" % (kind, " ".join(args), status)]
    return []


def dosbox_session(opts):
    from device import Device as DosDevice
    from dosbox_run import run_dos
    rng = random.Random("%d/dosbox" % opts.seed)
    data = reply_data(rng)
    files = {"QV715DOS.COM": opts.com}
    expected = {}
    names = ["C%03d" % k for k in range(opts.dosbox)]
    for name in names:
        file_bytes, text, _ = command_file(rng)
        if rng.random() < 0.1:  # unusable: a zero byte, or one byte too many
            file_bytes = rng.choice((b"a\0b\r\n\r\n", b"x" * 299 + b"\r\n\r\n"))
            expected[name] = status_bytes("03")
        else:
            expected[name] = status_of_data(data)
        files[name + ".CMD"] = file_bytes
    # The loop: every command file named on its command line in turn, its
    # status kept under its name.  DOS lines are short: 20 names a call.
    files["LOOP.BAT"] = b"\r\n".join([
        b"@echo off", b":next", b'if "%1"=="" goto end', b"copy %1.CMD QV715.CMD > NUL", b"QV715DOS 1",
        b"copy QV715.STS %1.STS > NUL", b"del QV715.STS", b"shift", b"goto next", b":end", b""])
    calls = ["call LOOP.BAT " + " ".join(names[k:k + 20]) for k in range(0, len(names), 20)]
    work = os.path.join(opts.workdir, "dosbox")
    os.makedirs(work, exist_ok=True)
    device = DosDevice(opts.device_path, work, ["--reply-data-hex", data.hex()], accept_timeout=60)
    started = time.monotonic()
    run = run_dos(calls, files=files,
                  serial={1: device.serial_setting()}, cycles=opts.cycles, timeout=opts.dosbox * 10, capture=False)
    seconds = time.monotonic() - started
    device.finish()
    problems = []
    for name, want in sorted(expected.items()):
        got = run.file(name + ".STS")
        if got != want:
            problems.append("dosbox %s (%r): status %r, expected %r" % (name, files[name + ".CMD"][:40], got, want))
    if run.timed_out:
        problems.append("dosbox timed out after %.0f s" % seconds)
    return problems, seconds


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--build", default=os.path.join(ROOT, "build"))
    p.add_argument("--seed", type=int, default=None)
    p.add_argument("--hosted", type=int, default=1000)
    p.add_argument("--faults", type=int, default=200)
    p.add_argument("--dosbox", type=int, default=200)
    p.add_argument("--jobs", type=int, default=4)
    p.add_argument("--cycles", type=int, default=3000)
    p.add_argument("--only", default=None, help="part:index, one exchange")
    opts = p.parse_args()
    opts.build = os.path.abspath(opts.build)
    opts.seed = opts.seed if opts.seed is not None else random.SystemRandom().randrange(1 << 31)
    opts.driver = os.path.join(opts.build, "src", "platform", "host", "qv715dos")
    opts.device = opts.device_path = os.path.join(opts.build, "tools", "qv715-device", "qv715-device")
    opts.com = os.path.join(opts.build, "QV715DOS.COM")
    print("soak seed %d (again: --seed %d)" % (opts.seed, opts.seed), flush=True)

    parts = {"hosted": (hosted_case, opts.hosted), "faults": (fault_case, opts.faults)}
    if opts.only:
        part, index = opts.only.split(":")
        problems = parts[part][0](opts, int(index))
        print("\n".join(problems) or "%s:%s passed" % (part, index))
        return 1 if problems else 0

    failed_total = 0
    for part, (case, count) in parts.items():
        started = time.monotonic()
        failures = []
        with concurrent.futures.ThreadPoolExecutor(opts.jobs) as pool:
            for index, problems in zip(range(count), pool.map(lambda k: case(opts, k), range(count))):
                for text in problems:
                    failures.append("%s:%d %s" % (part, index, text))
        for text in failures:
            print("FAIL " + text, flush=True)
        print("%s: %d exchanges, %d failed, %.0f s" % (part, count, len(failures), time.monotonic() - started),
              flush=True)
        failed_total += len(failures)
    if opts.dosbox:
        import tempfile
        with tempfile.TemporaryDirectory(prefix="qv715-soak-") as workdir:
            opts.workdir = workdir
            problems, seconds = dosbox_session(opts)
        for text in problems:
            print("FAIL " + text, flush=True)
        print("dosbox: %d exchanges in one session, %d failed, %.0f s" % (opts.dosbox, len(problems), seconds),
              flush=True)
        failed_total += len(problems)
    print("%d passed, %d failed" % (opts.hosted + opts.faults + opts.dosbox - failed_total, failed_total))
    return 1 if failed_total else 0


if __name__ == "__main__":
    sys.exit(main())
