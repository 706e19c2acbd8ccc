"""Target: QV715DOS.COM in DOSBox, its COM port a null-modem link to the
device.  DOSBox forwards every change of DTR and RTS as it is made."""
import tempfile
import time

from build_paths import Build
from checks import Outcome
from device import Device
from dosbox_run import run_dos

MODEM_LINES = True
# An emulated PC: its time windows are judged on its own timer, which a
# starved DOSBox keeps while the host's time runs on (docs/end-to-end-tests.md).
PC_TIMER = True
# DOSBox's own speed for real-mode programs: far above the slowest that
# receives a long reply whole (bench/dos), and light enough for many DOSBox
# processes side by side.
CYCLES = 3000
# DOSBox creates files under their names in capitals on the host.
STATUS_FILE = "QV715.STS"
# The exchange log, asked for through the DOS environment.
LOG_FILE = "QV715.LOG"


def run(case, build_dir):
    build = Build(build_dir)
    with tempfile.TemporaryDirectory(prefix="qv715-e2e-") as work:
        # DOSBox connects once, at its start: the device listens first.
        device = Device(build.device, work, case.device, accept_timeout=30)
        dos = run_dos([f"SET QV715_LOG={LOG_FILE}", f"QV715DOS {case.port}"],
                      files={"QV715DOS.COM": build.dos_driver, "QV715.CMD": case.command},
                      serial={case.port: device.serial_setting()},
                      cycles=CYCLES, timeout=60, capture=False)
        ended_at = time.monotonic()
        events = device.finish()
    log = f"DOSBox ({dos.seconds:.1f} s{', timed out' if dos.timed_out else ''}):\n{dos.log}"
    # The program's end is seen as DOSBox's: it exits right after it.
    return Outcome(None if dos.timed_out else dos.file(STATUS_FILE), events,
                   device_ended_at=device.ended_at, driver_ended_at=ended_at, log=log,
                   log_asked=True, exchange_log=None if dos.timed_out else dos.file(LOG_FILE))
