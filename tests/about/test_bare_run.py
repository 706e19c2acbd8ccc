"""What a person sees who runs the hosted driver by hand: a run with no
argument at all and a terminal on standard error gets one line there; no
other run prints, whatever its standard error.

    test_bare_run.py <qv715dos> <case>
"""

import os
import pty
import subprocess
import sys
import tempfile

HINT = (b"qv715dos: no port number given; wrote status 01 to qv715.sts. "
        b"Try 'qv715dos --help'.\r\n")
NO_WRITE = (b"qv715dos: no port number given; could not write status 01 to qv715.sts. "
            b"Try 'qv715dos --help'.\r\n")


def run(program, arguments, workdir, error_to_terminal):
    """Runs the driver with its standard output and error on a pseudo-
    terminal or on pipes; gives back (exit status, what the terminal showed,
    standard output and error through pipes)."""
    env = dict(os.environ, **{"QV715_COM%d" % n: os.path.join(workdir, "no-line-COM%d" % n)
                              for n in range(1, 5)})
    master, slave = pty.openpty()
    try:
        stderr = slave if error_to_terminal else subprocess.PIPE
        process = subprocess.Popen([program, *arguments], cwd=workdir, env=env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=stderr, start_new_session=True)
        out, err = process.communicate(timeout=30)
    finally:
        os.close(slave)
    shown = b""
    while True:
        try:
            chunk = os.read(master, 4096)
        except OSError:  # the terminal's far end is closed: all is read
            break
        if not chunk:
            break
        shown += chunk
    os.close(master)
    return process.returncode, shown, out or b"", err or b""


def status(workdir):
    with open(os.path.join(workdir, "qv715.sts"), "rb") as f:
        return f.read()[:2]


def hint_at_terminal(program):
    with tempfile.TemporaryDirectory() as workdir:
        _, shown, out, _ = run(program, [], workdir, error_to_terminal=True)
        assert shown == HINT, shown
        assert out == b"", out
        assert status(workdir) == b"01"


def no_hint_without_terminal(program):
    """Standard error a pipe (a host application, a script): nothing."""
    with tempfile.TemporaryDirectory() as workdir:
        _, _, out, err = run(program, [], workdir, error_to_terminal=False)
        assert (out, err) == (b"", b""), (out, err)
        assert status(workdir) == b"01"


def silent_with_an_argument(program):
    """A port run (here one with no line: "11"), a bad argument and an empty
    one print nothing even at a terminal."""
    for arguments, expected in ((["1"], b"11"), (["9"], b"01"), ([""], b"01"), (["1", "2"], b"01")):
        with tempfile.TemporaryDirectory() as workdir:
            with open(os.path.join(workdir, "qv715.cmd"), "wb") as f:
                f.write(b"MEAS\n\n")
            _, shown, out, _ = run(program, arguments, workdir, error_to_terminal=True)
            assert (shown, out) == (b"", b""), (arguments, shown, out)
            assert status(workdir) == expected, (arguments, status(workdir))


def says_when_the_status_was_not_written(program):
    """A folder in the status file's place: the line must not claim a write."""
    with tempfile.TemporaryDirectory() as workdir:
        os.mkdir(os.path.join(workdir, "qv715.sts"))
        _, shown, _, _ = run(program, [], workdir, error_to_terminal=True)
        assert shown == NO_WRITE, shown


CASES = {f.__name__: f for f in (hint_at_terminal, no_hint_without_terminal, silent_with_an_argument,
                                 says_when_the_status_was_not_written)}

if __name__ == "__main__":
    CASES[sys.argv[2]](os.path.abspath(sys.argv[1]))
    print("ok", sys.argv[2])
