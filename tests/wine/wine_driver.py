#!/usr/bin/env python3
"""qv715dos.exe under wine, called like the Linux driver:

    wine_driver.py ARG...        (QV715_WINE_EXE: the program)

The environment passes through; QV715_LOCK_DIR, a Linux folder, becomes the
same folder on wine's drive Z:.  The exit status is the program's, and
standard output and error are the program's alone: the wine server is
started apart (a server that wine starts keeps the first program's output
open for as long as it runs, and a caller waiting for its end would wait for
the server's)."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wine_env  # noqa: E402


def main():
    env = wine_env.environment()
    lock_dir = env.get("QV715_LOCK_DIR", "")
    if lock_dir.startswith("/"):
        env["QV715_LOCK_DIR"] = wine_env.windows_path(lock_dir)
    wine_env.start_server(env)
    argv = wine_env.command("wine", os.environ["QV715_WINE_EXE"], *sys.argv[1:])
    os.execvpe(argv[0], argv, env)


if __name__ == "__main__":
    main()
