#!/usr/bin/env python3
"""qv715-device.exe, the Windows simulator, under wine (see wine_env.py for
how wine is kept away from the machine's serial ports):

    device_cases.py --list
    device_cases.py --linux-driver QV715DOS CASE      (tests/support/case_runner.py)

    QV715_WINE_PREFIX          the prefix
    QV715_WINE_EXE             qv715dos.exe
    QV715_WINE_DEVICE_EXE      qv715-device.exe
    QV715_WINE_CONSOLE_CTRL_C  console_ctrl_c.exe (the ctrl_c case)
    QV715_WINDOWS_ZIP          the release zip (the zip case)
    QV715_VERSION              the version, as CMake has it (the zip case)
"""
import os
import re
import socket
import subprocess
import sys
import tempfile
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "device"))
import wine_env  # noqa: E402
from case_runner import expect, main  # noqa: E402
from device import Device  # noqa: E402
from frames import status_bytes  # noqa: E402
from hosted_run import run_driver, temp_workdir, write_command  # noqa: E402
from test_docs_example import example_script  # noqa: E402
from wine_device import ConsoleCtrlCLauncher, WineLauncher  # noqa: E402

OK = status_bytes("00", b"OK")
WINE_DRIVER = os.path.join(HERE, "wine_driver.py")


def device_exe():
    return os.environ["QV715_WINE_DEVICE_EXE"]


def trace_lines(device):
    return [e.text for e in device.events()]


def case_serve(opts):
    """--serve --max-connections 4: the Linux driver three times and the
    Windows driver once, each a connection of its own to one simulator."""
    with temp_workdir() as workdir:
        device = Device(device_exe(), workdir, ["--serve", "--max-connections", "4"],
                        launcher=WineLauncher())
        drivers = [opts.linux_driver] * 2 + [WINE_DRIVER, opts.linux_driver]
        for k, driver in enumerate(drivers):
            write_command(workdir, b"run%d\r\n\r\n" % k)
            run = run_driver(driver, workdir, 1, {1: device.target})
            expect(run.status == OK, "run %d (%s): status %r" % (k + 1, driver, run.status))
        device.process.wait(30)
        expect(device.process.returncode == 0, "exit status %r" % device.process.returncode)
        lines = trace_lines(device)
        connects = [l for l in lines if l.startswith("connect ")]
        expect([c.rsplit(" ", 2)[-2:] for c in connects] == [["(connection", "%d)" % n] for n in range(1, 5)],
               "connections: %r" % connects)
        frames = [l for l in lines if l.startswith("frame ")]
        expect(len(frames) == 4 and all(f.endswith("checksum ok") for f in frames), "frames: %r" % frames)


def case_docs_script(opts):
    """The host-application example of docs/device-simulator.md with the
    Windows simulator: its script, its ten exchanges (the Linux driver) and
    its checks of every status file.  Two changes, as wine ends a program
    at SIGTERM at once (Windows has no such signal to send): the simulator
    ends by --max-connections 10 in place of the example's kill -TERM."""
    script = example_script()
    start = "qv715-device --serve --script rules"
    expect(start in script and "kill -TERM $device\n" in script, "the example's start or stop changed")
    script = script.replace(start, start.replace("--serve", "--serve --max-connections 10"))
    script = script.replace("kill -TERM $device\n", "")
    with tempfile.TemporaryDirectory(prefix="qv715-wine-docs-") as tools:
        # qv715-device on the PATH is the Windows program under wine.
        wrapper = os.path.join(tools, "qv715-device")
        argv = wine_env.command("wine", device_exe())
        with open(wrapper, "w") as f:
            f.write("#!/bin/sh\nexec %s \"$@\"\n" % " ".join("'%s'" % a.replace("'", "'\\''") for a in argv))
        os.chmod(wrapper, 0o755)
        env = wine_env.environment()
        wine_env.start_server(env)
        env["PATH"] = os.pathsep.join([tools, os.path.dirname(opts.linux_driver), env.get("PATH", "")])
        result = subprocess.run(["sh", "-c", script], env=env, stdin=subprocess.DEVNULL,
                                capture_output=True, text=True, timeout=120)
    expect(result.returncode == 0, "exit status %d:\n%s%s" % (result.returncode, result.stdout, result.stderr))
    lines = result.stdout.splitlines()
    expect(len([l for l in lines if l.startswith("ok: ")]) == 10, result.stdout)
    expect(lines[-1] == "10", "every frame answered by a rule: %r" % lines[-1:])


def case_ctrl_c(opts):
    """Ctrl-C in the simulator's console while a client is connected: it ends
    at once, status 0, its trace closed by "stopped by signal", as SIGINT
    ends the Linux one.  The console helper is the driver's (console_ctrl_c)."""
    helper = os.environ.get("QV715_WINE_CONSOLE_CTRL_C", "")
    expect(os.path.exists(helper), "no console_ctrl_c.exe: %r" % helper)
    with temp_workdir() as workdir:
        trigger = os.path.join(workdir, "ctrl-c")
        device = Device(device_exe(), workdir, ["--serve"], wait=False,
                        launcher=ConsoleCtrlCLauncher(helper, trigger))
        try:
            device.wait_port(30)
            client = socket.create_connection(("127.0.0.1", device.port), timeout=10)
            started = time.monotonic()
            while "connect " not in device.trace_text():
                expect(time.monotonic() - started < 30, "no connect traced")
                time.sleep(0.02)
            pressed = time.monotonic()
            open(trigger, "w").close()
            status = device.wait_end(60)
            client.close()
            lines = device.trace_text().splitlines()
        finally:
            device.stop()
    expect(status == 0, "exit status %r" % status)
    expect(device.ended_at - pressed < 2.0, "ended %.2f s after the Ctrl-C" % (device.ended_at - pressed))
    expect(lines and lines[-1].endswith(" stopped by signal"), "trace ends %r" % lines[-1:])


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# The guide's commands that the case runs, as it writes them; its port
# 7001 becomes a free one.
GUIDE_COMMANDS = {
    "folder": r"cd /d C:\\qv715\\qv715-[0-9.]+-win64",
    "command file": r"echo MEAS> qv715\.cmd",
    "command file end": r"echo\.>> qv715\.cmd",
    "simulator": r"qv715-device --serve --listen 127\.0\.0\.1:7001",
    "port": r"set QV715_COM1=tcp:127\.0\.0\.1:7001",
    "driver": r"qv715dos 1",
    "status": r"type qv715\.sts",
}


def guide_commands(guide):
    commands = {}
    for name, pattern in GUIDE_COMMANDS.items():
        found = re.search(r"^    (%s)\r?$" % pattern, guide, re.M)
        expect(found, "the guide has no command %r" % pattern)
        commands[name] = found.group(1)
    return commands


def case_zip(opts):
    """The release zip, unpacked into an empty folder: the files it must
    hold, and one exchange run from them alone with the guide's commands:
    the unpacked simulator as the guide starts it, and the guide's cmd.exe
    commands in wine's cmd.exe."""
    path = os.environ["QV715_WINDOWS_ZIP"]
    top = "qv715-%s-win64" % os.environ["QV715_VERSION"]
    expect(os.path.basename(path) == top + ".zip", "zip name %r" % path)
    with tempfile.TemporaryDirectory(prefix="qv715-zip-") as empty:
        with zipfile.ZipFile(path) as z:
            names = set(z.namelist())
            z.extractall(empty)
        for name in ["qv715dos.exe", "qv715-device.exe", "README.md", "README-WINDOWS.txt", "copyright",
                     "qv715dos.txt", "qv715-device.txt", "docs/windows.md", "docs/device-simulator.md",
                     "docs/exchange-log.md"]:
            expect("%s/%s" % (top, name) in names, "no %s in the zip: %r" % (name, sorted(names)))
        folder = os.path.join(empty, top)
        with open(os.path.join(folder, "README-WINDOWS.txt"), newline="") as f:
            guide = f.read()
        expect("\r\n" in guide and "\n" not in guide.replace("\r\n", ""), "the guide's lines end in CR LF")
        expect("tested under wine" in guide, "the guide says how the Windows build is tested")
        commands = guide_commands(guide)
        port = str(free_port())

        env = wine_env.environment()
        wine_env.start_server(env)
        simulator = commands["simulator"].replace("7001", port).split()
        stderr_path = os.path.join(empty, "simulator.stderr")
        with open(stderr_path, "wb") as stderr:
            device = subprocess.Popen(wine_env.command("wine", simulator[0] + ".exe", *simulator[1:]),
                                      cwd=folder, env=env, stdin=subprocess.DEVNULL, stdout=stderr, stderr=stderr)
        try:
            # The guide's way into the folder, from a prompt on another drive (C:).
            go = commands["folder"].split()[:2] + [wine_env.windows_path(folder)]
            batch = [" ".join(go), commands["command file"], commands["command file end"], commands["port"].replace("7001", port), commands["driver"],
                     commands["status"]]
            with open(os.path.join(folder, "exchange.bat"), "w", newline="") as f:
                f.write("@echo off\r\nC:\r\ncd \\\r\n" + "\r\n".join(batch) + "\r\n")
            # The other three ports go nowhere; the lock files stay here.
            run_env = dict(env, QV715_LOCK_DIR=wine_env.windows_path(empty))
            for n in (2, 3, 4):
                run_env["QV715_COM%d" % n] = "tcp:127.0.0.1:9"
            run_env.pop("QV715_COM1", None)
            deadline = time.monotonic() + 30
            while True:
                # The simulator listening: wine starts it in a second or so.
                with socket.socket() as probe:
                    if probe.connect_ex(("127.0.0.1", int(port))) == 0:
                        break
                expect(time.monotonic() < deadline and device.poll() is None, "the simulator did not listen")
                time.sleep(0.1)
            result = subprocess.run(wine_env.command("wine", "cmd.exe", "/c",
                                                     wine_env.windows_path(os.path.join(folder, "exchange.bat"))),
                                    cwd=os.path.join(wine_env.prefix(), "drive_c"),
                                    env=run_env, stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
            with open(os.path.join(folder, "qv715.sts"), "rb") as f:
                status = f.read()
        finally:
            device.kill()
            device.wait()
        with open(stderr_path, "rb") as f:
            trace = f.read().decode("latin-1")
    expect(status == OK, "status %r; cmd said %r" % (status, result.stdout + result.stderr))
    expect(b"00" in result.stdout and b"OK" in result.stdout, "type showed %r" % result.stdout)
    # The probe above was the simulator's first connection, the driver its second.
    expect("frame 02 4D 45 41 53 03" in trace, "the simulator's trace on its console:\n" + trace)


def case_errors(opts):
    """A file that cannot be read and a port that cannot be listened on: the
    message names the system's reason, as the Linux build's does, and the
    number beside it."""
    env = wine_env.environment()
    wine_env.start_server(env)
    held = socket.socket()
    held.bind(("127.0.0.1", 0))
    held.listen()
    port = held.getsockname()[1]
    with tempfile.TemporaryDirectory() as work, held:
        missing = wine_env.windows_path(os.path.join(work, "no-such-folder", "rules"))
        cases = [(["--script", missing], 2, r"cannot read: [A-Z][a-z]+( [a-z]+)+ \(error 3\)"),
                 (["--listen", "127.0.0.1:%d" % port], 1,
                  r"cannot listen on 127\.0\.0\.1:%d: [A-Z][a-z]+( [a-z]+)+ \(error 10048\)" % port)]
        for options, status, said in cases:
            run = subprocess.run(wine_env.command("wine", device_exe(), *options, "--accept-timeout", "1"),
                                 env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
            message = run.stderr.decode(errors="replace").strip()
            expect(run.returncode == status, "%s: exit status %r (%s)" % (options[0], run.returncode, message))
            expect(re.search(said, message), "%s: said %r" % (options[0], message))


CASES = {"serve": case_serve, "docs_script": case_docs_script, "ctrl_c": case_ctrl_c, "zip": case_zip,
         "errors": case_errors}


def device_arguments(parser):
    parser.add_argument("--linux-driver")


def skip_unavailable(_opts):
    if not os.path.exists(os.environ.get("QV715_WINE_DEVICE_EXE", "")):
        print("skipped: no qv715-device.exe")
        return wine_env.SKIP
    missing = wine_env.shield_missing()
    if missing is not None:
        print(f"skipped: {missing}")
        return wine_env.SKIP
    return None


if __name__ == "__main__":
    sys.exit(main(CASES, device_arguments, skip_unavailable, required=("linux_driver",)))
