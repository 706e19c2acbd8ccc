"""RFC 2217 servers that misbehave, for the driver's tests: one connection
on a free loopback port, served in a thread by one of the modes below.

    refuse        answers WILL COM-PORT-OPTION with DONT
    silent        accepts and never says a word
    endless_sub   agrees, acknowledges the frame, then opens a
                  subnegotiation that never ends
    iac_in_reply  agrees and answers the frame correctly, with Telnet
                  commands, escaped 0xFF and notifications all through it
    flood         agrees, then sends NOPs and modem notifications without
                  pause (for at most a bounded time)
    garbage       agrees, then sends bytes that make no frame
"""
import socket
import threading
import time

IAC, DONT, DO, WONT, WILL, SB, SE, NOP = 255, 254, 253, 252, 251, 250, 240, 241
COM_PORT = 44
NOTIFY_MODEMSTATE = 107
CTS_DSR = 0x30
FLOOD_SECONDS = 20


def sb(*payload):
    return bytes([IAC, SB, COM_PORT, *payload, IAC, SE])


class BadServer:
    def __init__(self, mode, frame, reply_data=b"OK"):
        self.mode = mode
        self.frame = frame          # the command frame the driver will send
        self.reply_data = reply_data
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.listener.settimeout(30)
        self.port = self.listener.getsockname()[1]
        self.received = bytearray()
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    @property
    def target(self):
        return "rfc2217:127.0.0.1:%d" % self.port

    def finish(self):
        self.stop.set()
        self.thread.join(30)
        self.listener.close()

    def _read_until(self, conn, predicate, seconds=10):
        deadline = time.monotonic() + seconds
        conn.settimeout(0.05)
        while not predicate(self.received) and time.monotonic() < deadline and not self.stop.is_set():
            try:
                chunk = conn.recv(4096)
            except socket.timeout:
                continue
            if not chunk:
                return False
            self.received += chunk
        return predicate(self.received)

    def _frame_end(self, data):
        return self.frame in data

    def _serve(self):
        try:
            conn, _ = self.listener.accept()
        except OSError:
            return
        with conn:
            try:
                getattr(self, "_" + self.mode)(conn)
                # Stay until the driver is done with us.
                self._read_until(conn, lambda _: False, seconds=30)
            except OSError:
                pass  # the driver has gone

    def _agree(self, conn):
        conn.sendall(bytes([IAC, DO, COM_PORT, IAC, WILL, 0, IAC, DO, 0]))

    def _refuse(self, conn):
        self._read_until(conn, lambda d: bytes([IAC, WILL, COM_PORT]) in d)
        conn.sendall(bytes([IAC, DONT, COM_PORT]))

    def _silent(self, conn):
        pass

    def _endless_sub(self, conn):
        self._agree(conn)
        self._read_until(conn, self._frame_end)
        conn.sendall(bytes([0x14]) + sb(NOTIFY_MODEMSTATE, CTS_DSR) + bytes([0x02, IAC, SB, COM_PORT]))
        deadline = time.monotonic() + FLOOD_SECONDS
        while not self.stop.is_set() and time.monotonic() < deadline:
            conn.sendall(b"\x30" * 4096)

    def _iac_in_reply(self, conn):
        self._agree(conn)
        self._read_until(conn, self._frame_end)
        body = b"000000" + self.reply_data
        wire = bytes([0x14, IAC, NOP]) + sb(NOTIFY_MODEMSTATE, CTS_DSR) + bytes([IAC, WILL, 3, 0x02])
        for k, byte in enumerate(body):
            wire += bytes([IAC, IAC]) if byte == 0xFF else bytes([byte])
            if k % 3 == 0:
                wire += bytes([IAC, NOP]) + sb(NOTIFY_MODEMSTATE, CTS_DSR) + bytes([IAC, DO, 0])
        wire += bytes([0x03, IAC, NOP, 0x00, IAC, SB, COM_PORT, 106, 0x00, IAC, SE, 0x00])
        conn.sendall(wire)

    def _flood(self, conn):
        self._agree(conn)
        self._read_until(conn, self._frame_end)
        chunk = bytes([IAC, NOP]) * 1000 + sb(NOTIFY_MODEMSTATE, 0x00)
        deadline = time.monotonic() + FLOOD_SECONDS
        conn.settimeout(1)
        while not self.stop.is_set() and time.monotonic() < deadline:
            conn.sendall(chunk)

    def _garbage(self, conn):
        self._agree(conn)
        self._read_until(conn, self._frame_end)
        conn.sendall(bytes([0x14]) + sb(NOTIFY_MODEMSTATE, CTS_DSR) + bytes(range(0x04, 0xFF)) * 4)
