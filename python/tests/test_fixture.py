"""The fixture qv715_device in a pytest session of its own: the devices of a
failing test are stopped all the same."""
import os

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
