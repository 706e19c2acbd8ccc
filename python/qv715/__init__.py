"""Host-application side of the QV715 driver.

    qv715.exchange(lines, port=1, line=None, ...)   one run of the driver
    qv715.Device(*options, ...)                       the device simulator
    the pytest fixture qv715_device                   (qv715.pytest_plugin)
"""
from .exchange import exchange
from .status import Result
from .workdir import WorkdirBusy

__version__ = "1.00"
__all__ = ["Device", "Result", "TraceEvent", "WorkdirBusy", "exchange"]


def __getattr__(name):
    # The simulator's side is imported when first used: a program that only
    # runs exchanges starts without it.
    if name == "Device":
        from .device import Device
        return Device
    if name == "TraceEvent":
        from .trace import TraceEvent
        return TraceEvent
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
