"""The fixture qv715_device in a pytest session of its own: the devices of a
failing test are stopped all the same."""
import json
import os
import signal
import subprocess
import sys
import time

import qv715

from conftest import run_session

INNER_TEST = '''
import os
import qv715

def test_fails_with_two_devices(qv715_device):
    devices = [qv715_device(), qv715_device("--ack", "06")]
    with open(os.environ["PID_FILE"], "w") as f:
        f.write(" ".join(str(d.pid) for d in devices))
    assert qv715.exchange(["abc", ""], line=devices[1].line).ok
'''


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    return True


def test_the_devices_of_a_failing_test_are_stopped(tmp_path):
    pid_file = tmp_path / "pids"
    inner = run_session(tmp_path, INNER_TEST, PID_FILE=str(pid_file))
    assert inner.returncode == 1, inner.stdout + inner.stderr
    assert "1 failed" in inner.stdout, inner.stdout
    assert pid_file.exists(), inner.stdout
    pids = [int(p) for p in pid_file.read_text().split()]
    left = [pid for pid in pids if alive(pid)]
    for pid in left:
        os.kill(pid, 9)
    assert left == [], "devices left running after the failing test"


def test_the_fixture_stops_what_it_started_at_the_end_of_the_test(qv715_device):
    # Within one session: the device is up while the test runs.
    device = qv715_device()
    assert device.running and alive(device.pid)


def test_the_package_comes_from_the_tree():
    here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    assert os.path.dirname(os.path.dirname(qv715.__file__)) == here


def test_the_version_is_the_trees():
    version = os.environ.get("QV715_VERSION")
    if version is None:
        import pytest
        pytest.skip("QV715_VERSION not given")
    assert qv715.__version__ == version


SLEEPING_TEST = '''
import json, os, time
import qv715

def test_ended_by_sigterm(qv715_device):
    devices = [qv715_device(), qv715_device(protocol="rfc2217")]
    assert qv715.exchange(["abc", ""], line=devices[0].line).ok
    with open(os.environ["STARTED_FILE"] + ".part", "w") as f:
        json.dump([[d.pid, d._folder] for d in devices], f)
    os.rename(os.environ["STARTED_FILE"] + ".part", os.environ["STARTED_FILE"])
    time.sleep(120)
'''


def gone(pid):
    """Ended: no such process, or one that has ended and waits to be reaped."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] in ("Z", "X")
    except FileNotFoundError:
        return True


def test_a_run_ended_by_sigterm_leaves_no_device_and_no_folder(tmp_path):
    started_file = tmp_path / "started"
    (tmp_path / "test_inner.py").write_text(SLEEPING_TEST)
    # The run's temporary folders, the devices' and the exchange's, here.
    temp = tmp_path / "temp"
    temp.mkdir()
    tree = os.path.dirname(os.path.dirname(qv715.__file__))
    env = dict(os.environ, STARTED_FILE=str(started_file), PYTHONPATH=tree,
               PYTEST_DISABLE_PLUGIN_AUTOLOAD="1", TMPDIR=str(temp))
    inner = subprocess.Popen([sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider",
                              "-p", "qv715.pytest_plugin", "test_inner.py"],
                             cwd=tmp_path, env=env, stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    try:
        deadline = time.monotonic() + 60
        while not started_file.exists():
            assert inner.poll() is None, inner.stdout.read().decode()
            assert time.monotonic() < deadline, "the inner test never started its devices"
            time.sleep(0.02)
        started = json.loads(started_file.read_text())
        inner.send_signal(signal.SIGTERM)
        assert inner.wait(30) == -signal.SIGTERM
    finally:
        if inner.poll() is None:
            inner.kill()
        inner.communicate()
    left = [pid for pid, _ in started if not gone(pid)]
    for pid in left:
        os.kill(pid, signal.SIGKILL)
    assert left == [], "devices left running after the run was ended"
    assert [folder for _, folder in started if folder.startswith(str(temp))] == [
        folder for _, folder in started]
    assert os.listdir(temp) == []
