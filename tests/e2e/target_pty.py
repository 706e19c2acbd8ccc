"""Target: the hosted driver over a tty line, a pseudo-terminal.  A pty
carries data only (it has no modem lines), so a bridge passes the data
bytes between the pty's master side and the device and drops the device's
line changes; the device's trace then shows the frame as the tty carried
it.  When the driver has ended, the bridge closes the link: the device's
"closed by peer" is the end of the exchange on its clock."""
import os
import select
import socket
import threading

from build_paths import Build
from checks import LOG_FILE, Outcome, read_log
from device import Device, NullModemStream
from hosted_run import run_driver, temp_workdir, write_command

MODEM_LINES = False
POLL_SECONDS = 0.005


class Bridge:
    """pty master <-> the device's null-modem stream, data bytes only."""

    def __init__(self, master, port):
        self.master = master
        self.sock = socket.create_connection(("127.0.0.1", port))
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.done = threading.Event()
        self.stream = NullModemStream()
        self.thread = threading.Thread(target=self._pass_bytes, daemon=True)
        self.thread.start()

    def _from_device(self, chunk):
        return bytes(b for is_data, b in self.stream.feed(chunk) if is_data)

    def _pass_bytes(self):
        while not self.done.is_set():
            ready, _, _ = select.select([self.master, self.sock], [], [], POLL_SECONDS)
            if self.master in ready:
                try:
                    chunk = os.read(self.master, 4096)
                except OSError:         # no slave open for a moment
                    chunk = b""
                if chunk:
                    self.sock.sendall(chunk.replace(b"\xff", b"\xff\xff"))
            if self.sock in ready:
                try:
                    chunk = self.sock.recv(4096)
                except OSError:         # the device reset the link
                    chunk = b""
                if not chunk:
                    return
                os.write(self.master, self._from_device(chunk))

    def close(self):
        self.done.set()
        self.thread.join(5)
        self.sock.close()


def run(case, build_dir):
    build = Build(build_dir)
    master, slave = os.openpty()
    try:
        with temp_workdir() as workdir:
            device = Device(build.device, workdir, case.device)
            bridge = Bridge(master, device.port)
            write_command(workdir, case.command)
            try:
                driver = run_driver(build.hosted_driver, workdir, case.port,
                                    {case.port: os.ttyname(slave)},
                                    settings={"QV715_LOG": LOG_FILE})
            finally:
                bridge.close()
            events = device.finish()
            exchange_log = read_log(workdir)
    finally:
        os.close(master)
        os.close(slave)
    return Outcome(driver.status, events, device_ended_at=device.ended_at,
                   driver_ended_at=driver.ended_at, log_asked=True, exchange_log=exchange_log,
                   log=f"driver run {driver.seconds:.3f} s")
