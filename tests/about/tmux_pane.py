"""An 80 x 25 terminal of its own for one test: a private tmux server whose
only pane runs a shell command, with the screen, the cursor and the keys
under the test's control."""

import os
import shutil
import subprocess
import tempfile
import time

COLUMNS = 80
ROWS = 25


def wait_for(condition, what, timeout=10.0):
    """Polls condition() until it is true; fails the test after timeout."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.05)


class TmuxPane:
    def __init__(self, command, workdir):
        self.workdir = workdir
        self._dir = tempfile.mkdtemp(prefix="about-tmux-")
        self._socket = os.path.join(self._dir, "socket")
        config = os.path.join(self._dir, "tmux.conf")
        with open(config, "w") as f:
            # No status line: all 25 rows belong to the pane.
            f.write("set -g status off\nset -g remain-on-exit on\n")
        env = dict(os.environ)
        env.pop("TMUX", None)
        # No port is meant to be reached: every COM port points nowhere.
        env.update({"QV715_COM%d" % n: os.path.join(self._dir, "no-line-COM%d" % n)
                    for n in range(1, 5)})
        subprocess.run(
            ["tmux", "-S", self._socket, "-f", config, "new-session", "-d",
             "-x", str(COLUMNS), "-y", str(ROWS), "-c", workdir, command],
            check=True, env=env)

    def _tmux(self, *args):
        return subprocess.run(["tmux", "-S", self._socket, *args], check=True,
                              capture_output=True, text=True).stdout

    def screen(self):
        """The 25 rows, each padded to 80 columns."""
        text = self._tmux("capture-pane", "-p", "-N")
        rows = text.split("\n")[:ROWS]
        rows += [""] * (ROWS - len(rows))
        return [row.ljust(COLUMNS) for row in rows]

    def cursor(self):
        """(visible, column, row), 1-based like the driver's positions."""
        flag, x, y = self._tmux("display", "-p",
                                "#{cursor_flag} #{cursor_x} #{cursor_y}").split()
        return flag == "1", int(x) + 1, int(y) + 1

    def tty(self):
        return self._tmux("display", "-p", "#{pane_tty}").strip()

    def send_keys(self, *keys):
        self._tmux("send-keys", *keys)

    def close(self):
        subprocess.run(["tmux", "-S", self._socket, "kill-server"],
                       capture_output=True)
        shutil.rmtree(self._dir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
