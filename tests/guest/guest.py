"""A Linux guest under QEMU (TCG) for runs of qv715dos on the kernel's own
serial drivers, and the lines the tests play the device on.

The guest boots a Debian kernel with a busybox initramfs (guest_init.sh and
guest_job.sh), the static driver and the cases' command files.  Its console
(ttyS0) is the tests' command channel; each device line is a QEMU telnet
chardev that a Lane holds for the whole boot:

- isa lanes: QEMU's 16550A (`isa-serial`), the kernel's 8250 driver (ttyS1
  and ttyS2; ttyS3 has no UART behind it);
- usb lanes: QEMU's FTDI adapter (`usb-serial` on `qemu-xhci`), the kernel's
  usbserial and ftdi_sio (ttyUSBn).

Every socket is on loopback: the console and the monitor are QEMU's clients
of listeners on ports the OS picks, the lanes QEMU's servers on ports it
picks and reports (`info chardev`).  QEMU is stopped by its process id.
"""
import base64
import gzip
import os
import queue
import re
import select
import socket
import subprocess
import threading
import time

from device import NullModemStream
from initramfs import Archive

HERE = os.path.dirname(os.path.abspath(__file__))
# In load order, from each module's own depends= (the .deb has no modules.dep).
MODULES = ["usb-common", "usbcore", "xhci-hcd", "xhci-pci", "usbserial", "ftdi_sio"]
QEMU = "qemu-system-x86_64"
# Boot, module loading and the adapters' enumeration: about 10 s on an idle
# machine, TCG on a loaded one several times that.
READY_SECONDS = 150
REQUEST_SECONDS = 60
RESEND_SECONDS = 30
POLL_SECONDS = 0.01
UPTIME_STEP = 0.01  # /proc/uptime counts hundredths
IAC, BRK = 0xFF, 0xF3
# QEMU's telnet server opens with WILL ECHO, WILL SGA, WILL BINARY, DO BINARY.
TELNET_GREETING = 12
NULL_MODEM_BREAK = 0x04


class GuestError(Exception):
    pass


def listener():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    s.listen(1)
    return s


def accept(s, seconds):
    s.settimeout(seconds)
    try:
        conn, _ = s.accept()
    except socket.timeout:
        raise GuestError("QEMU did not connect")
    finally:
        s.close()
    conn.settimeout(None)
    return conn


class Lane:
    """One serial line of the guest, QEMU's end of it held for the whole
    boot.  attach() puts a device (a qv715-device speaking the null-modem
    protocol) behind it for one case: data pass both ways, a break from the
    device becomes a Telnet break, which QEMU's port receives as one; the
    device's CTS and DSR go nowhere (QEMU's ports read them on).  What the
    guest sends while no device is attached is dropped.

    QEMU's telnet chardev raises a break as it parses the chunk it read, ahead
    of that chunk's data: a break goes out only once QEMU has read every byte
    before it, so that the guest's port receives them in the wire's order."""

    def __init__(self, chardev, kind, port):
        self.chardev, self.kind, self.tty = chardev, kind, None
        # The last case's device sent more than its run took (drain()).
        self.leftovers = False
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        greeting = b""
        while len(greeting) < TELNET_GREETING:
            chunk = self.sock.recv(TELNET_GREETING - len(greeting))
            if not chunk:
                raise GuestError(f"{chardev}: QEMU closed the line")
            greeting += chunk
        self.sock.settimeout(None)
        self.lock = threading.Lock()
        self.device = None
        self.stream = NullModemStream()
        self.closing = None
        self.closed = threading.Event()
        self.stopped = False
        self.thread = threading.Thread(target=self._pass_bytes, daemon=True)
        self.thread.start()

    @property
    def path(self):
        return "/dev/" + self.tty

    def attach(self, device_port):
        dev = socket.create_connection(("127.0.0.1", device_port))
        dev.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        with self.lock:
            self.device, self.stream = dev, NullModemStream()

    def detach(self):
        """Closes the device's link: its trace ends with "closed by peer"."""
        with self.lock:
            self.closing, self.device = self.device, None
            self.closed.clear()
        self.closed.wait(5)

    def _to_guest(self, chunk):
        out = bytearray()
        for is_data, b in self.stream.feed(chunk):
            if is_data:
                out += bytes([IAC, IAC]) if b == IAC else bytes([b])
            elif b & NULL_MODEM_BREAK:
                self.sock.sendall(bytes(out))
                out.clear()
                self._wait_taken()
                out += bytes([IAC, BRK])
        return bytes(out)

    def unread(self):
        """The bytes in QEMU's end of the socket that QEMU has not read."""
        ours = "%04X" % self.sock.getsockname()[1]
        theirs = "%04X" % self.sock.getpeername()[1]
        with open("/proc/net/tcp") as table:
            rows = [line.split() for line in table.readlines()[1:]]
        unread = [int(r[4].split(":")[1], 16) for r in rows
                  if r[1].endswith(":" + theirs) and r[2].endswith(":" + ours)]
        return unread[0] if unread else 0

    def _wait_taken(self, seconds=5):
        """Until QEMU's end of the socket has nothing left unread."""
        deadline = time.monotonic() + seconds
        while self.unread() and time.monotonic() < deadline:
            time.sleep(0.001)

    def _pass_bytes(self):
        ended = None  # a device that closed its side
        while not self.stopped:
            with self.lock:
                if self.closing is not None:
                    self.closing.close()
                    self.closing = None
                    self.closed.set()
                dev = self.device
            watched = [self.sock] + ([dev] if dev is not None and dev is not ended else [])
            try:
                ready, _, _ = select.select(watched, [], [], 0.005)
            except (OSError, ValueError):
                continue
            if self.sock in ready:
                chunk = self.sock.recv(4096)
                if not chunk:
                    return
                if dev is not None:
                    try:
                        # QEMU's telnet server sends the guest's bytes unescaped.
                        dev.sendall(chunk.replace(b"\xff", b"\xff\xff"))
                    except OSError:
                        pass
            if dev is not None and dev in ready:
                try:
                    chunk = dev.recv(4096)
                except OSError:
                    chunk = b""
                if not chunk:
                    ended = dev
                else:
                    self.sock.sendall(self._to_guest(chunk))

    def stop(self):
        self.stopped = True
        self.thread.join(5)
        self.sock.close()


class JobResult:
    def __init__(self, fields, seen_at):
        def unpack(field):
            return None if field == "-" else gzip.decompress(base64.b64decode(field[1:]))
        rc, status, log, out = fields
        self.rc = None if rc == "-" else int(rc)
        self.status, self.log, self.output = unpack(status), unpack(log), unpack(out)
        self.seen_at = seen_at  # time.monotonic() when the host learnt of its end


class Job:
    def __init__(self):
        self.ended, self.fetched = threading.Event(), threading.Event()
        self.ended_within = None
        self.result = None


class Guest:
    """A booted guest with its lanes: `isa` and `usb` list the lanes by kind."""

    def __init__(self, kernel, driver, workdir, command_files, usb_adapters, kit=None):
        self.workdir = workdir
        self.console_log = os.path.join(workdir, "console.log")
        initrd = os.path.join(workdir, "initrd.gz")
        with open(initrd, "wb") as f:
            f.write(self._initramfs(kernel, driver, command_files, usb_adapters, kit))
        console, monitor = listener(), listener()
        self.lane_chardevs = {"isa1": "isa", "isa2": "isa"}
        command = [QEMU, "-machine", "pc", "-accel", "tcg", "-m", "256", "-nodefaults", "-no-user-config",
                   "-display", "none", "-no-reboot", "-kernel", kernel.vmlinuz, "-initrd", initrd,
                   "-append", "console=ttyS0 quiet loglevel=1 panic=-1",
                   "-chardev", f"socket,id=con,host=127.0.0.1,port={console.getsockname()[1]}",
                   "-serial", "chardev:con",
                   "-chardev", f"socket,id=mon,host=127.0.0.1,port={monitor.getsockname()[1]}",
                   "-monitor", "chardev:mon",
                   "-chardev", "socket,id=isa1,host=127.0.0.1,port=0,server=on,wait=off,telnet=on",
                   "-device", "isa-serial,index=1,chardev=isa1,iobase=0x2f8,irq=3",
                   # COM3's address, on an interrupt of its own (the ACPI table
                   # QEMU writes tells the kernel).
                   "-chardev", "socket,id=isa2,host=127.0.0.1,port=0,server=on,wait=off,telnet=on",
                   "-device", "isa-serial,index=2,chardev=isa2,iobase=0x3e8,irq=5",
                   "-device", "qemu-xhci,id=hc"]
        for n in range(1, usb_adapters + 1):
            self.lane_chardevs[f"usb{n}"] = "usb"
            command += ["-chardev", f"socket,id=usb{n},host=127.0.0.1,port=0,server=on,wait=off,telnet=on",
                        "-device", f"usb-serial,id=adapter{n},bus=hc.0,port={n},chardev=usb{n}"]
        self.stderr = open(os.path.join(workdir, "qemu.stderr"), "wb")
        self.process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=self.stderr,
                                        stderr=self.stderr)
        self.lanes = []
        self.replies = queue.Queue()
        self.request_lock = threading.Lock()
        self.jobs = {}
        self.jobs_lock = threading.Lock()
        self.next_job = 0
        self.sequence = 0
        self.stopped = False
        try:
            self.console = accept(console, 30)
            self.monitor_sock = accept(monitor, 30)
            self.monitor_lock = threading.Lock()
            self._monitor_reply()
            threading.Thread(target=self._read_console, daemon=True).start()
            ports = dict(re.findall(r"(\w+): filename=disconnected:telnet:127\.0\.0\.1:(\d+)",
                                    self.monitor("info chardev")))
            self.lanes = [Lane(c, kind, int(ports[c])) for c, kind in self.lane_chardevs.items()]
            self._wait_ready()
            threading.Thread(target=self._poll_jobs, daemon=True).start()
        except BaseException:
            self.stop()
            raise

    def _initramfs(self, kernel, driver, command_files, usb_adapters, kit=None):
        archive = Archive()
        for d in ["bin", "dev", "etc", "mods", "cases", "proc", "sys", "run", "tmp"]:
            archive.directory(d)
        archive.char_device("dev/console", 5, 1)
        with open("/bin/busybox", "rb") as f:
            archive.file("bin/busybox", f.read(), 0o755)
        with open(os.path.join(HERE, "guest_init.sh"), "rb") as f:
            archive.file("init", f.read(), 0o755)
        with open(os.path.join(HERE, "guest_job.sh"), "rb") as f:
            archive.file("bin/job", f.read(), 0o755)
        with open(driver, "rb") as f:
            archive.file("bin/qv715dos", f.read(), 0o755)
        if kit:
            with open(kit, "rb") as f:
                archive.file("bin/qv715", f.read(), 0o755)
        for m in MODULES:
            with open(kernel.modules[m], "rb") as f:
                archive.file(f"mods/{m}.ko", f.read())
        archive.file("etc/guest-modules", " ".join(MODULES).encode() + b"\n")
        archive.file("etc/guest-adapters", b"%d\n" % usb_adapters)
        archive.file("etc/passwd", b"root:x:0:0:root:/:/bin/sh\nnobody:x:65534:65534:nobody:/:/bin/sh\n")
        archive.file("etc/group", b"root:x:0:\nnogroup:x:65534:\n")
        for name, data in command_files.items():
            archive.file("cases/" + name, data)
        return archive.gzipped()

    # --- the console ---------------------------------------------------------

    def _read_console(self):
        pending = b""
        with open(self.console_log, "ab") as log:
            while True:
                try:
                    chunk = self.console.recv(65536)
                except OSError:
                    chunk = b""
                if not chunk:
                    self.replies.put(None)
                    return
                log.write(chunk)
                log.flush()
                pending += chunk
                *lines, pending = pending.split(b"\n")
                for line in lines:
                    text = line.decode("latin-1").strip("\r")
                    at = text.find("@@")
                    if at >= 0:
                        self.replies.put(text[at:])

    def _next_reply(self, seconds):
        try:
            reply = self.replies.get(timeout=seconds)
        except queue.Empty:
            raise GuestError(f"the guest did not answer within {seconds} s")
        if reply is None:
            raise GuestError("the guest's console closed (QEMU ended)")
        return reply

    def _wait_ready(self):
        deadline = time.monotonic() + READY_SECONDS
        while True:
            reply = self._next_reply(max(0.1, deadline - time.monotonic()))
            words = reply.split()
            if words[0] == "@@READY":
                break
            if words[0] == "@@FAIL":
                raise GuestError("guest: " + reply)
            if words[0] == "@@TTY":
                # .../usb1/1-N/1-N:1.0/ttyUSBk: the adapter on root port N
                port = re.search(r"/usb\d+/\d+-(\d+)/", words[2])
                for lane in self.lanes:
                    if port and lane.chardev == f"usb{port.group(1)}":
                        lane.tty = words[1]
        for lane in self.lanes:
            if lane.kind == "isa":
                lane.tty = "ttyS" + lane.chardev[3:]
        missing = [lane.chardev for lane in self.lanes if lane.tty is None]
        if missing:
            raise GuestError(f"no tty for {missing} (see {self.console_log})")

    def request(self, line, tag, sent=None):
        """Sends one command and returns the words of its answer after `tag`
        (and, given a list `sent`, appends the time.monotonic() of the last
        sending to it).  A command the guest did not receive whole is sent
        again."""
        with self.request_lock:
            self.sequence += 1
            numbered = f"{self.sequence} {line}"
            deadline = time.monotonic() + REQUEST_SECONDS
            while True:
                sent_at = time.monotonic()
                self.console.sendall(f"{numbered} {len(numbered)}\n".encode())
                reply = self._reply_to(self.sequence, min(RESEND_SECONDS, deadline - time.monotonic()))
                if reply is not None and reply != "@@ERR":
                    break
                if time.monotonic() > deadline:
                    raise GuestError(f"'{line}' was not answered within {REQUEST_SECONDS} s")
                # An end of line ends whatever part of the command is there.
                self.console.sendall(b"\n")
        if sent is not None:
            sent.append(sent_at)
        words = reply.split(None, 1)[1] if " " in reply else ""
        if not words.startswith(tag):
            raise GuestError(f"'{line}' was answered '{reply[:200]}'")
        return words[len(tag):].split()

    def _reply_to(self, sequence, seconds):
        """The answer to command `sequence`, "@@ERR", or None in time."""
        deadline = time.monotonic() + seconds
        while True:
            try:
                reply = self._next_reply(max(0.01, deadline - time.monotonic()))
            except GuestError:
                if self.process.poll() is not None:
                    raise
                return None
            if reply.startswith("@@ERR") or reply.split()[0] == f"@@{sequence}":
                return reply.split()[0] if reply.startswith("@@ERR") else reply

    # --- jobs ------------------------------------------------------------------

    def start_job(self, *words):
        with self.jobs_lock:
            self.next_job += 1
            job = f"j{self.next_job}"
            self.jobs[job] = Job()
        self.request("S " + " ".join([job, *words]), "OK")
        return job

    def wait_ended(self, job, seconds=REQUEST_SECONDS):
        """Until the guest says the job has ended, before its files come:
        (earliest, latest), the time.monotonic() span it ended in."""
        if not self.jobs[job].ended.wait(seconds):
            raise GuestError(f"job {job} did not end within {seconds} s")
        return self.jobs[job].ended_within

    def wait_job(self, job, seconds=REQUEST_SECONDS):
        if not self.jobs[job].fetched.wait(seconds):
            raise GuestError(f"job {job} did not end within {seconds} s")
        return self.jobs[job].result

    def run_driver(self, port, lines, command_file, user="root"):
        """Starts qv715dos PORT with the COM ports in `lines` ({n: path}), each
        other one on a path that does not exist."""
        coms = [lines.get(n, f"/run/no-line-COM{n}") for n in range(1, 5)]
        return self.start_job("run", user, str(port), command_file, *coms)

    def drain(self, lane, tries=5):
        """Drops what QEMU has not taken from a lane's socket: bytes a device
        sent after the last run on the lane closed the port, held back while
        the port is closed (its receiver full), which the next run to open
        it would otherwise receive."""
        for _ in range(tries):
            if lane.unread() == 0 and not lane.leftovers:
                return
            lane.leftovers = False
            self.wait_job(self.start_job("drain", lane.path))

    def _poll_jobs(self):
        while not self.stopped:
            time.sleep(POLL_SECONDS)
            with self.jobs_lock:
                waiting = any(job.result is None for job in self.jobs.values())
            if not waiting:
                continue
            try:
                sent = []
                now, *ended = self.request("P", "DONE", sent)
                answered = time.monotonic()
                done = []
                for entry in ended:
                    job, end = entry.split(":")
                    # The guest's clock says how long before it looked (NOW) the
                    # job ended; the look and the answer lie within the round trip.
                    at = answered - (float(now) - float(end))
                    trip = answered - sent[0]
                    self.jobs[job].ended_within = (at - 2 * trip - UPTIME_STEP, at + UPTIME_STEP)
                    self.jobs[job].ended.set()
                    done.append(job)
                for job in done:
                    fields = self.request("G " + job, "RES")
                    with self.jobs_lock:
                        self.jobs[job].result = JobResult(fields[1:], answered)
                        self.jobs[job].fetched.set()
            except GuestError:
                if self.stopped:
                    return
                raise

    # --- the monitor ------------------------------------------------------------

    def _monitor_reply(self):
        text = b""
        self.monitor_sock.settimeout(REQUEST_SECONDS)
        while not text.endswith(b"(qemu) "):
            chunk = self.monitor_sock.recv(65536)
            if not chunk:
                raise GuestError("QEMU's monitor closed")
            text += chunk
        # The monitor redraws its line with escape sequences as it echoes.
        return re.sub(rb"\x1b\[[0-9;]*[A-Za-z]", b"", text).decode("latin-1")

    def monitor(self, command):
        with self.monitor_lock:
            self.monitor_sock.sendall(command.encode() + b"\n")
            return self._monitor_reply()

    def unplug(self, lane):
        """QEMU's device_del of a usb lane's adapter."""
        self.monitor(f"device_del adapter{lane.chardev[3:]}")

    def stop(self):
        self.stopped = True
        for lane in self.lanes:
            lane.stop()
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        self.stderr.close()
