#!/usr/bin/env python3
"""qv715dos on the kernel's own serial drivers, in one Linux guest under
QEMU: the 8250 driver on QEMU's 16550A and usbserial with ftdi_sio on
QEMU's FTDI adapter.

    run_guest.py --build-dir DIR [--only NAME...]

Runs, in one boot and side by side on the guest's lines, the cases of the
end-to-end table (tests/e2e/cases.py) on the targets guest-8250 and
guest-usb, each case's skip reasons included, and the cases only a kernel
tty shows.  Exit status 0 pass, 1 a case failed, 77 the machine cannot run
the guest (no QEMU, no kernel package), with the reason.
"""
import argparse
import dataclasses
import hashlib
import json
import os
import queue
import re
import shutil
import sys
import tempfile
import threading
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
sys.path.insert(0, os.path.join(HERE, "..", "kit"))
from build_paths import Build  # noqa: E402
from cases import CASES, GUEST_TARGETS  # noqa: E402
from checks import CaseFailed, Outcome, check, check_outcome, first_event  # noqa: E402
from device import Device, bytes_from_driver  # noqa: E402
from frames import FAILED, NO_UART, status_bytes  # noqa: E402
from guest import MODULES, QEMU, Guest  # noqa: E402
from kernel_image import Unavailable, guest_kernel  # noqa: E402
from test_cable import DATA_WORKS, NOT_WHOLE, TEST_BYTES  # noqa: E402

SKIPPED = 77
TARGETS = dict(zip(["isa", "usb"], GUEST_TARGETS))
# Four adapters: three lanes for the cases, one to unplug.
USB_ADAPTERS = 4
ABC = b"ab\r\nc\r\n"
# Its second line gives the 30 s limit: a run that holds the port that long
# outlasts a second run and an open however slowly a busy guest runs them.
AB12 = CASES["cts_limit_30"].command
EXCHANGES_IN_ONE_BOOT = 20
# No limit of the driver is longer than 30 s; a hang is anything far past.
JOB_SECONDS = 60
# Less than the second by which a wrong limit would be off.
SPAN_SECONDS = 0.9
# What qv715 cable reports with the loop-back plug behind a guest's line:
# QEMU's ports carry the data, and read CTS, DSR and DCD on whatever the
# guest sets (the socket behind them has no modem lines), as a device
# holding them would.
PLUG_REPORT = [DATA_WORKS] + ["%s \u2192 %s: %s stays high whatever %s does: something other than a plug "
                              "drives it" % (out, into, into, out)
                              for out, into in (("RTS", "CTS"), ("DTR", "DSR"), ("DTR", "DCD"))] + [
    "The far end drives DSR, CTS, DCD with DTR and RTS low: a device, not a loop-back plug. "
    "It holds DSR: it is powered and wired.", NOT_WHOLE]
# A run whose end the busy guest reported too late to time is run again, up
# to this many times in all: its status and log are judged every time, its
# time only where it could be measured.
TIMED_TRIES = 3


def command_name(data):
    return hashlib.sha1(data).hexdigest()[:12]


def log_lines(log):
    return [line[9:] for line in (log or b"").decode("latin-1").split("\r\n") if line]


def check_log(log, cause, line=None):
    lines = log_lines(log)
    causes = [text[len("cause: "):] for text in lines if text.startswith("cause: ")]
    check(len(causes) == 1 and re.fullmatch(cause, causes[0]),
          f"cause lines {causes}, expected one matching '{cause}'")
    if line is not None:
        reasons = [text[len("line: "):] for text in lines if text.startswith("line: ")]
        check(any(re.fullmatch(line, r) for r in reasons), f"line reasons {reasons}, expected '{line}'")


def check_window(case, outcome):
    """The case's time window, against the span in which the guest's job
    ended: the host learns of that end only through the guest's console, a
    poll at a time, so the end lies between the last poll that did not find
    it and the answer of the one that did.  The span must meet the window,
    and be short enough to tell a wrong limit (a second off) from the right
    one."""
    window = case.window
    if window is None:
        return ""
    start = first_event(outcome.events, window.start)
    if case.device_closes:
        span = [t - outcome.device_ended_at for t in outcome.ended_within]
    else:
        # The device's clock in host time: its "closed by peer" is the detach.
        closed = first_event(outcome.events, "closed by peer")
        span = [(closed.ms - (outcome.detached_at - t) * 1000 - start.ms) / 1000
                for t in outcome.ended_within]
    earliest, latest = span
    if latest - earliest >= SPAN_SECONDS:
        raise Untimed(f"the guest took {latest - earliest:.2f} s to report the end: too slow to time it")
    check(latest >= window.low and earliest <= window.high,
          f"ended {earliest:.3f} to {latest:.3f} s after '{window.start}', "
          f"expected {window.low:.2f} to {window.high:.2f} s")
    return f"ended {earliest:.3f} to {latest:.3f} s after '{window.start}'"



def device_sent_more(events, log):
    """Whether the device sent the driver more than its run took (a break or
    a byte after the reply): QEMU may hold it in its model's receiver while
    the port is closed, out of the socket's unread count, and give it to the
    next run on the lane."""
    sent = sum(1 for e in events if e.direction == "<" and e.kind in ("byte", "break"))
    taken = len(re.findall(rb"^ *[0-9.]+ < [0-9A-F]{2}\b", log or b"", re.M))
    return sent > taken

class Untimed(CaseFailed):
    """The guest reported the end too late for the window to be judged."""


class Cases:
    """The cases of one boot, and the guest they run on."""

    def __init__(self, build, guest):
        self.build, self.guest = build, guest
        self.build_kit = None  # qv715 for the guest, when the build gives one

    def exchange(self, lane, case, workdir):
        """One case of the table on a lane: its outcome, as every target
        gives it to the table's checks."""
        self.guest.drain(lane)
        device = Device(self.build.device, workdir, case.device)
        lane.attach(device.port)
        try:
            job = self.guest.run_driver(case.port, {case.port: lane.path}, command_name(case.command))
            ended_within = self.guest.wait_ended(job, JOB_SECONDS)
        finally:
            detached_at = time.monotonic()
            lane.detach()
        result = self.guest.wait_job(job)
        events = device.finish()
        lane.leftovers = device_sent_more(events, result.log)
        outcome = Outcome(result.status, events, device_ended_at=device.ended_at,
                          driver_ended_at=ended_within[1], log_asked=True, exchange_log=result.log,
                          log=f"guest output: {result.output!r}")
        outcome.ended_within, outcome.detached_at = ended_within, detached_at
        return outcome

    def table_case(self, case):
        def run(lane, workdir):
            untimed = []
            for attempt in range(1, TIMED_TRIES + 1):
                attempt_dir = os.path.join(workdir, str(attempt))
                os.makedirs(attempt_dir)
                outcome = self.exchange(lane, case, attempt_dir)
                try:
                    check_outcome(dataclasses.replace(case, window=None), outcome, modem_lines=False)
                    said = check_window(case, outcome)
                except Untimed as failure:
                    untimed.append(str(failure))
                    if attempt == TIMED_TRIES:
                        raise CaseFailed(f"{'; '.join(untimed)}\n{outcome.report()}")
                    continue
                except CaseFailed as failure:
                    raise CaseFailed(f"{failure}\n{outcome.report()}")
                return said + (f" (timed on run {attempt}: {'; '.join(untimed)})" if untimed else "")
        return run

    def many_exchanges(self, lane, workdir):
        """Runs one after another on one tty in one boot, each its own reply."""
        for n in range(1, EXCHANGES_IN_ONE_BOOT + 1):
            data = b"run %d" % n
            case = CASES["ok_com1"]
            one = type(case)(case.command, case.text, ["--reply-data", data.decode()], status_bytes("00", data))
            run_dir = os.path.join(workdir, str(n))
            os.makedirs(run_dir)
            outcome = self.exchange(lane, one, run_dir)
            try:
                check_outcome(one, outcome, modem_lines=False)
            except CaseFailed as failure:
                raise CaseFailed(f"exchange {n}: {failure}\n{outcome.report()}")
        return f"{EXCHANGES_IN_ONE_BOOT} exchanges"

    def held_port(self, lane, workdir):
        """While a run holds the port (waiting 30 s for a reply frame that is
        not sent): a second run gets "11" and a non-root open is refused;
        once it has ended, a non-root open succeeds."""
        self.guest.drain(lane)
        device = Device(self.build.device, workdir, ["--stx-delay", "60000"])
        lane.attach(device.port)
        try:
            first = self.guest.run_driver(1, {1: lane.path}, command_name(AB12))
            deadline = time.monotonic() + JOB_SECONDS
            while not any(e.text.startswith("frame ") for e in device.events()):
                check(time.monotonic() < deadline, "the first run's frame never came")
                time.sleep(0.02)
            second = self.guest.run_driver(1, {1: lane.path}, command_name(ABC))
            refused = self.guest.start_job("open", "nobody", lane.path)
            second, refused = self.guest.wait_job(second), self.guest.wait_job(refused)
            held = self.guest.wait_job(first, JOB_SECONDS)
        finally:
            lane.detach()
        device.finish()
        allowed = self.guest.wait_job(self.guest.start_job("open", "nobody", lane.path))
        check(second.status == NO_UART, f"second run: {second.status!r}")
        check_log(second.log, r"no UART at COM1", re.escape(lane.path) + " is in use by another run")
        check(held.status == FAILED, f"first run: {held.status!r}")
        check_log(held.log, r"no reply frame within 30 s")
        check(max(second.seen_at, refused.seen_at) < held.seen_at,
              "the first run ended before the second run and the open did")
        check(refused.rc != 0 and b"busy" in refused.output.lower(),
              f"a non-root open during the run: rc {refused.rc}, {refused.output!r}")
        check(allowed.rc == 0, f"a non-root open after the run: rc {allowed.rc}, {allowed.output!r}")
        return ""

    def ports_listing(self, lane, workdir):
        """qv715 ports on the guest's kernel, which has no udev: its 8250
        ports with and without a UART, the console, the FTDI adapters with
        the by-id names made from sysfs, and the adapter a run holds."""
        self.guest.drain(lane)
        device = Device(self.build.device, workdir, ["--stx-delay", "60000"])
        lane.attach(device.port)
        try:
            run = self.guest.run_driver(1, {1: lane.path}, command_name(AB12))
            deadline = time.monotonic() + JOB_SECONDS
            while not any(e.text.startswith("frame ") for e in device.events()):
                check(time.monotonic() < deadline, "the run's frame never came")
                time.sleep(0.02)
            listed = self.guest.wait_job(self.guest.start_job("ports", "/run/" + run))
            self.guest.wait_job(run, JOB_SECONDS)
        finally:
            lane.detach()
        device.finish()
        check(listed.rc == 0, f"qv715 ports: rc {listed.rc}, {listed.output!r}")
        ports = {p["name"]: p for p in json.loads(listed.output)["ports"]}
        for name, address in (("ttyS0", "0x3F8"), ("ttyS1", "0x2F8"), ("ttyS2", "0x3E8")):
            check(name in ports and ports[name]["kind"] == "UART 16550A at " + address, f"{name}: {ports.get(name)}")
        check(ports["ttyS0"]["console"] and not ports["ttyS1"]["console"], "the console: ttyS0 only")
        check(ports.get("ttyS3", {}).get("has_uart") is False, f"ttyS3: {ports.get('ttyS3')}")
        adapters = [p for p in ports.values() if p["name"].startswith("ttyUSB")]
        # The last adapter is the one the unplug case takes away, maybe meanwhile.
        plugged = {lane.path for lane in self.guest.lanes if lane.kind == "usb"[:]}
        plugged = sorted(plugged)[:-1] if len(plugged) > 1 else plugged
        listed = {p["path"] for p in adapters}
        check(set(plugged) <= listed, f"adapters listed: {sorted(listed)}, plugged in: {sorted(plugged)}")
        for p in adapters:
            check(p["driver"] == "ftdi_sio" and p["usb_id"] == "0403:6001", repr(p))
            check(p["stable_path"].startswith("/dev/serial/by-id/usb-") and p["stable_path"].endswith("-if00-port0")
                  and not p["stable_path_from_udev"], repr(p))
            check(p["held_by_run"] is (p["path"] == lane.path), f"held: {p}")
        return ""

    def cable_with_plug(self, lane, workdir):
        """qv715 cable on the guest's tty with the simulator's loop-back
        plug behind the lane: the data pair works; the modem pairs show the
        inputs QEMU holds on."""
        self.guest.drain(lane)
        plug = Device(self.build.device, workdir, ["--loopback"])
        lane.attach(plug.port)
        try:
            result = self.guest.wait_job(self.guest.start_job("cable", lane.path), JOB_SECONDS)
        finally:
            lane.detach()
        sent = bytes_from_driver(plug.finish())
        lines = (result.output or b"").decode("utf-8", "replace").splitlines()
        check(result.rc == 1 and lines[:1] == ["Checking %s with a loop-back plug (TX to RX, RTS to CTS, DTR to "
                                               "DSR and DCD)..." % lane.path] and lines[1:] == PLUG_REPORT,
              "qv715 cable: rc %s, report:\n%s" % (result.rc, "\n".join(lines)))
        check(sent == TEST_BYTES, f"the plug got {sent!r}")
        return ""

    def unplugged(self, lane, workdir):
        """The adapter unplugged once the device has acknowledged, with the
        reply frame due 1.5 s later: "03" at the limit of the wait at hand
        (the acknowledge, when the unplug overtook it; CTS, which reads off
        on a line that has gone; or the reply frame), no hang; afterwards its
        tty is not there: "11"."""
        device = Device(self.build.device, workdir, ["--stx-delay", "1500"])
        lane.attach(device.port)
        try:
            job = self.guest.run_driver(1, {1: lane.path}, command_name(ABC))
            deadline = time.monotonic() + JOB_SECONDS
            while not any(e.text == "< 14" for e in device.events()):
                check(time.monotonic() < deadline, "the acknowledge was never sent")
                time.sleep(0.02)
            self.guest.unplug(lane)
            unplugged_at = time.monotonic()
            result = self.guest.wait_job(job, JOB_SECONDS)
        finally:
            lane.detach()
        device.finish()
        check(result.status == FAILED, f"status {result.status!r}")
        # The log says "the line closed" when the guest's kernel has hung the
        # tty up by the run's end; a busy guest may tear it down later.
        check_log(result.log, r"no acknowledge within 2 s|CTS not raised within 5 s|no reply frame within 5 s")
        closed = "line: the line closed" in log_lines(result.log)
        waited = result.seen_at - unplugged_at
        check(waited < 5 + 3, f"ended {waited:.1f} s after the unplug")
        gone = self.guest.wait_job(self.guest.run_driver(1, {1: lane.path}, command_name(ABC)))
        check(gone.status == NO_UART, f"a run on the unplugged adapter's tty: {gone.status!r}")
        check_log(gone.log, r"no UART at COM1",
                  re.escape(lane.path) + " could not be opened: No such file or directory")
        return f"ended {waited:.1f} s after the unplug" + (", the line closed" if closed else "")

    def no_uart(self, path, reason):
        def run(_lane, _workdir):
            result = self.guest.wait_job(self.guest.run_driver(1, {1: path}, command_name(ABC)))
            check(result.status == NO_UART, f"status {result.status!r}")
            check_log(result.log, r"no UART at COM1", re.escape(path) + " " + reason)
            return ""
        return run


def plan(cases):
    """(name, lane kind or None, run, skip reason), longest first within a kind."""
    tasks = []
    for kind, target in TARGETS.items():
        for name, case in CASES.items():
            tasks.append((f"{target}.{name}", kind, cases.table_case(case), case.skip.get(target)))
        tasks.append((f"{target}.exchanges_in_one_boot", kind, cases.many_exchanges, None))
        tasks.append((f"{target}.held_port", kind, cases.held_port, None))
    tasks.append(("guest-usb.unplugged", "unplug", cases.unplugged, None))
    if cases.build_kit:
        tasks.append(("guest.ports_listing", "usb", cases.ports_listing, None))
        tasks.append(("guest-8250.cable_with_plug", "isa", cases.cable_with_plug, None))
        tasks.append(("guest-usb.cable_with_plug", "usb", cases.cable_with_plug, None))
    tasks.append(("guest-8250.ttyS_without_uart", None,
                  cases.no_uart("/dev/ttyS3", "has no UART behind it"), None))
    tasks.append(("guest-usb.adapter_not_there", None,
                  cases.no_uart("/dev/ttyUSB9", "could not be opened: No such file or directory"), None))
    return tasks


def run_tasks(guest, tasks, workdir):
    """One thread per lane, each taking the next case of its kind."""
    results = {}
    queues = {kind: queue.Queue() for kind in ["isa", "usb", "unplug", None]}
    for k, (name, kind, run, skip) in enumerate(tasks):
        if skip:
            results[name] = f"skipped: {skip}"
        else:
            queues[kind].put((name, run, os.path.join(workdir, f"case{k}")))
    usb_lanes = [lane for lane in guest.lanes if lane.kind == "usb"]
    lanes = [(lane, "isa") for lane in guest.lanes if lane.kind == "isa"]
    lanes += [(lane, "usb") for lane in usb_lanes[:-1]] + [(usb_lanes[-1], "unplug"), (None, None)]

    def work(lane, kind):
        while True:
            try:
                name, run, case_dir = queues[kind].get_nowait()
            except queue.Empty:
                return
            os.makedirs(case_dir)
            started = time.monotonic()
            try:
                note = run(lane, case_dir)
                results[name] = f"passed ({time.monotonic() - started:.1f} s) {note}".rstrip()
            except CaseFailed as failure:
                results[name] = f"FAILED: {failure}"
            except Exception:  # noqa: BLE001 - the case's own fault, reported with it
                results[name] = "FAILED: " + traceback.format_exc()

    threads = [threading.Thread(target=work, args=pair) for pair in lanes]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return results


# Long cases first, so that the lanes end together.
def order(tasks):
    def weight(task):
        name = task[0]
        return -sum(w for key, w in [("exchanges", 12), ("limit", 5), ("late", 5), ("held", 3),
                                     ("dropped", 4), ("no_ack", 2), ("long", 2)] if key in name)
    return sorted(tasks, key=weight)


def unavailable():
    if shutil.which(QEMU) is None:
        return f"{QEMU} is not installed (Debian's qemu-system-x86)"
    if not os.path.exists("/bin/busybox"):
        return "/bin/busybox is not installed (Debian's busybox-static)"
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--driver", required=True, help="qv715dos linked statically")
    parser.add_argument("--kit", help="qv715 linked statically")
    parser.add_argument("--only", nargs="*", help="names of the cases to run (TARGET.CASE)")
    args = parser.parse_args()
    build = Build(args.build_dir)
    reason = unavailable()
    try:
        kernel = reason is None and guest_kernel(os.path.join(build.dir, "guest-kernel"),
                                                 [m for m in MODULES])
    except Unavailable as e:
        reason = str(e)
    if reason:
        print(f"skipped: {reason}")
        return SKIPPED
    commands = {command_name(c.command): c.command for c in CASES.values()}
    commands[command_name(ABC)] = ABC
    started = time.monotonic()
    with tempfile.TemporaryDirectory(prefix="qv715-guest-") as workdir:
        guest = Guest(kernel, args.driver, workdir, commands, USB_ADAPTERS, args.kit)
        booted = time.monotonic() - started
        try:
            cases = Cases(build, guest)
            cases.build_kit = args.kit
            tasks = [t for t in order(plan(cases)) if not args.only or t[0] in args.only]
            results = run_tasks(guest, tasks, workdir)
        finally:
            guest.stop()
            console = open(guest.console_log, "rb").read().decode("latin-1")
    failed = [name for name, r in results.items() if r.startswith("FAILED")]
    for name in sorted(results):
        print(f"{name}: {results[name]}")
    print(f"kernel {kernel.package}; booted in {booted:.1f} s, all in {time.monotonic() - started:.1f} s")
    if failed:
        print(f"{len(failed)} failed: {' '.join(failed)}\nguest console:\n{console[-4000:]}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
