"""The folder a run of the driver works in, held by one call at a time.

The driver reads qv715.cmd from its working folder and writes qv715.sts
there, so two calls in one folder at once would each read back whichever
status file came last.  Each call holds an exclusive lock on the folder's
LOCK_FILE for the whole run; a call that finds it held is refused at once
with WorkdirBusy.  The lock is taken on a file of its own opened by each
call, so it excludes threads of one process as it does processes (flock on
Linux and the BSDs, a byte-range lock on Windows: both belong to the open
file, not to the process).  The lock file stays behind: removing it while
another call waits to open it would let two calls hold two different files.
"""
import os
import sys

LOCK_FILE = ".qv715.lock"

if sys.platform == "win32":
    import msvcrt

    def _try_lock(fd):
        # Byte 0 (from the file's position), which need not exist;
        # LK_NBLCK fails at once when it is held.
        os.lseek(fd, 0, os.SEEK_SET)
        try:
            msvcrt.locking(fd, msvcrt.LK_NBLCK, 1)
        except OSError:
            return False
        return True

    def _unlock(fd):
        # Windows ends a lock left at the close only some time later.
        os.lseek(fd, 0, os.SEEK_SET)
        msvcrt.locking(fd, msvcrt.LK_UNLCK, 1)
else:
    import fcntl

    def _try_lock(fd):
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            return False
        return True

    def _unlock(fd):
        pass  # the close ends it


class WorkdirBusy(RuntimeError):
    """Another exchange() call, in this process or another, is running in
    the same workdir."""


def lock_workdir(folder):
    """Takes the lock of `folder` for one run: the descriptor to give
    unlock_workdir() afterwards.  WorkdirBusy when another call holds it."""
    path = os.path.join(folder, LOCK_FILE)
    # Read and write for its owner alone: a lock needs no more.
    fd = os.open(path, os.O_RDWR | os.O_CREAT | getattr(os, "O_CLOEXEC", 0), 0o600)
    if not _try_lock(fd):
        os.close(fd)
        raise WorkdirBusy(f"workdir {folder} is in use by another qv715.exchange() call: "
                          "give each concurrent call a workdir of its own (or none)")
    return fd


def unlock_workdir(fd):
    try:
        _unlock(fd)
    finally:
        os.close(fd)
