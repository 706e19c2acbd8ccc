#!/usr/bin/env python3
"""qv715.exe under wine: the COM ports of the registry's serial-port map,
one exchange by hand through qv715dos.exe beside it, and the cable check
against the simulator's loop-back plug over tcp: and rfc2217:.

    kit_cases.py --device QV715-DEVICE CASE
    QV715_WINE_KIT_EXE, QV715_WINE_PREFIX: the program and the prefix
"""
import json
import os
import select
import subprocess
import sys
import tempfile
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "kit"))
import wine_env  # noqa: E402
from case_runner import expect, main  # noqa: E402
from device import Device, bytes_from_driver  # noqa: E402
from frames import command_frame  # noqa: E402

SERIALCOMM = r"HKLM\HARDWARE\DEVICEMAP\SERIALCOMM"
# Ports of the test's own, beyond those the prefix maps.
TEST_PORTS = {r"\Device\QV715Test41": "COM41", r"\Device\QV715TestVCP": "COM42"}


def kit(arguments, workdir, settings=None, timeout=120):
    """qv715.exe with every COM port given a target of the test's own."""
    env = wine_env.environment()
    for n in range(1, 5):
        env["QV715_COM%d" % n] = "tcp:127.0.0.1:9"
    env["QV715_LOCK_DIR"] = wine_env.windows_path(workdir)
    env.update(settings or {})
    wine_env.start_server(env)
    run = subprocess.run(wine_env.command("wine", os.environ["QV715_WINE_KIT_EXE"], *arguments),
                         env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)
    return run.returncode, run.stdout.decode("utf-8", "replace").replace("\r\n", "\n"), \
        run.stderr.decode("utf-8", "replace").replace("\r\n", "\n")


def reg(*arguments):
    env = wine_env.environment()
    subprocess.run(wine_env.command("wine", "reg", *arguments), env=env, check=True,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def ports_of_the_registry_map(opts):
    """Keys the test writes in the serial-port map are listed, in COM
    number order, with their kernel device and the QV715_COMn set to them;
    nothing is said of who may open a port or whether a run holds it."""
    with tempfile.TemporaryDirectory() as workdir:
        wine_env.start_server(wine_env.environment())  # the map is volatile: it lives with the server
        for device, com in TEST_PORTS.items():
            reg("add", SERIALCOMM, "/v", device, "/t", "REG_SZ", "/d", com, "/f")
        try:
            status, out, err = kit(["ports", "--json"], workdir, {"QV715_COM3": r"\\.\com42"})
        finally:
            for device in TEST_PORTS:
                reg("delete", SERIALCOMM, "/v", device, "/f")
        expect(status == 0, err)
        listing = json.loads(out)
        ports = {p["name"]: p for p in listing["ports"]}
        for device, com in TEST_PORTS.items():
            expect(com in ports and ports[com]["driver"] == device, "%s: %r" % (com, ports.get(com)))
            expect(ports[com]["may_open"] is None and ports[com]["held_by_run"] is None, repr(ports[com]))
        expect(ports["COM42"]["com_variables"] == ["QV715_COM3"], repr(ports["COM42"]))
        numbers = [int(p["name"][3:]) for p in listing["ports"]]
        expect(numbers == sorted(numbers), "not in COM number order: %s" % numbers)
        expect(any("cannot be told without opening it" in note for note in listing["notes"]), out)


def try_through_the_driver_beside_it(opts):
    """qv715.exe finds qv715dos.exe in its own folder and runs one exchange:
    the reply data, then a failing status with its cause."""
    with tempfile.TemporaryDirectory() as workdir:
        d = Device(opts.device, workdir, ["--reply-data", "FROM WINE"], accept_timeout=60)
        status, out, err = kit(["try", "--line", d.target, "MEAS", ""], workdir)
        events = d.finish()
        expect((status, out) == (0, "FROM WINE\n"), "%s %r %r" % (status, out, err))
        expect(bytes_from_driver(events) == command_frame(b"MEAS"), repr(bytes_from_driver(events)))
        second = os.path.join(workdir, "second")  # a port file of its own
        os.mkdir(second)
        d = Device(opts.device, second, ["--ack", "15"], accept_timeout=60)
        status, out, err = kit(["try", "--line", d.target, "MEAS", ""], workdir)
        d.finish()
        expect((status, out, err) == (3, "", "status 03: acknowledge 15 instead of 14\n"),
               "%s %r %r" % (status, out, err))


def cable_over_both_protocols(opts):
    """The plug whole, then without RTS/CTS, over tcp: and rfc2217:."""
    for protocol in (None, "rfc2217"):
        for cuts, rts_line, expected_status in (
                ([], "RTS \u2192 CTS: works: CTS followed RTS up and down", 0),
                (["--loopback-cut", "rts-cts"], "RTS \u2192 CTS: no change seen: the cable does not carry RTS/CTS",
                 1)):
            with tempfile.TemporaryDirectory() as workdir:
                d = Device(opts.device, workdir, ["--loopback", *cuts], accept_timeout=60, protocol=protocol)
                status, out, err = kit(["cable", d.target], workdir)
                d.finish()
                lines = out.splitlines()[1:]
                what = "%s %s: %s %r" % (protocol, cuts, status, out + err)
                expect(status == expected_status, what)
                expect(lines[0] == "TX \u2192 RX: works: 16 bytes sent at 9600 8N1 came back unchanged", what)
                expect(lines[1] == rts_line, what)
                expect(lines[2] == "DTR \u2192 DSR: works: DSR followed DTR up and down", what)


def cable_on_a_com_port_without_modem_lines(opts):
    """COM5 mapped to a pty, whose modem calls fail under wine: the data come
    back through a far end that echoes; the pairs say that this line cannot
    show its modem lines, not that the cable lacks them."""
    with wine_env.com_port_on_a_pty(5) as (master, _slave):
        done = threading.Event()

        def echo():
            while not done.is_set():
                if select.select([master], [], [], 0.02)[0]:
                    try:
                        os.write(master, os.read(master, 256))
                    except OSError:
                        break

        peer = threading.Thread(target=echo, daemon=True)
        peer.start()
        try:
            with tempfile.TemporaryDirectory() as workdir:
                status, out, err = kit(["cable", "COM5"], workdir)
        finally:
            done.set()
            peer.join(5)
    lines = out.splitlines()[1:]
    expect(status == 1, "%s %r" % (status, out + err))
    expect(lines[0] == "TX \u2192 RX: works: 16 bytes sent at 9600 8N1 came back unchanged", out)
    for line in lines[1:4]:
        expect(line.endswith(": not seen: this line cannot show its modem lines (a pty, or a port whose modem "
                             "calls fail)"), out)


CASES = {f.__name__: f for f in (ports_of_the_registry_map, try_through_the_driver_beside_it,
                                 cable_over_both_protocols, cable_on_a_com_port_without_modem_lines)}


def prepare(opts):
    if not os.path.exists(os.environ.get("QV715_WINE_KIT_EXE", "")):
        print("skipped: no qv715.exe")
        return wine_env.SKIP
    reason = wine_env.shield_missing()
    if reason:
        print("skipped: %s" % reason)
        return wine_env.SKIP
    return None


if __name__ == "__main__":
    sys.argv[1:1] = ["--driver", "-"] if "--list" not in sys.argv else []
    sys.exit(main(CASES, prepare=prepare))
