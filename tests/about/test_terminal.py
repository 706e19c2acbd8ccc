"""The hosted about screen on a terminal (an 80 x 25 tmux pane).

    test_terminal.py <qv715dos> <case>

The pane runs a small shell script that notes the terminal's mode before
and after the driver, the driver's exit status and any input the driver
left unread, then keeps the pane open so that the final screen can be read.
"""

import os
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import about_box
from tmux_pane import TmuxPane, wait_for

EARLIER_TEXT = "EARLIER TEXT ON THE SCREEN"


def script(program, redirect, job_control):
    # No COM port may fall back to the machine's own serial port.
    no_lines = " ".join("QV715_COM%d=/nonexistent" % n for n in range(1, 5))
    run = "%s sh -c 'echo $$ > pid; exec \"$0\" \"$@\"' %s /?" % (no_lines, shlex.quote(program))
    if redirect:
        run += " > out.bin"
    if job_control:
        # As from an interactive shell: a stopped driver hands the terminal
        # back to the shell, which notes its mode and, once told to resume,
        # puts the driver back in the foreground.
        run = ("set -m; %s; stty -g > while_stopped; "
               "while [ ! -e resume ]; do sleep 0.05; done; fg > /dev/null" % run)
    return "; ".join([
        "printf '%s\\n'" % EARLIER_TEXT,
        "stty -g > before",
        run,
        "echo $? > rc",
        "stty -g > after",
        # Whatever the driver left in the input queue, within 0.3 s.
        "stty -icanon min 0 time 3",
        "dd bs=64 count=1 of=leftover 2>/dev/null",
        "stty \"$(cat before)\"",
        ": > done",
        "exec sleep 600",
    ])


class Run:
    def __init__(self, program, redirect=False, job_control=False):
        self.dir = tempfile.mkdtemp(prefix="about-")
        self.pane = TmuxPane("sh -c " + shlex.quote(script(program, redirect, job_control)),
                             self.dir)
        self.before = wait_for(lambda: (self.read("before") or "").strip(), "the mode before")

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.pane.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def read(self, name, mode="r"):
        try:
            with open(os.path.join(self.dir, name), mode) as f:
                return f.read()
        except FileNotFoundError:
            return None

    def stty(self):
        return subprocess.run(["stty", "-g", "-F", self.pane.tty()], check=True,
                              capture_output=True, text=True).stdout.strip()

    def wait_for_key_wait(self):
        """Until the driver has put the terminal in its raw mode for the key."""
        wait_for(lambda: self.stty() != self.before, "the raw mode of the key wait")
        settings = subprocess.run(["stty", "-a", "-F", self.pane.tty()], check=True,
                                  capture_output=True, text=True).stdout.split()
        for flag in ("-isig", "-icanon", "-echo", "-ixon"):
            assert flag in settings, "%s not set while waiting: %s" % (flag, settings)

    def pid(self):
        return int(wait_for(lambda: self.read("pid"), "the driver's pid"))

    def finish(self):
        """The driver's exit status, once the script has noted everything."""
        wait_for(lambda: self.read("done") is not None, "the driver to end")
        assert self.read("after").strip() == self.before, "terminal mode not put back"
        return int(self.read("rc"))

    def assert_cleared_with_cursor_home(self):
        rows = self.pane.screen()
        assert all(row.strip() == "" for row in rows), "screen not cleared:\n" + "\n".join(rows)
        assert self.pane.cursor() == (True, 1, 1), self.pane.cursor()


def key_ends_the_wait(program, keys):
    with Run(program) as run:
        wait_for(lambda: about_box.PROMPT in run.pane.screen()[about_box.PROMPT_ROW - 1],
                 "the prompt")
        about_box.check_screen(run.pane.screen())
        visible, _, _ = run.pane.cursor()
        assert not visible, "cursor shown with the box"
        run.wait_for_key_wait()
        run.pane.send_keys(*keys)
        assert run.finish() == 0
        assert run.read("leftover", "rb") == b"", "key left unread: %r" % run.read("leftover", "rb")
        run.assert_cleared_with_cursor_home()


def redirected_output(program):
    with Run(program, redirect=True) as run:
        run.wait_for_key_wait()
        about_box.check_utf8_texts(run.read("out.bin", "rb"))
        # The texts went to the file, the cursor work still to the terminal.
        rows = run.pane.screen()
        assert all(row.strip() == "" for row in rows), "screen not cleared:\n" + "\n".join(rows)
        assert run.pane.cursor() == (False, about_box.PROMPT_COLUMN, about_box.PROMPT_ROW), \
            run.pane.cursor()
        time.sleep(0.5)
        assert run.read("rc") is None, "ended without a key"
        run.pane.send_keys("q")
        assert run.finish() == 0
        run.assert_cleared_with_cursor_home()


def signal_during_wait(program, signal_number):
    with Run(program) as run:
        run.wait_for_key_wait()
        os.kill(run.pid(), signal_number)
        assert run.finish() == 128 + signal_number, "did not die of the signal"
        visible, _, _ = run.pane.cursor()
        assert visible, "cursor left hidden"


def stopped_and_continued(program):
    with Run(program, job_control=True) as run:
        run.wait_for_key_wait()
        os.kill(run.pid(), signal.SIGTSTP)
        assert wait_for(lambda: run.read("while_stopped"), "the stop").strip() == run.before, \
            "terminal mode not put back while stopped"
        wait_for(lambda: run.pane.cursor()[0], "the cursor shown while stopped")
        open(os.path.join(run.dir, "resume"), "w").close()
        run.wait_for_key_wait()
        wait_for(lambda: not run.pane.cursor()[0], "the cursor hidden again")
        run.pane.send_keys("x")
        assert run.finish() == 0
        run.assert_cleared_with_cursor_home()


CASES = {
    "plain_key": lambda p: key_ends_the_wait(p, ["x"]),
    "ctrl_c": lambda p: key_ends_the_wait(p, ["C-c"]),
    "arrow_key": lambda p: key_ends_the_wait(p, ["Up"]),
    "redirected_output": redirected_output,
    "sigterm": lambda p: signal_during_wait(p, signal.SIGTERM),
    "sighup": lambda p: signal_during_wait(p, signal.SIGHUP),
    "stopped_and_continued": stopped_and_continued,
}

if __name__ == "__main__":
    CASES[sys.argv[2]](os.path.abspath(sys.argv[1]))
