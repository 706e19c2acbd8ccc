#!/usr/bin/env python3
"""The exchange log's name on Linux: never a file the run reads or writes,
however it is spelt, and any path the system takes.

    test_log_names.py --driver QV715DOS --device QV715-DEVICE CASE
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from case_runner import Failure, expect, main  # noqa: E402
from device import Device  # noqa: E402
from hosted_run import read_status, run_driver, temp_workdir, write_command  # noqa: E402

COMMAND = b"ab\r\n24\r\n"
PATH_MAX = 4096


def logged_run(opts, workdir, log_name, lines=None):
    """A run against the device with QV715_LOG=log_name; its status file."""
    device = Device(opts.device, workdir, accept_timeout=10)
    write_command(workdir, COMMAND)
    run = run_driver(opts.driver, workdir, 1, lines or {1: device.target}, {"QV715_LOG": log_name}, timeout=30)
    device.finish()
    expect(run.status is not None and run.status[:2] == b"00", "status %r" % run.status)
    return run.status


def read(path):
    with open(path, "rb") as f:
        return f.read()


def expect_status_and_command_kept(workdir, status):
    expect(read(os.path.join(workdir, "qv715.sts")) == status, "the status file was changed")
    expect(read(os.path.join(workdir, "qv715.cmd")) == COMMAND, "the command file was changed")


def refused(spell):
    """QV715_LOG leads to a file of the run: the run ends as without a log,
    nothing is written over that file, and no log is made anywhere."""
    def case(opts):
        with temp_workdir() as workdir:
            log_name = spell(workdir)
            before = sorted(os.listdir(workdir))
            status = logged_run(opts, workdir, log_name)
            expect_status_and_command_kept(workdir, status)
            expect(b"QV715DOS" not in status, "log text in the status file")
            made = set(os.listdir(workdir)) - set(before) - {"qv715.sts"}
            expect(not any(name.endswith(".log") for name in made), "a log was made: %r" % made)
    return case


def status_through_linked_folder(workdir):
    """The workdir reached through a link to it: only the last part of a
    name is a link the file calls refuse."""
    os.symlink(workdir, os.path.join(workdir, "here"))
    return os.path.join(workdir, "here", "qv715.sts")


def status_symlink(workdir):
    """A link by name to the status file: it leads to the status file the
    run makes, whatever file was there before."""
    os.symlink("qv715.sts", os.path.join(workdir, "link.log"))
    return "link.log"


def command_hard_link(workdir):
    write_command(workdir, COMMAND)
    os.link(os.path.join(workdir, "qv715.cmd"), os.path.join(workdir, "second-name"))
    return "second-name"


def case_lock_file(opts):
    """QV715_LOG naming the lock file of the run's own TCP target."""
    with temp_workdir() as workdir:
        device = Device(opts.device, workdir, accept_timeout=10)
        lock = os.path.join(workdir, "qv715-tcp-127.0.0.1-%d.lock" % device.port)
        write_command(workdir, COMMAND)
        run = run_driver(opts.driver, workdir, 1, {1: device.target}, {"QV715_LOG": lock}, timeout=30)
        device.finish()
        expect(run.status is not None and run.status[:2] == b"00", "status %r" % run.status)
        expect(os.path.exists(lock), "the lock file was not used: %r" % os.listdir(workdir))
        expect(read(lock) == b"", "the lock file holds %r" % read(lock)[:40])


def case_status_remade(opts):
    """A second name made for an earlier status file: the run removes that
    status and makes its own, so the name leads to another file once the log
    is written, and the log goes there."""
    with temp_workdir() as workdir:
        earlier = os.path.join(workdir, "qv715.sts")
        with open(earlier, "wb") as f:
            f.write(b"earlier\r\n")
        os.link(earlier, os.path.join(workdir, "earlier.log"))
        status = logged_run(opts, workdir, "earlier.log")
        expect_status_and_command_kept(workdir, status)
        log = read(os.path.join(workdir, "earlier.log"))
        expect(b"status 00 written" in log, "no log in the second name: %r" % log[:80])


def nested_path(workdir, length):
    """A path of `length` characters in folders of the workdir, made."""
    path = workdir
    while len(path) + 1 + 200 < length:
        path = os.path.join(path, "d" * 200)
    os.makedirs(path, exist_ok=True)
    return os.path.join(path, "l" * (length - len(path) - 1))


def case_long_path(opts):
    """Any path the system takes: 300 characters, and PATH_MAX - 1."""
    for length in (300, PATH_MAX - 1):
        with temp_workdir() as workdir:
            log_name = nested_path(workdir, length)
            expect(len(log_name) == length, "made %d" % len(log_name))
            status = logged_run(opts, workdir, log_name)
            expect_status_and_command_kept(workdir, status)
            try:
                log = read(log_name)
            except FileNotFoundError:
                raise Failure("no log at a path of %d characters" % length)
            expect(b"status 00 written" in log, "log of %d: %r" % (length, log[:80]))


def case_path_too_long(opts):
    """A name the system would refuse: no log, the run as without one."""
    with temp_workdir() as workdir:
        log_name = os.path.join(workdir, "x" * (PATH_MAX + 10))
        status = logged_run(opts, workdir, log_name)
        expect_status_and_command_kept(workdir, status)


CASES = {
    "status_relative": refused(lambda workdir: "qv715.sts"),
    "status_absolute": refused(lambda workdir: os.path.join(workdir, "qv715.sts")),
    "status_dot_dot": refused(lambda workdir: os.path.join(workdir, "..", os.path.basename(workdir), "qv715.sts")),
    "status_linked_folder": refused(status_through_linked_folder),
    "status_symlink": refused(status_symlink),
    "command_relative": refused(lambda workdir: "qv715.cmd"),
    "command_hard_link": refused(command_hard_link),
    "lock_file": case_lock_file,
    "status_remade": case_status_remade,
    "long_path": case_long_path,
    "path_too_long": case_path_too_long,
}

if __name__ == "__main__":
    sys.exit(main(CASES))
