"""The earlier interface of the hosted runs, for tests written against it:
the same names, carried out by the shared helpers of tests/support (one
device launcher, one frame helper).  New tests import tests/support directly.

Traces here are the trace's text, as they were; environment settings are
QV715_COMn variables, and every port a run does not name still gets a
nonexistent path.
"""
import importlib.util
import os
import re
import sys

SUPPORT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support")
sys.path.insert(0, SUPPORT)
import device as _device  # noqa: E402
from frames import ACK, ETX, STX, command_frame, status_bytes  # noqa: E402,F401


def _load_shared_runs():
    # The shared module has this module's name: load it under another.
    spec = importlib.util.spec_from_file_location("support_hosted_run",
                                                  os.path.join(SUPPORT, "hosted_run.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


_hosted = _load_shared_runs()
Run, read_status, temp_workdir, write_command = (
    _hosted.Run, _hosted.read_status, _hosted.temp_workdir, _hosted.write_command)

COM_VARIABLE = re.compile(r"QV715_COM([1-4])")


class Device(_device.Device):
    def __init__(self, device_path, workdir, args=(), accept_timeout=60):
        super().__init__(device_path, workdir, args, accept_timeout=accept_timeout)

    def trace_now(self):
        return self.trace_text()

    def finish(self, timeout=10):
        super().finish(timeout)
        return self.trace_text()


def _lines_and_settings(env_settings):
    lines, settings = {}, {}
    for name, value in env_settings.items():
        m = COM_VARIABLE.fullmatch(name)
        if m:
            lines[int(m.group(1))] = value
        else:
            settings[name] = value
    return lines, settings


def start_driver(driver_path, workdir, port_arg, env_settings):
    lines, settings = _lines_and_settings(env_settings)
    return _hosted.start_driver(driver_path, workdir, port_arg, lines, settings)


finish_driver = _hosted.finish_driver


def run_driver(driver_path, workdir, port_arg, env_settings, timeout=90):
    lines, settings = _lines_and_settings(env_settings)
    return _hosted.run_driver(driver_path, workdir, port_arg, lines, settings, timeout)


def trace_events(trace):
    """The trace as (milliseconds, event text) pairs."""
    return [(e.ms, e.text) for e in _device.parse_trace(trace)]


def bytes_from_driver(trace):
    return _device.bytes_from_driver(_device.parse_trace(trace))


def line_changes(trace):
    return _device.line_changes(_device.parse_trace(trace))


# The default line of a COM port is the machine's own serial port, and on
# these machines /dev/ttyS0 is the system console: every port a run is not
# given gets a path where nothing is.
NO_LINE = "/nonexistent/qv715-no-line"


def driver_env(env_settings):
    """os.environ with every COM port a run does not name pointing nowhere."""
    env = dict(os.environ)
    for n in range(1, 5):
        env["QV715_COM%d" % n] = NO_LINE
    env.update(env_settings)
    return env
