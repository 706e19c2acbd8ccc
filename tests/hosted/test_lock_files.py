#!/usr/bin/env python3
"""The lock files of the hosted driver and who may touch them: a lock file
removed or replaced while a run holds it is told in that run's log; a
folder that every local user may write is noted in the log; in a folder
made as the package makes it (root, group dialout, mode 2775) another
local user, not of the group, can neither make nor replace a lock file,
so a run there keeps its line.  The other user is nobody, so those cases
need root.

    test_lock_files.py --driver QV715DOS --device QV715-DEVICE CASE
"""
import grp
import json
import os
import pwd
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from case_runner import Failure, expect, main  # noqa: E402
from device import Device  # noqa: E402
from frames import NO_UART  # noqa: E402
from hosted_run import finish_driver, start_driver, temp_workdir, write_command  # noqa: E402
from test_faults import as_other_user  # noqa: E402
from test_lock_wait import read_text  # noqa: E402

ABC = b"ab\r\nc\r\n"
OK = b"00\r\nOK\r\n"
HANG = 30
SKIPPED = 77
# CTS up to the reply: long enough for the test to act while the run holds
# its line.
SLOW_REPLY = ["--stx-delay", "1500"]
PACKAGE_FOLDER_MODE = 0o2775
PACKAGE_GROUP = "dialout"
# The system's, which the other user may run (this one may be under /root).
OTHER_USER_PYTHON = "/usr/bin/python3"


def lock_file(folder, device):
    return os.path.join(folder, "qv715-tcp-127.0.0.1-%d.lock" % device.port)


def line_texts(log):
    return [line[9:][len("line: "):] for line in log.splitlines() if line[9:].startswith("line: ")]


def run_while(opts, workdir, lock_folder, device, act, settings=None):
    """One run on the device with its locks in `lock_folder`; `act()` is
    called once the frame has gone out (the run holds its line).  The
    status and the log."""
    write_command(workdir, ABC)
    env = {"QV715_LOG": os.path.join(workdir, "run.log"), "QV715_LOCK_DIR": lock_folder}
    env.update(settings or {})
    process = start_driver(opts.driver, workdir, 1, {1: device.target}, env)
    deadline = time.monotonic() + HANG
    while "frame " not in device.trace_text():
        if time.monotonic() > deadline or process.poll() is not None:
            process.kill()
            process.wait()
            raise Failure("the frame never went out")
        time.sleep(0.005)
    try:
        act()
    finally:
        status = finish_driver(process, workdir, time.monotonic(), HANG)[0]
    return status, read_text(os.path.join(workdir, "run.log"))


def remove(path):
    os.unlink(path)


def replace(path):
    planted = path + ".planted"
    with open(planted, "w"):
        pass
    os.rename(planted, path)


def lock_lost(what, act):
    """The run's lock file removed or replaced during its exchange: the run
    ends as it would ("00"), and its log says what became of the lock."""
    def case(opts):
        with temp_workdir() as workdir:
            device = Device(opts.device, workdir, SLOW_REPLY)
            lock = lock_file(workdir, device)
            status, log = run_while(opts, workdir, workdir, device, lambda: act(lock))
            device.finish()
        expect(status == OK, "status %r" % status)
        wanted = ("the lock file %s was %s while this run held it: another run may have had the line at "
                  "the same time" % (lock, what))
        expect(line_texts(log)[-1:] == [wanted], "the log does not tell:\n" + log)
    return case


def case_lock_kept(opts):
    """A lock file left alone: no such note."""
    with temp_workdir() as workdir:
        device = Device(opts.device, workdir, SLOW_REPLY)
        status, log = run_while(opts, workdir, workdir, device, lambda: None)
        device.finish()
    expect(status == OK, "status %r" % status)
    expect(line_texts(log) == [], "line notes in the log of a run that kept its lock:\n" + log)


def case_folder_open_to_all(opts):
    """A lock folder that every local user may write (mode 1777, as /tmp) is
    noted when the port is found; one that only its owner may write is not."""
    for mode, noted in ((0o1777, True), (0o700, False), (0o2775, False)):
        with temp_workdir() as workdir:
            folder = os.path.join(workdir, "locks")
            os.mkdir(folder)
            os.chmod(folder, mode)
            device = Device(opts.device, workdir)
            status, log = run_while(opts, workdir, folder, device, lambda: None)
            device.finish()
        expect(status == OK, "mode %o: status %r" % (mode, status))
        note = "the lock folder %s is open to every local user (QV715_LOCK_DIR)" % folder
        expect((line_texts(log) == [note]) == noted, "mode %o: line notes %r" % (mode, line_texts(log)))


# What the other user tries, each once: the outcome (an errno name, or "done").
OTHER_USER_TRIES = r"""
import errno, fcntl, json, os, sys
folder, lock, own = sys.argv[1:4]
tries = {}
def attempt(name, action):
    try:
        action()
        tries[name] = "done"
    except OSError as e:
        tries[name] = errno.errorcode[e.errno]
def make():
    os.close(os.open(os.path.join(folder, "planted"), os.O_CREAT | os.O_EXCL | os.O_WRONLY, 0o644))
def replace():
    with open(own, "w"):
        pass
    os.rename(own, lock)
def lock_it():
    fd = os.open(lock, os.O_RDONLY)
    fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
attempt("make", make)
attempt("remove", lambda: os.unlink(lock))
attempt("replace", replace)
attempt("write", lambda: os.close(os.open(lock, os.O_WRONLY)))
attempt("lock", lock_it)
print(json.dumps(tries))
"""


def other_user_tries(folder, lock, own):
    done = subprocess.run([OTHER_USER_PYTHON, "-c", OTHER_USER_TRIES, folder, lock, own], capture_output=True,
                          text=True, timeout=HANG, **as_other_user())
    expect(done.returncode == 0, "the other user's tries failed: " + done.stderr)
    return json.loads(done.stdout)


def package_folder(parent):
    """A lock folder made as the package makes it, in a folder every user may
    enter."""
    folder = os.path.join(parent, "locks")
    os.mkdir(folder)
    os.chown(folder, 0, grp.getgrnam(PACKAGE_GROUP).gr_gid)
    os.chmod(folder, PACKAGE_FOLDER_MODE)
    return folder


def case_other_user_in_package_folder(opts):
    """While a run holds its line, nobody (no member of the folder's group)
    can make, remove or replace a lock file there, nor write the run's: the
    run keeps its line and its log has nothing to tell.  What nobody can
    do is open the lock file, which every run must be able to, and so take
    the lock when no run holds it: the next run without QV715_LOCK_WAIT
    then gets "11"."""
    if "nobody" in grp.getgrnam(PACKAGE_GROUP).gr_mem or pwd.getpwnam("nobody").pw_gid == \
            grp.getgrnam(PACKAGE_GROUP).gr_gid:
        raise Failure("nobody is of the group %s here" % PACKAGE_GROUP)
    with tempfile.TemporaryDirectory(prefix="qv715-locks-", dir="/tmp") as parent:
        os.chmod(parent, 0o755)
        folder = package_folder(parent)
        own = os.path.join(parent, "nobody-s-file")
        with tempfile.TemporaryDirectory(prefix="qv715-run-") as workdir:
            device = Device(opts.device, workdir, SLOW_REPLY + ["--serve", "--max-connections", "2"])
            lock = lock_file(folder, device)
            during = {}
            status, log = run_while(opts, workdir, folder, device,
                                    lambda: during.update(other_user_tries(folder, lock, own)))
            expect(status == OK, "status %r with the other user's tries" % status)
            expect(line_texts(log) == [], "the run's log tells of its lock:\n" + log)
            expect(during == {"make": "EACCES", "remove": "EACCES", "replace": "EACCES", "write": "EACCES",
                              "lock": "EAGAIN"}, "the other user's tries during the run: %r" % during)
            # Between runs, the other user may hold the lock.
            holder = subprocess.Popen([OTHER_USER_PYTHON, "-c", "import fcntl, os, sys, time\n"
                                       "fd = os.open(sys.argv[1], os.O_RDONLY)\n"
                                       "fcntl.flock(fd, fcntl.LOCK_EX)\nprint('held', flush=True)\n"
                                       "time.sleep(60)\n", lock], stdout=subprocess.PIPE, text=True, **as_other_user())
            try:
                expect(holder.stdout.readline().strip() == "held", "the other user could not hold the lock")
                write_command(workdir, ABC)
                process = start_driver(opts.driver, workdir, 1, {1: device.target},
                                       {"QV715_LOCK_DIR": folder, "QV715_LOG": os.path.join(workdir, "run.log")})
                blocked = finish_driver(process, workdir, time.monotonic(), HANG)[0]
            finally:
                holder.kill()
                holder.wait()
            device.stop()
    expect(blocked == NO_UART, "a run while the other user holds the lock: %r" % blocked)


# The cases that need root, to run as another local user.
AS_ANOTHER_USER = {"other_user_in_package_folder"}


def skip_without_root(opts):
    if opts.case in AS_ANOTHER_USER and os.geteuid() != 0:
        print("skipped %s: another local user needs root" % opts.case)
        return SKIPPED
    return None


CASES = {
    "lock_removed": lock_lost("removed", remove),
    "lock_replaced": lock_lost("replaced", replace),
    "lock_kept": case_lock_kept,
    "folder_open_to_all": case_folder_open_to_all,
    "other_user_in_package_folder": case_other_user_in_package_folder,
}

if __name__ == "__main__":
    sys.exit(main(CASES, prepare=skip_without_root))
