#!/usr/bin/env python3
"""qv715 ports on Linux, over a sysfs and /dev tree each case makes
(QV715_PORTS_ROOT): 8250 ports with and without a UART, an FTDI adapter with
udev's by-id link, a CDC-ACM adapter without one, the console, a port a run
holds, one this user may not open.  Run as root, the listing runs as nobody,
for whom the modes hold.

    test_ports.py --driver QV715DOS --device QV715-DEVICE --kit QV715 CASE
"""
import fcntl
import grp
import json
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from case_runner import expect, main  # noqa: E402
from kit_run import kit_environment, run_kit  # noqa: E402

FTDI_BY_ID = "usb-FTDI_FT232R_USB_UART_A6008isP-if00-port0"
# udev's name for the Arduino's CDC-ACM port, made from sysfs as udev makes it.
ACM_BY_ID = "usb-Arduino__www.arduino.cc__0043_7573530303-if00"


def write(path, text=""):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text + "\n" if text else "")


def link(path, target):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    os.symlink(os.path.relpath(target, os.path.dirname(path)), path)


class Tree:
    """The machine's tree under `root`: each tty a folder under devices,
    its class entry a link to it, its device link to the device folder."""

    def __init__(self, root):
        self.root = root
        self.sys = os.path.join(root, "sys")
        self.dev = os.path.join(root, "dev")
        os.makedirs(self.dev)

    def driver(self, folder, bus, name):
        link(os.path.join(folder, "driver"), os.path.join(self.sys, "bus", bus, "drivers", name))
        os.makedirs(os.path.join(self.sys, "bus", bus, "drivers", name), exist_ok=True)

    def tty(self, name, device_folder, numbers, attributes=(), mode=0o666, fifo=False):
        tty = os.path.join(device_folder, "tty", name)
        write(os.path.join(tty, "dev"), numbers)
        for attribute, value in attributes:
            write(os.path.join(tty, attribute), value)
        link(os.path.join(tty, "device"), device_folder)
        link(os.path.join(self.sys, "class", "tty", name), tty)
        node = os.path.join(self.dev, name)
        if fifo:
            os.mkfifo(node)  # an open of it would wait: the listing must never open one
        else:
            write(node)
        os.chmod(node, mode)
        return node

    def serial8250(self, name, index, numbers, uart_type, io, **kw):
        platform = os.path.join(self.sys, "devices", "platform", "serial8250")
        os.makedirs(platform, exist_ok=True)
        if not os.path.exists(os.path.join(platform, "driver")):
            self.driver(platform, "platform", "serial8250")
        port = os.path.join(platform, "serial8250:0", "serial8250:0.%d" % index)
        os.makedirs(port)
        self.driver(port, "serial-base", "port")
        return self.tty(name, port, numbers, [("type", uart_type), ("port", io)], **kw)

    def usb(self, bus_port, ids, strings, interface_driver, tty_name, numbers, usb_serial, **kw):
        device = os.path.join(self.sys, "devices", "pci0000:00", "0000:00:14.0", "usb1", bus_port)
        for attribute, value in zip(("idVendor", "idProduct"), ids):
            write(os.path.join(device, attribute), value)
        for attribute, value in strings.items():
            write(os.path.join(device, attribute), value)
        interface = os.path.join(device, bus_port + ":1.0")
        write(os.path.join(interface, "bInterfaceNumber"), "00")
        self.driver(interface, "usb", interface_driver)
        if usb_serial:
            # A USB serial converter has a port device of its own under the interface.
            port = os.path.join(interface, tty_name)
            write(os.path.join(port, "port_number"), "0")
            self.driver(port, "usb-serial", interface_driver)
            return self.tty(tty_name, port, numbers, **kw)
        return self.tty(tty_name, interface, numbers, **kw)


def make_machine(root):
    t = Tree(root)
    t.serial8250("ttyS0", 0, "4:64", "4", "0x3F8", fifo=True)
    t.serial8250("ttyS1", 1, "4:65", "0", "0x2F8")
    t.serial8250("ttyS2", 2, "4:66", "4", "0x3E8")
    t.serial8250("ttyS10", 10, "4:74", "0", "0x0")
    ftdi = t.usb("1-1", ("0403", "6001"), {"manufacturer": "FTDI", "product": "FT232R USB UART",
                                           "serial": "A6008isP"}, "ftdi_sio", "ttyUSB0", "188:0", True)
    acm = t.usb("1-2", ("2341", "0043"), {"manufacturer": "Arduino (www.arduino.cc)", "serial": "7573530303"},
                "cdc_acm", "ttyACM0", "166:0", False, mode=0o060)
    # A virtual console: no device behind it, never listed.
    write(os.path.join(t.sys, "devices", "virtual", "tty", "tty0", "dev"), "4:0")
    link(os.path.join(t.sys, "class", "tty", "tty0"), os.path.join(t.sys, "devices", "virtual", "tty", "tty0"))
    write(os.path.join(t.sys, "class", "tty", "console", "active"), "tty0 ttyS0")
    write(os.path.join(root, "proc", "consoles"), "ttyS2                -W- (EC p a)    4:66")
    link(os.path.join(t.dev, "serial", "by-id", FTDI_BY_ID), ftdi)
    return ftdi, acm


def as_other_user():
    if os.geteuid() != 0:
        return {}
    group = "nogroup"
    try:
        grp.getgrnam(group)
    except KeyError:
        group = "nobody"
    return {"user": "nobody", "group": group, "extra_groups": []}


def reachable_by_other_user(kit, workdir):
    """qv715 as the other user can run it: the build tree may lie under a
    folder only its owner may enter (a clone under /root, a folder of mode
    700), so a copy in the listing's own folder, which every user enters."""
    if os.geteuid() != 0:
        return kit
    copy = os.path.join(workdir, "qv715")
    if not os.path.exists(copy):
        shutil.copyfile(kit, copy)
        os.chmod(copy, 0o755)
    return copy


def listing(opts, workdir, arguments, lines=None):
    root = os.path.join(workdir, "root")
    env = kit_environment(workdir, lines, {"QV715_PORTS_ROOT": root, "QV715_LOCK_DIR": os.path.join(workdir, "locks")})
    return run_kit(reachable_by_other_user(opts.kit, workdir), ["ports", *arguments], workdir, env=env, timeout=30,
                   **as_other_user())


def machine_folder():
    workdir = tempfile.TemporaryDirectory()
    os.chmod(workdir.name, 0o755)  # nobody must see the tree, as every user sees /sys
    os.makedirs(os.path.join(workdir.name, "locks"))
    return workdir


def every_port_with_its_facts(opts):
    """--json --all: each port of the tree and nothing else, with the facts
    sysfs and /dev give; the console by either of its sources."""
    with machine_folder() as workdir:
        ftdi, acm = make_machine(os.path.join(workdir, "root"))
        run = listing(opts, workdir, ["--json", "--all"], lines={2: os.path.join(
            workdir, "root", "dev", "serial", "by-id", FTDI_BY_ID), 4: acm})
        expect(run.returncode == 0, repr(run))
        ports = {p["name"]: p for p in json.loads(run.out)["ports"]}
        names = [p["name"] for p in json.loads(run.out)["ports"]]
        expect(names == ["ttyACM0", "ttyS0", "ttyS1", "ttyS2", "ttyS10", "ttyUSB0"], names)
        acm_group = grp.getgrgid(os.stat(acm).st_gid).gr_name
        expected = {
            "ttyS0": dict(kind="UART 16550A at 0x3F8", has_uart=True, driver="serial8250", usb_id="",
                          console=True, may_open=True, stable_path="", com_variables=[]),
            "ttyS1": dict(kind="no UART", has_uart=False, console=False),
            "ttyS2": dict(kind="UART 16550A at 0x3E8", console=True),
            "ttyUSB0": dict(kind="USB serial", driver="ftdi_sio", usb_id="0403:6001", serial_number="A6008isP",
                            manufacturer="FTDI", product="FT232R USB UART", stable_path="/dev/serial/by-id/" +
                            FTDI_BY_ID, stable_path_from_udev=True, may_open=True, console=False,
                            held_by_run=False, com_variables=["QV715_COM2"]),
            "ttyACM0": dict(kind="USB CDC-ACM", driver="cdc_acm", usb_id="2341:0043", serial_number="7573530303",
                            stable_path="/dev/serial/by-id/" + ACM_BY_ID, stable_path_from_udev=False,
                            may_open=False, open_group=acm_group, com_variables=["QV715_COM4"]),
        }
        for name, facts in expected.items():
            for key, value in facts.items():
                expect(ports[name][key] == value, "%s %s: %r, not %r" % (name, key, ports[name][key], value))
        expect(ports["ttyS0"]["path"] == "/dev/ttyS0", repr(ports["ttyS0"]))


def no_uart_only_with_all(opts):
    """Without --all the port with no UART is left out; the table names the
    stable name, the console and the group that may open a port."""
    with machine_folder() as workdir:
        _, acm = make_machine(os.path.join(workdir, "root"))
        run = listing(opts, workdir, [])
        expect(run.returncode == 0, repr(run))
        text = run.out.decode()
        rows = [line.split()[0] for line in text.splitlines() if line.startswith("/dev/tty")]
        expect(rows == ["/dev/ttyACM0", "/dev/ttyS0", "/dev/ttyS2", "/dev/ttyUSB0"], text)
        expect("    /dev/serial/by-id/%s\n" % FTDI_BY_ID in text, text)
        expect("    /dev/serial/by-id/%s  (udev's name for it; no link made)\n" % ACM_BY_ID in text, text)
        expect(text.count("the system's console") == 2, text)
        expect("no (group %s)" % grp.getgrgid(os.stat(acm).st_gid).gr_name in text, text)


def a_port_held_by_a_run(opts):
    """A run's lock on a tty's lock file (named by its device numbers) shows
    the port held, by that process; the lock is never taken by the listing:
    a run's non-blocking take of it meanwhile still finds it as it was."""
    with machine_folder() as workdir:
        make_machine(os.path.join(workdir, "root"))
        lock_path = os.path.join(workdir, "locks", "qv715-tty-188-0.lock")
        # A lock file no run holds now, and one planted as a FIFO, whose open
        # would wait: the listing opens neither.
        write(os.path.join(workdir, "locks", "qv715-tty-4-66.lock"))
        os.mkfifo(os.path.join(workdir, "locks", "qv715-tty-166-0.lock"))
        with open(lock_path, "w") as lock:
            os.chmod(lock_path, 0o644)
            fcntl.flock(lock, fcntl.LOCK_EX)
            run = listing(opts, workdir, ["--json"])
            ports = {p["name"]: p for p in json.loads(run.out)["ports"]}
            expect(ports["ttyUSB0"]["held_by_run"] is True, repr(ports["ttyUSB0"]))
            expect(ports["ttyUSB0"]["held_note"] == "process %d (%s)" % (os.getpid(), lock_path),
                   repr(ports["ttyUSB0"]))
            expect(ports["ttyS2"]["held_by_run"] is False and ports["ttyACM0"]["held_by_run"] is False,
                   repr(ports))
            table = listing(opts, workdir, []).out.decode()
            expect("held by a run: process %d" % os.getpid() in table, table)
        run = listing(opts, workdir, ["--json"])
        ports = {p["name"]: p for p in json.loads(run.out)["ports"]}
        expect(ports["ttyUSB0"]["held_by_run"] is False, "still held after the lock ended: %r" % ports["ttyUSB0"])


def hostile_device_strings(opts):
    """A device that names itself with terminal controls: the table shows
    them as '?', never as controls; the JSON keeps them, escaped."""
    with machine_folder() as workdir:
        t = Tree(os.path.join(workdir, "root"))
        product, serial = "Evil\x1b[2J\x07Cable", "S\x1b]0;owned\x07N"
        t.usb("1-3", ("1a86", "7523"), {"manufacturer": "\x1b[31mRed", "product": product, "serial": serial},
              "ch341", "ttyUSB3", "188:3", True)
        table = listing(opts, workdir, []).out.decode()
        expect(not any(c in table for c in "\x1b\x07"), repr(table))
        expect("?[31mRed Evil?[2J?Cable" in table and "S?]0;owned?N" in table, repr(table))
        ports = json.loads(listing(opts, workdir, ["--json"]).out)["ports"]
        expect([(p["product"], p["serial_number"]) for p in ports] == [(product, serial)], repr(ports))


def no_ports_and_bad_arguments(opts):
    with machine_folder() as workdir:
        os.makedirs(os.path.join(workdir, "root", "sys", "class", "tty"))
        run = listing(opts, workdir, [])
        expect(run.returncode == 0 and "(no serial ports found)" in run.out.decode(), repr(run))
        run = listing(opts, workdir, ["--json"])
        expect(json.loads(run.out)["ports"] == [], repr(run))
        run = listing(opts, workdir, ["--color"])
        expect(run.returncode == 2 and "unknown argument --color" in run.err, repr(run))


CASES = {f.__name__: f for f in (every_port_with_its_facts, no_uart_only_with_all, a_port_held_by_a_run,
                                 hostile_device_strings, no_ports_and_bad_arguments)}


def add_arguments(parser):
    parser.add_argument("--kit")


if __name__ == "__main__":
    sys.exit(main(CASES, add_arguments))
