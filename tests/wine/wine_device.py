"""qv715-device.exe under wine as the tests' Device (tests/support/device.py):

    Device(exe, workdir, options, launcher=WineLauncher())

The program runs shielded (wine_env), with its file arguments as wine's
drive Z: shows them, and is stopped by its process id as the Linux
simulator is.  QV715_WINE_PREFIX names the prefix."""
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
