"""Target: the hosted driver qv715dos over its TCP line, straight to the
device, which sees the data bytes and every DTR/RTS change."""
import time

from build_paths import Build
from checks import LOG_FILE, Outcome, read_log
from device import Device
from hosted_run import run_driver, temp_workdir, write_command

MODEM_LINES = True


def run(case, build_dir, protocol=None, build=None, host=None):
    """`protocol`: the device's, and with it the line's (see target_rfc2217);
    `build`: the programs to run, if not those of build_dir (see target_arm);
    `host`: the name the driver reaches the device by, if not its address."""
    build = build or Build(build_dir)
    with temp_workdir() as workdir:
        device = Device(build.device, workdir, case.device, protocol=protocol)
        write_command(workdir, case.command)
        line = device.target_named(host) if host else device.target
        driver = run_driver(build.hosted_driver, workdir, case.port, {case.port: line},
                            settings={"QV715_LOG": LOG_FILE})
        events = device.finish()
        exchange_log = read_log(workdir)
    return Outcome(driver.status, events, device_ended_at=device.ended_at,
                   driver_ended_at=driver.ended_at, log_asked=True, exchange_log=exchange_log,
                   log=f"driver run {driver.seconds:.3f} s, ended {time.monotonic() - driver.ended_at:.3f} s ago")
