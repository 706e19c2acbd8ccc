"""The package's tests run the programs of the build: CTest gives their
paths in QV715_DOS and QV715_DEVICE, and their folders go first on PATH so
the package finds them as it finds the installed ones."""
import os
import subprocess
import sys

import pytest

import qv715

for variable in ("QV715_DEVICE", "QV715_DOS"):
    if variable in os.environ:
        os.environ["PATH"] = os.path.dirname(os.environ[variable]) + os.pathsep + os.environ["PATH"]


def nowhere(folder):
    """A line for the port that does not exist: no test reaches a serial port
    of the machine."""
    return os.path.join(folder, "no-such-line")


@pytest.fixture
def fake_driver(tmp_path):
    """A stand-in driver that records its argument and environment in
    driver.ran and writes the status file it is given in fake.sts."""
    path = tmp_path / "fake-driver"
    path.write_text(
        "#!/bin/sh\n"
        "{ echo \"arg=$1\"; env | grep '^QV715_' | sort; } > \"$(dirname \"$0\")/driver.ran\"\n"
        "[ -f \"$(dirname \"$0\")/fake.sts\" ] && cp \"$(dirname \"$0\")/fake.sts\" qv715.sts\n"
        "exit 0\n")
    path.chmod(0o755)
    return path


def run_session(folder, test_source, **env):
    """A pytest session of its own on `test_source`, with this package from
    the same place as this session's; its completed process."""
    (folder / "test_inner.py").write_text(test_source)
    tree = os.path.dirname(os.path.dirname(qv715.__file__))
    env = dict(os.environ, **env)
    env["PYTHONPATH"] = os.pathsep.join(filter(None, [tree, os.environ.get("PYTHONPATH")]))
    # Loads the plugin as this session does: by name when the entry points are off.
    plugin = ["-p", "qv715.pytest_plugin"] if env.get("PYTEST_DISABLE_PLUGIN_AUTOLOAD") else []
    return subprocess.run([sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider",
                           *plugin, "test_inner.py"],
                          cwd=folder, env=env, stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, timeout=120)
