#!/usr/bin/env python3
"""Hostile files and signals around a hosted run: command files, lock files
and status files that are not what they should be, and runs told to stop.

    test_faults.py --driver QV715DOS --device QV715-DEVICE CASE
"""
import os
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from case_runner import Failure, expect, main  # noqa: E402
from device import Device, line_changes  # noqa: E402
from frames import FAILED, NO_UART  # noqa: E402
from hosted_run import driver_environment, read_status, temp_workdir, write_command  # noqa: E402

ABC = b"ab\r\nc\r\n"
EARLIER = b"earlier run's status\r\n"
# A run that hangs is the fault these cases look for: a bound well short of
# the test's own, so that it shows as a failure with its reason.
HANG = 10


def run_bounded(opts, workdir, lines, driver=None, **popen):
    """One run on `lines` ({port: target}) that must end within HANG
    seconds; its status file."""
    process = subprocess.Popen([driver or opts.driver, "1"], cwd=workdir, env=driver_environment(workdir, lines),
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, **popen)
    try:
        process.wait(HANG)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        raise Failure("the run hung")
    return read_status(workdir)


def unusable_command_file(make):
    """A command file that is no regular file: "03", and the device never
    hears of the run."""
    def case(opts):
        with temp_workdir() as workdir:
            device = Device(opts.device, workdir, accept_timeout=2)
            path = os.path.join(workdir, "qv715.cmd")
            keep = make(path)
            try:
                status = run_bounded(opts, workdir, {1: device.target})
            finally:
                if keep is not None:
                    os.close(keep)
            device.finish()
            trace = device.trace_text()
        expect(status == FAILED, "status %r" % status)
        expect("connect" not in trace, "the run reached the device:\n" + trace)
    return case


def fifo(path):
    os.mkfifo(path)


def fifo_with_writer(path):
    """A FIFO whose writer stays open and never writes."""
    os.mkfifo(path)
    reader = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
    writer = os.open(path, os.O_WRONLY)
    os.close(reader)
    return writer


def directory(path):
    os.mkdir(path)


def link_to_terminal(path):
    """A link to a terminal on which nothing is ever typed: a read would wait."""
    master, slave = os.openpty()
    os.symlink(os.ttyname(slave), path)
    os.close(slave)
    return master


def case_lock_fifo(opts):
    """A FIFO planted where the TCP target's lock file belongs: "11" at once."""
    with temp_workdir() as workdir:
        device = Device(opts.device, workdir, accept_timeout=2)
        write_command(workdir, ABC)
        target = device.target
        os.mkfifo(os.path.join(workdir, "qv715-tcp-127.0.0.1-%d.lock" % device.port))
        status = run_bounded(opts, workdir, {1: target})
        device.finish()
        trace = device.trace_text()
    expect(status == NO_UART, "status %r" % status)
    expect("connect" not in trace, "the run reached the device:\n" + trace)


def as_other_user():
    """A directory's permissions hold only for a user other than root: a run
    started by root runs as nobody."""
    if os.geteuid() != 0:
        return {}
    return {"user": "nobody", "group": "nogroup" if _has_group("nogroup") else "nobody", "extra_groups": []}


def _has_group(name):
    import grp
    try:
        grp.getgrnam(name)
        return True
    except KeyError:
        return False


def open_to_all(path):
    """Every folder from / down to `path` may be entered by any user."""
    path = os.path.abspath(path)
    while True:
        if not os.stat(path).st_mode & stat.S_IXOTH:
            return False
        if path == os.path.dirname(path):
            return True
        path = os.path.dirname(path)


def folder_open_to_all():
    """A folder for temporary files that the other user can reach (TMPDIR
    may be a private one)."""
    for folder in (tempfile.gettempdir(), "/tmp", "/var/tmp", "/dev/shm"):
        if os.path.isdir(folder) and open_to_all(folder):
            return folder
    raise Failure("no temporary folder that other users may enter")


def reachable_by_other_user(driver, workdir):
    """The driver as the other user can run it: the build tree may lie under
    a folder only its owner may enter (a build under /root, a home folder of
    mode 700), so a copy in the run's own folder, which that user can enter."""
    if os.geteuid() != 0:
        return driver
    copy = os.path.join(workdir, "qv715dos")
    shutil.copyfile(driver, copy)
    os.chmod(copy, 0o755)
    return copy


def read_only_run(opts, prepare):
    """A run with no line, in a directory where it cannot remove the status
    file; what `prepare` left, after the run."""
    with tempfile.TemporaryDirectory(prefix="qv715-hosted-", dir=folder_open_to_all()) as workdir:
        os.chmod(workdir, 0o755)
        driver = reachable_by_other_user(opts.driver, workdir)
        run_dir = os.path.join(workdir, "run")
        os.mkdir(run_dir)
        write_command(run_dir, ABC)
        prepare(run_dir)
        if os.geteuid() != 0:
            os.chmod(run_dir, 0o555)
        try:
            status = run_bounded(opts, run_dir, {}, driver=driver, **as_other_user())
            files = {}
            for name in os.listdir(run_dir):
                path = os.path.join(run_dir, name)
                files[name] = os.readlink(path) if os.path.islink(path) else open(path, "rb").read()
        finally:
            os.chmod(run_dir, 0o755)
    return status, files


def writable_by_runner(path):
    if os.geteuid() == 0:
        import pwd
        os.chown(path, pwd.getpwnam("nobody").pw_uid, -1)
    os.chmod(path, 0o644)


def case_status_link(opts):
    """qv715.sts a link to another file, in a directory where the link cannot
    be removed: the other file is never written."""
    def prepare(run_dir):
        with open(os.path.join(run_dir, "other"), "wb") as f:
            f.write(EARLIER)
        writable_by_runner(os.path.join(run_dir, "other"))
        os.symlink("other", os.path.join(run_dir, "qv715.sts"))

    _, files = read_only_run(opts, prepare)
    expect(files["other"] == EARLIER, "the link's target was written: %r" % files["other"])
    expect(files["qv715.sts"] == "other", "the link was replaced")


def case_status_in_place(opts):
    """A regular qv715.sts that cannot be removed is rewritten in place."""
    def prepare(run_dir):
        path = os.path.join(run_dir, "qv715.sts")
        with open(path, "wb") as f:
            f.write(EARLIER * 3)
        writable_by_runner(path)

    status, _ = read_only_run(opts, prepare)
    expect(status == NO_UART, "status %r" % status)


def case_no_machine_ports(opts):
    """The helpers give every COM port a line of the run's own or a path with
    nothing behind it, never the machine's /dev/ttyS* by default, whatever
    the environment holds."""
    saved = {n: os.environ.get("QV715_COM%d" % n) for n in range(1, 5)}
    try:
        for n in range(1, 5):
            os.environ["QV715_COM%d" % n] = "/dev/ttyS%d" % (n - 1)
        with temp_workdir() as workdir:
            env = driver_environment(workdir, {2: "tcp:127.0.0.1:1"})
            for n in (1, 3, 4):
                line = env.get("QV715_COM%d" % n)
                expect(line and not line.startswith("/dev/") and not os.path.exists(line),
                       "COM%d: %r" % (n, line))
    finally:
        for n, value in saved.items():
            if value is None:
                os.environ.pop("QV715_COM%d" % n, None)
            else:
                os.environ["QV715_COM%d" % n] = value
    expect(env["QV715_COM2"] == "tcp:127.0.0.1:1", "the run's own setting was lost")


# TIOCGEXCL: whether the tty is in exclusive use.
TIOCGEXCL = 0x80045440
STOP_SIGNALS = {"term": signal.SIGTERM, "hup": signal.SIGHUP, "int": signal.SIGINT, "quit": signal.SIGQUIT}


def stop_mid_exchange(process, sent, signal_number):
    """Waits until the frame has gone out, then signals the run; the run must
    end within 2 s."""
    deadline = time.monotonic() + HANG
    while not sent():
        expect(time.monotonic() < deadline and process.poll() is None, "the frame never went out")
        time.sleep(0.01)
    process.send_signal(signal_number)
    try:
        process.wait(2)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        raise Failure("the run did not end on the signal")


def signal_over_tcp(signal_number):
    """Over TCP the device sees RTS and then DTR drop before the connection
    closes, and the status is "03"."""
    def case(opts):
        with temp_workdir() as workdir:
            # No CTS: the run waits 5 s for it, unless stopped.
            device = Device(opts.device, workdir, ["--cts", "none", "--stx-delay", "60000"])
            write_command(workdir, ABC)
            env = driver_environment(workdir, {1: device.target})
            process = subprocess.Popen([opts.driver, "1"], cwd=workdir, env=env, stdin=subprocess.DEVNULL,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            stop_mid_exchange(process, lambda: "frame " in device.trace_text(), signal_number)
            status = read_status(workdir)
            events = device.finish()
            trace = device.trace_text()
        expect(status == FAILED, "status %r" % status)
        lines = [(dtr, rts) for _, dtr, rts in line_changes(events)]
        expect(lines[-3:] == [(1, 1), (1, 0), (0, 0)], "lines %r, expected RTS and then DTR to drop:\n%s"
               % (lines, trace))
    return case


def signal_on_pty(signal_number):
    """On a tty that the test also holds open the exclusive use is cleared,
    and the status is "03"."""
    def case(opts):
        master, slave = os.openpty()
        try:
            with temp_workdir() as workdir:
                write_command(workdir, ABC)
                env = driver_environment(workdir, {1: os.ttyname(slave)})
                process = subprocess.Popen([opts.driver, "1"], cwd=workdir, env=env, stdin=subprocess.DEVNULL,
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                received = bytearray()

                def sent():
                    import select
                    while select.select([master], [], [], 0)[0]:
                        received.extend(os.read(master, 256))
                    return len(received) >= 7  # the frame of abc

                stop_mid_exchange(process, sent, signal_number)
                status = read_status(workdir)
            import array
            import fcntl
            flag = array.array("i", [0])
            fcntl.ioctl(slave, TIOCGEXCL, flag)
        finally:
            os.close(master)
            os.close(slave)
        expect(status == FAILED, "status %r" % status)
        expect(flag[0] == 0, "the tty was left in exclusive use")
    return case


CASES = {
    "command_fifo": unusable_command_file(fifo),
    "command_fifo_with_writer": unusable_command_file(fifo_with_writer),
    "command_directory": unusable_command_file(directory),
    "command_terminal": unusable_command_file(link_to_terminal),
    "lock_fifo": case_lock_fifo,
    "status_link": case_status_link,
    "status_in_place": case_status_in_place,
    "no_machine_ports": case_no_machine_ports,
}
for _name, _number in STOP_SIGNALS.items():
    CASES["sig%s_tcp" % _name] = signal_over_tcp(_number)
CASES["sigterm_pty"] = signal_on_pty(signal.SIGTERM)
CASES["sighup_pty"] = signal_on_pty(signal.SIGHUP)


if __name__ == "__main__":
    sys.exit(main(CASES))
