"""The pytest plugin: the fixture qv715_device.

    def test_measure(qv715_device):
        device = qv715_device("--reply-data", "12.5")
        assert qv715.exchange(["MEAS", ""], line=device.line).data == b"12.5"

Every device the fixture started is stopped at the end of the test,
whether it passed or failed, and when the test run itself is ended by
SIGTERM (a CI time-out), which skips every clean-up of the tests.
"""
import pytest

from .device import Device
from .run_ending import session_devices


@pytest.fixture
def qv715_device():
    """A factory: qv715_device(*options, **kw) starts a qv715.Device with
    those arguments and returns it, listening."""
    started = []

    def start(*options, **kw):
        device = Device(*options, **kw)
        started.append(device)
        return session_devices.start(device)

    try:
        yield start
    finally:
        _stop_all(started)


def _stop_all(devices):
    # Each is stopped even when stopping one before it failed.
    if devices:
        try:
            session_devices.stop(devices[0])
        finally:
            _stop_all(devices[1:])
