"""Host-application side of the QV715 driver.

    qv715.exchange(lines, port=1, line=None, ...)   one run of the driver
    qv715.Device(*options, ...)                       the device simulator
    the pytest fixture qv715_device                   (qv715.pytest_plugin)
"""
from .device import Device
from .exchange import exchange
from .status import Result
from .trace import TraceEvent
from .workdir import WorkdirBusy

__version__ = "1.00"
__all__ = ["Device", "Result", "TraceEvent", "WorkdirBusy", "exchange"]
