"""The hosted about screen with no terminal at all, as under CI: no
controlling terminal, standard input a file or pipe, standard output a pipe.

    test_no_terminal.py <qv715dos> <case>
"""

import os
import subprocess
import sys
import tempfile

import about_box

# Far longer than the screen takes, far shorter than a hang.
PROMPT_END = 10


def run(program, argument, workdir, stdin, key=None):
    """Runs the driver in a session of its own (so with no controlling
    terminal) and gives back its exit status and standard output."""
    # No port is meant to be reached: every COM port points nowhere.
    env = dict(os.environ, **{"QV715_COM%d" % n: os.path.join(workdir, "no-line-COM%d" % n)
                              for n in range(1, 5)})
    process = subprocess.Popen([program, argument], cwd=workdir, stdin=stdin,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               start_new_session=True, env=env)
    try:
        if key is not None:
            # The pipe stays open: the driver must end on the one byte.
            process.stdin.write(key)
            process.stdin.flush()
        # The output is far less than a pipe holds: waiting first cannot block it.
        process.wait(timeout=PROMPT_END)
    except subprocess.TimeoutExpired:
        process.kill()
        raise AssertionError("the driver waited for a key that no terminal can give")
    finally:
        if process.stdin:
            process.stdin.close()
    out, err = process.stdout.read(), process.stderr.read()
    process.stdout.close()
    process.stderr.close()
    assert err == b"", err
    return process.returncode, out


def ends_at_once(program):
    """stdin /dev/null: the wait ends at once; standard output holds the five
    texts and nothing else (no escape sequences with no terminal to act on)."""
    for argument in ("/?", "?"):
        with tempfile.TemporaryDirectory() as workdir, open(os.devnull, "rb") as null:
            status, out = run(program, argument, workdir, null)
            assert status == 0, (argument, status)
            about_box.check_utf8_texts(out)


def one_byte_from_a_pipe(program):
    with tempfile.TemporaryDirectory() as workdir:
        status, out = run(program, "/?", workdir, subprocess.PIPE, key=b"k")
        assert status == 0
        about_box.check_utf8_texts(out)


def files_untouched(program):
    """An earlier status file stays as it was (same file, same bytes, same
    time), the command file is never opened (it is a pipe that would block
    any reader) and nothing else appears in the directory."""
    with tempfile.TemporaryDirectory() as workdir, open(os.devnull, "rb") as null:
        status_file = os.path.join(workdir, "qv715.sts")
        with open(status_file, "wb") as f:
            f.write(b"00\r\nearlier reply\r\n")
        os.utime(status_file, ns=(1_000_000_000, 1_000_000_000))
        earlier = os.stat(status_file)
        os.mkfifo(os.path.join(workdir, "qv715.cmd"))
        status, _ = run(program, "/?", workdir, null)
        assert status == 0
        now = os.stat(status_file)
        assert (now.st_ino, now.st_size, now.st_mtime_ns) == \
            (earlier.st_ino, earlier.st_size, earlier.st_mtime_ns), "status file touched"
        with open(status_file, "rb") as f:
            assert f.read() == b"00\r\nearlier reply\r\n"
        assert sorted(os.listdir(workdir)) == ["qv715.cmd", "qv715.sts"], os.listdir(workdir)


CASES = {
    "ends_at_once": ends_at_once,
    "one_byte_from_a_pipe": one_byte_from_a_pipe,
    "files_untouched": files_untouched,
}

if __name__ == "__main__":
    CASES[sys.argv[2]](os.path.abspath(sys.argv[1]))
