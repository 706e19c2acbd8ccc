"""qv715-device.exe under wine as the tests' Device (tests/support/device.py):

    Device(exe, workdir, options, launcher=WineLauncher())

The program runs shielded (wine_env), with its file arguments as wine's
drive Z: shows them, and is stopped by its process id as the Linux
simulator is.  QV715_WINE_PREFIX names the prefix."""
import os
import sys

import wine_env


class WineLauncher:
    def __init__(self, env=None):
        self.env = wine_env.environment(env)
        wine_env.start_server(self.env)

    @staticmethod
    def path(unix_path):
        return wine_env.windows_path(unix_path)

    def command(self, argv):
        return wine_env.command("wine", *argv), self.env


ON_TERMINAL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "on_terminal.py")


class ConsoleCtrlCLauncher(WineLauncher):
    """The program under console_ctrl_c.exe (`helper`), in a console of its
    own on a pty: the helper raises a Ctrl-C in that console once the file
    `trigger` exists."""

    def __init__(self, helper, trigger, env=None):
        super().__init__(env)
        self.helper = helper
        self.trigger = trigger

    def command(self, argv):
        # The helper starts the program itself, by its Windows name.
        inner = wine_env.command("wine", self.helper, self.path(self.trigger), self.path(argv[0]),
                                 *argv[1:])
        return [sys.executable, ON_TERMINAL, *inner], self.env
