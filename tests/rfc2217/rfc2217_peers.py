"""The RFC 2217 peers of the RFC 2217 runs, each started on a free
loopback port and stopped by its process id: the device simulator as an
RFC 2217 server, and ser2net 4 relaying to it."""
import os
import shutil
import signal
import socket
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from device import Device  # noqa: E402


def rfc2217_device(device_path, workdir, args=(), listen="127.0.0.1"):
    """qv715-device --protocol rfc2217 on a free port of `listen`; its
    target is rfc2217:HOST:PORT."""
    return Device(device_path, workdir, args, listen="%s:0" % listen, protocol="rfc2217")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


SER2NET_CONFIG = """%%YAML 1.1
---
connection: &relay
    accepter: telnet(rfc2217),tcp,127.0.0.1,%(port)d
    enable: on
    options:
      kickolduser: true
    connector: telnet(rfc2217),tcp,127.0.0.1,%(device_port)d
"""


class Ser2net:
    """ser2net in the foreground, relaying RFC 2217 from its accepter to the
    device's server."""

    def __init__(self, workdir, device_port):
        self.port = free_port()
        config = os.path.join(workdir, "ser2net.yaml")
        with open(config, "w") as f:
            f.write(SER2NET_CONFIG % {"port": self.port, "device_port": device_port})
        self.log = open(os.path.join(workdir, "ser2net.log"), "wb")
        self.process = subprocess.Popen(
            [shutil.which("ser2net") or "/usr/sbin/ser2net", "-d", "-c", config, "-P", os.path.join(workdir, "ser2net.pid")],
            stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 10
        while not self._listening():
            if self.process.poll() is not None or time.monotonic() > deadline:
                self.stop()
                raise RuntimeError("ser2net did not start")
            time.sleep(0.02)

    def _listening(self):
        # Its accepter is up once /proc lists the port as listening.
        needle = ":%04X " % self.port
        with open("/proc/net/tcp") as f:
            return any(needle in line and line.split()[3] == "0A" for line in f)

    @property
    def target(self):
        return "rfc2217:127.0.0.1:%d" % self.port

    def stop(self):
        if self.process.poll() is None:
            os.kill(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                os.kill(self.process.pid, signal.SIGKILL)
                self.process.wait()
        self.log.close()
