#!/usr/bin/env python3
"""The qv715 command lines README.md and docs/field-kit.md show, taken as
written with only the line put on a target of the test's own: the
simulator over tcp: for try, its loop-back plug for cable, a sysfs and /dev
tree for ports; each with the outcome the text claims for it.

    test_doc_commands.py --driver QV715DOS --device QV715-DEVICE --kit QV715 CASE
"""
import fcntl
import grp
import os
import re
import shlex
import socket
import sys
import tempfile
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from case_runner import expect, main  # noqa: E402
from device import Device, NullModemStream, bytes_from_driver  # noqa: E402
from frames import command_frame  # noqa: E402
from kit_run import kit_environment, run_kit  # noqa: E402
from test_cable import DSR_WORKS, DATA_WORKS, RTS_WORKS, TEST_BYTES, WHOLE  # noqa: E402
from test_ports import FTDI_BY_ID, Tree, as_other_user, machine_folder, reachable_by_other_user  # noqa: E402

README_SECTION = "### Find the port, try one command, check the cable: `qv715`"
DCD_NETWORK = "DTR \u2192 DCD: not seen: a tcp: or rfc2217: line carries CTS and DSR, not DCD"


def read(path):
    with open(os.path.join(ROOT, path), encoding="utf-8") as f:
        return f.read()


def readme_commands():
    """The qv715 lines of the README's section, each as its words, the
    comment after it dropped."""
    text = read("README.md")
    start = text.index(README_SECTION)
    end = text.find("\n## ", start)
    section = text[start:end if end >= 0 else None]
    return [shlex.split(line.split("#")[0]) for line in re.findall(r"^    (qv715 .*)$", section, re.M)]


def field_kit_examples():
    """The `$ ` examples of docs/field-kit.md: (words, the lines shown after
    them up to the next command)."""
    examples = []
    for block in re.findall(r"((?:^    .*\n)+)", read("docs/field-kit.md"), re.M):
        for line in block.splitlines():
            line = line[4:]
            if line.startswith("$ "):
                examples.append((shlex.split(line[2:]), []))
            elif examples and block.lstrip().startswith("$ "):
                examples[-1][1].append(line)
    return examples


def on_target(words, line):
    """`words` with each device path in them (/dev/...) put on `line`."""
    return [re.sub(r"/dev/\S+", line, w) for w in words]


def command_lines(arguments):
    """The command's lines among try's arguments: those that are no option
    and no option's value."""
    lines, skip = [], False
    for word in arguments:
        if skip:
            skip = False
        elif word in ("--line", "--port", "--command-file"):
            skip = True
        elif not word.startswith("--"):
            lines.append(word)
    return lines


def split_assignments(words):
    """VAR=value words before the program's name, and the rest."""
    settings = {}
    while words and re.fullmatch(r"[A-Z0-9_]+=.*", words[0]):
        name, value = words[0].split("=", 1)
        settings[name] = value
        words = words[1:]
    return settings, words


class SilentPeer:
    """A tcp: far end that takes whatever comes and never answers: a device
    that is off, or not on the line.  `received`: what came, in the
    null-modem protocol."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(4)
        self.target = "tcp:127.0.0.1:%d" % self.sock.getsockname()[1]
        self.received = b""
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        try:
            conn, _ = self.sock.accept()
        except OSError:
            return
        with conn:
            while True:
                chunk = conn.recv(4096)
                if not chunk:
                    return
                self.received += chunk

    def stop(self):
        self.sock.close()
        self.thread.join(10)


# --- qv715 ports --------------------------------------------------------------

def docs_machine(workdir):
    """The machine docs/field-kit.md lists: the console on a 16550A at
    0x3F8 that only the dialout group may open, and an FTDI adapter with
    udev's link."""
    t = Tree(os.path.join(workdir, "root"))
    console = t.serial8250("ttyS0", 0, "4:64", "4", "0x3F8", mode=0o060)
    group = "dialout"
    try:
        os.chown(console, -1, grp.getgrnam(group).gr_gid)
    except (KeyError, PermissionError):
        group = grp.getgrgid(os.stat(console).st_gid).gr_name
    adapter = t.usb("1-1", ("0403", "6001"), {"manufacturer": "FTDI", "product": "FT232R USB UART",
                                              "serial": "A6008isP"}, "ftdi_sio", "ttyUSB0", "188:0", True)
    by_id = os.path.join(t.dev, "serial", "by-id", FTDI_BY_ID)
    os.makedirs(os.path.dirname(by_id))
    os.symlink(os.path.relpath(adapter, os.path.dirname(by_id)), by_id)
    console_folder = os.path.join(t.sys, "class", "tty", "console")
    os.makedirs(console_folder)
    with open(os.path.join(console_folder, "active"), "w") as f:
        f.write("ttyS0\n")
    return adapter, group


def run_ports(opts, workdir, words, settings):
    root = os.path.join(workdir, "root")
    env = kit_environment(workdir, settings={"QV715_PORTS_ROOT": root,
                                             "QV715_LOCK_DIR": os.path.join(workdir, "locks"), **settings})
    return run_kit(reachable_by_other_user(opts.kit, workdir), words[1:], workdir, env=env, timeout=30,
                   **as_other_user())


def ports_lists_the_adapter(opts, words):
    """The README's `qv715 ports`: exit 0, the adapter with its by-id name."""
    with machine_folder() as workdir:
        docs_machine(workdir)
        run = run_ports(opts, workdir, words, {})
        text = run.out.decode()
        expect(run.returncode == 0, "%s: %r" % (words, run))
        rows = [line.split()[0] for line in text.splitlines() if line.startswith("/dev/tty")]
        expect(rows == ["/dev/ttyS0", "/dev/ttyUSB0"], "%s:\n%s" % (words, text))
        expect("    /dev/serial/by-id/%s\n" % FTDI_BY_ID in text, "%s:\n%s" % (words, text))


def ports_as_shown(opts, words, shown):
    """docs/field-kit.md's listing, word for word, from its machine: the
    adapter held by a run (this process, in the test's lock folder) and
    named by QV715_COM2."""
    with machine_folder() as workdir:
        adapter, group = docs_machine(workdir)
        locks = os.path.join(workdir, "locks")
        lock_path = os.path.join(locks, "qv715-tty-188-0.lock")
        with open(lock_path, "w") as lock:
            os.chmod(lock_path, 0o644)
            fcntl.flock(lock, fcntl.LOCK_EX)
            run = run_ports(opts, workdir, words, {"QV715_COM2": adapter})
        expect(run.returncode == 0, "%s: %r" % (words, run))
        expected = [line.replace("process 4242", "process %d" % os.getpid()).replace("/run/qv715", locks)
                    .replace("group dialout", "group " + group).split() for line in shown]
        got = [line.split() for line in run.out.decode().splitlines()]
        expect(got == expected, "%s: the listing\n%s\nis not the one shown\n%s" % (
            words, run.out.decode(), "\n".join(shown)))


# --- qv715 try ----------------------------------------------------------------

def try_gives(opts, words, shown=None, status=0):
    """A try line run against a far end that gives what is shown: the reply
    data on standard output (exit 0), or the status and cause on standard
    error (its exit status)."""
    settings, words = split_assignments(words)
    expect(words[:2] == ["qv715", "try"], repr(words))
    with tempfile.TemporaryDirectory() as workdir:
        command = command_lines(words[2:])
        if shown is None or not shown[0].startswith("status "):
            reply = (shown or ["SIM READING"])[0]
            far = Device(opts.device, workdir, ["--reply-data", reply], accept_timeout=30)
        else:
            reply, far = None, SilentPeer()
        settings = {name: on_target([value], far.target)[0] for name, value in settings.items()}
        lines = {int(name[-1]): value for name, value in settings.items() if re.fullmatch(r"QV715_COM[1-4]", name)}
        others = {name: value for name, value in settings.items() if not re.fullmatch(r"QV715_COM[1-4]", name)}
        run = run_kit(opts.kit, on_target(words[1:], far.target), workdir, lines=lines, settings=others)
        if reply is None:
            far.stop()
            sent = bytes(b for is_data, b in NullModemStream().feed(far.received) if is_data)
            expect(run.returncode == status and run.out == b"", "%s: %r" % (words, run))
            expect(run.err.splitlines() == shown, "%s: %r, shown %r" % (words, run, shown))
        else:
            sent = bytes_from_driver(far.finish())
            expect(run.returncode == 0, "%s: %r" % (words, run))
            expect(run.out.decode() == reply + "\n", "%s: %r, shown %r" % (words, run, reply))
        expect(sent.startswith(command_frame("".join(command).encode())),
               "%s: the far end got %r" % (words, sent))


# --- qv715 cable --------------------------------------------------------------

def cable_report(opts, words, cuts=()):
    """A cable line run against the simulator's plug over tcp:, with `cuts`:
    its exit status and the report's lines."""
    with tempfile.TemporaryDirectory() as workdir:
        options = ["--loopback"] + [w for cut in cuts for w in ("--loopback-cut", cut)]
        plug = Device(opts.device, workdir, options, accept_timeout=30)
        run = run_kit(opts.kit, on_target(words[1:], plug.target), workdir)
        sent = bytes_from_driver(plug.finish())
        expect(sent == TEST_BYTES, "%s: the plug got %r" % (words, sent))
        text = run.out.decode()
        expect(text.startswith("Checking %s with a loop-back plug" % plug.target), "%s: %r" % (words, run))
        return run.returncode, text.splitlines()


def cable_as_shown(opts, words, shown):
    """The pairs the shown report says the cable does not carry, cut in the
    plug: the report's lines as shown, but for DCD, which a tcp: line
    cannot carry, and the note on a network line's modem lines."""
    cuts = [m.lower().replace("/", "-") for m in re.findall(r"does not carry (\w+/\w+)", "\n".join(shown))]
    status, lines = cable_report(opts, words, cuts)
    expected = [DCD_NETWORK if line.startswith("DTR \u2192 DCD") else line for line in shown[1:]]
    got = [line for line in lines[1:] if not line.startswith("A network line shows")]
    expect(got == expected, "%s cut %s:\n%s\nshown:\n%s" % (words, cuts, "\n".join(lines), "\n".join(shown)))
    expect(status == (0 if shown[-1] == WHOLE else 1), "%s: exit %d" % (words, status))


# --- the cases ----------------------------------------------------------------

def readme_lines(opts):
    """Each qv715 line of the README's section: ports lists the adapter,
    try prints the reply data and exits 0, cable reports every pair of a
    whole plug."""
    commands = readme_commands()
    expect(sorted(w[1] for w in commands) == ["cable", "ports", "try"], repr(commands))
    for words in commands:
        if words[1] == "ports":
            ports_lists_the_adapter(opts, words)
        elif words[1] == "try":
            try_gives(opts, words)
        else:
            status, lines = cable_report(opts, words)
            expect(status == 0 and lines[1:5] == [DATA_WORKS, RTS_WORKS, DSR_WORKS, DCD_NETWORK] and
                   lines[-1] == WHOLE, "%s:\n%s" % (words, "\n".join(lines)))


def field_kit_lines(opts):
    """docs/field-kit.md's examples: the listing word for word, each try's
    reply or status and cause with the exit status `echo $?` shows, the
    cable report with the cuts it names."""
    examples = field_kit_examples()
    expect(len(examples) >= 5, repr(examples))
    for k, (words, shown) in enumerate(examples):
        program = split_assignments(words)[1]
        if program[0] == "echo":
            continue
        expect(program[0] == "qv715", "%s: not a qv715 line" % words)
        if program[1] == "ports":
            ports_as_shown(opts, words, shown)
        elif program[1] == "try":
            following = examples[k + 1] if k + 1 < len(examples) else None
            status = int(following[1][0]) if following and following[0] == ["echo", "$?"] else None
            if status is None:
                expect(not shown[0].startswith("status "), "%s: a status with no exit status shown" % words)
            try_gives(opts, words, shown, status or 0)
        elif program[1] == "cable":
            cable_as_shown(opts, words, shown)
        else:
            expect(False, "%s: an example of no known command" % words)


CASES = {f.__name__: f for f in (readme_lines, field_kit_lines)}


def add_arguments(parser):
    parser.add_argument("--kit")


if __name__ == "__main__":
    sys.exit(main(CASES, add_arguments))
