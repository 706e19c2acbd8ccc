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
import atexit
import os
import stat
import sys
import threading

LOCK_FILE = ".qv715.lock"
# Opens of the package's own files in a folder: not inherited by the driver,
# and never through a symbolic link (where the system can refuse one).
NO_FOLLOW = getattr(os, "O_NOFOLLOW", 0) | getattr(os, "O_CLOEXEC", 0)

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
    # Read and write for its owner alone: a lock needs no more.  Never
    # through a link: in a folder others can write, one planted there would
    # have the call create a file wherever it points.
    fd = os.open(path, os.O_RDWR | os.O_CREAT | NO_FOLLOW, 0o600)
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


class WorkFolders:
    """The folders of calls given no workdir: made once per process and used
    again, one call at a time each (under the same lock as a given workdir,
    so a folder a forked child still uses is never taken twice), and
    removed when the process exits.  Making and removing a folder per call
    cost more than the rest of the package's part of an exchange.

    Each folder also holds OWNER_FILE, locked by the process that made it
    for as long as it lives: a folder whose owner is gone without its exit
    handlers (a SIGKILL, a SIGTERM left to its default) is removed by the
    next process that makes one."""

    PREFIX = "qv715-run-"
    OWNER_FILE = ".qv715.owner"

    def __init__(self):
        self._free = []
        self._made = {}         # folder: its owner file's descriptor
        self._pid = os.getpid()
        self._guard = threading.Lock()
        self._swept = False
        self._finalizer_pid = None
        atexit.register(self.remove_all)
        if hasattr(os, "register_at_fork"):
            os.register_at_fork(after_in_child=self._forget)

    def take(self):
        """(a folder for one call, the lock's descriptor)."""
        with self._guard:
            while self._free:
                folder = self._free.pop()
                try:
                    return folder, lock_workdir(folder)
                except (WorkdirBusy, OSError):
                    continue
            folder = self._make()
        return folder, lock_workdir(folder)

    def give_back(self, folder, held):
        unlock_workdir(held)
        with self._guard:
            if folder in self._made:
                self._free.append(folder)

    def _make(self):
        import tempfile
        if not self._swept:
            self._swept = True
            _remove_orphans(tempfile.gettempdir(), self.PREFIX, self.OWNER_FILE)
        folder = tempfile.mkdtemp(prefix=self.PREFIX)
        # Locked before it has its name, so that no other process's sweep
        # ever finds it free.
        path = os.path.join(folder, self.OWNER_FILE)
        owner = os.open(path + ".new", os.O_RDWR | os.O_CREAT | getattr(os, "O_CLOEXEC", 0),
                        0o600)
        _try_lock(owner)
        os.replace(path + ".new", path)
        self._made[folder] = owner
        self._at_worker_exit()
        return folder

    def _at_worker_exit(self):
        # A multiprocessing worker ends by os._exit, past the exit handlers,
        # but runs the finalizers of its own module first (loaded already
        # wherever there is such a worker).
        worker_util = sys.modules.get("multiprocessing.util")
        if worker_util is not None and self._finalizer_pid != os.getpid():
            self._finalizer_pid = os.getpid()
            worker_util.Finalize(None, self.remove_all, exitpriority=0)

    def _forget(self):
        # A forked child makes folders of its own; its parent's stay its
        # parent's, to use and to remove.
        self._free = []
        self._made = {}
        self._pid = os.getpid()
        self._guard = threading.Lock()

    def remove_all(self):
        if os.getpid() != self._pid:
            return
        import shutil
        made, self._made, self._free = self._made, {}, []
        for folder, owner in made.items():
            # The owner file open would keep Windows from removing it.
            _close_quietly(owner)
            shutil.rmtree(folder, ignore_errors=True)


def _close_quietly(fd):
    try:
        os.close(fd)
    except OSError:
        pass


def _remove_orphans(parent, prefix, owner_file):
    """Removes the folders under `parent` whose names begin with `prefix`
    and whose owner file nobody holds: their process has ended.  Other
    users' folders, and any that cannot be read, are left alone."""
    import shutil
    try:
        names = [n for n in os.listdir(parent) if n.startswith(prefix)]
    except OSError:
        return
    for name in names:
        folder = os.path.join(parent, name)
        try:
            # Only a folder of this user's own, never a link to one.
            info = os.lstat(folder)
            if not stat.S_ISDIR(info.st_mode) or (hasattr(os, "getuid")
                                                  and info.st_uid != os.getuid()):
                continue
            fd = os.open(os.path.join(folder, owner_file), os.O_RDWR | getattr(os, "O_NOFOLLOW", 0))
        except OSError:
            continue
        try:
            orphan = _try_lock(fd)
        finally:
            _close_quietly(fd)
        if orphan:
            shutil.rmtree(folder, ignore_errors=True)


work_folders = WorkFolders()
