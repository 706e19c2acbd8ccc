"""Runs of the qv715 program as the kit's tests make them: every COM port
given a target of the test's own, lock files and temporary folders in the
test's folder."""
import os
import subprocess


def kit_environment(workdir, lines=None, settings=None):
    env = dict(os.environ)
    for n in range(1, 5):
        env["QV715_COM%d" % n] = (lines or {}).get(n, os.path.join(workdir, "no-line-COM%d" % n))
    env["QV715_LOCK_DIR"] = workdir
    env["TMPDIR"] = os.path.join(workdir, "tmp")
    os.makedirs(env["TMPDIR"], exist_ok=True)
    env.pop("QV715_LOG", None)
    env.pop("QV715_LOCK_WAIT", None)
    env.update(settings or {})
    return env


class KitRun:
    def __init__(self, process):
        self.returncode = process.returncode
        self.out = process.stdout
        self.err = process.stderr.decode("utf-8", "replace")

    def __repr__(self):
        return "exit %s, out %r, err %r" % (self.returncode, self.out, self.err)


def run_kit(kit, arguments, workdir, lines=None, settings=None, timeout=120, env=None, **user):
    """`user`: user=, group=, extra_groups= of subprocess, to run as another user."""
    process = subprocess.run([kit, *arguments], cwd=workdir, stdin=subprocess.DEVNULL, capture_output=True,
                             env=env or kit_environment(workdir, lines, settings), timeout=timeout, **user)
    return KitRun(process)


def run_folders_left(workdir):
    """The try folders a run left behind in the test's TMPDIR."""
    return [name for name in os.listdir(os.path.join(workdir, "tmp")) if name.startswith("qv715-try-")]
