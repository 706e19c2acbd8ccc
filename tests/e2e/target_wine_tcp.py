"""Target: qv715dos.exe under wine over its TCP line (winsock), straight to
the device, as the tcp target runs the Linux driver.  The program, the
prefix (made by the wine.prefix fixture) and the shield that keeps wine off
the machine's serial ports are those of tests/wine."""
import os
import sys
import time

from build_paths import Build
from checks import LOG_FILE, Outcome, read_log
from device import Device
from hosted_run import run_driver, temp_workdir, write_command

WINE_TESTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "wine")
sys.path.insert(0, WINE_TESTS)
import wine_env  # noqa: E402
from wine_device import WineLauncher  # noqa: E402

MODEM_LINES = True
WINE_DRIVER = os.path.join(WINE_TESTS, "wine_driver.py")


def paths(build_dir):
    build = Build(build_dir)
    return (os.path.join(build.dir, "windows", "qv715dos.exe"),
            os.path.join(build.dir, "tests", "wine", "prefix"))


def windows_device_path(build_dir):
    return os.path.join(Build(build_dir).dir, "windows", "qv715-device.exe")


def unavailable(build_dir):
    """Why the target cannot run here, or None."""
    exe, prefix = paths(build_dir)
    if not os.path.exists(exe):
        return "no qv715dos.exe (the MinGW-w64 cross compiler is missing)"
    missing = wine_env.shield_missing()
    if missing:
        return missing
    if not os.path.isdir(prefix):
        return "no wine prefix (the wine.prefix fixture did not run)"
    return None


# Under load wine now and then ends a program before its main runs: no status
# and no connection, in well under a second.  That is wine not starting the
# program, not the driver failing, and such a run is tried once more (the
# outcome's log says so).  A driver that fails that way every time still fails.
ATTEMPTS = 2


def run(case, build_dir, protocol=None, windows_device=False):
    """`protocol`: the device's, and with it the line's (see target_wine_rfc2217);
    `windows_device`: the device is qv715-device.exe under wine too (see
    target_wine_device_tcp)."""
    notes = []
    for attempt in range(1, ATTEMPTS + 1):
        outcome = run_once(case, build_dir, protocol, windows_device)
        if outcome.status is not None or outcome.events or attempt == ATTEMPTS:
            break
        notes.append(f"attempt {attempt}: wine gave no status and no connection; tried again")
    outcome.log = "; ".join(notes + [outcome.log])
    return outcome


def run_once(case, build_dir, protocol, windows_device):
    build = Build(build_dir)
    exe, prefix = paths(build_dir)
    wine = {"QV715_WINE_EXE": exe, "QV715_WINE_PREFIX": prefix}
    os.environ.update(wine)   # wine_env reads the prefix from here
    with temp_workdir() as workdir:
        if windows_device:
            device = Device(windows_device_path(build_dir), workdir, case.device, protocol=protocol,
                            launcher=WineLauncher())
        else:
            device = Device(build.device, workdir, case.device, protocol=protocol)
        write_command(workdir, case.command)
        driver = run_driver(WINE_DRIVER, workdir, case.port, {case.port: device.target},
                            {**wine, "QV715_LOG": LOG_FILE})
        events = device.finish()
        exchange_log = read_log(workdir)
    return Outcome(driver.status, events, device_ended_at=device.ended_at,
                   driver_ended_at=driver.ended_at, log_asked=True, exchange_log=exchange_log,
                   log=f"driver run {driver.seconds:.3f} s under wine, "
                       f"ended {time.monotonic() - driver.ended_at:.3f} s ago")
