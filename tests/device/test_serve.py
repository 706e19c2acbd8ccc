"""--serve: one connection after another, each a fresh device, until a stop
signal, --max-connections, or an accept timeout between clients."""
import os
import select
import socket
import time
import unittest

from device_harness import ACK, CTS_DSR, DEFAULT_REPLY, STX, Decoder, command_frame, data, lines
from serve_run import FAST, ServingDevice

UP = lines(CTS_DSR)
WHOLE = data(ACK) + UP + DEFAULT_REPLY


def read_to_end(sock, limit=10.0):
    """The events the device sends until it closes the connection."""
    decoder, events = Decoder(), []
    sock.settimeout(limit)
    while True:
        chunk = sock.recv(4096)
        if not chunk:
            return events
        events += decoder.feed(chunk)


class Serve(unittest.TestCase):
    def serve(self, *args, script=None):
        device = ServingDevice(*args, script=script)
        self.addCleanup(device.close)
        return device

    def test_many_clients_one_after_another(self):
        device = self.serve("--serve", *FAST)
        stat = os.stat(device.port_file)
        for k in range(20):
            events, closed, _, _ = device.exchange(b"abc%d" % k, idle=0.15)
            self.assertEqual(events, WHOLE, "client %d" % k)
            self.assertFalse(closed)
        self.assertIsNone(device.process.poll(), "the device must go on serving")
        again = os.stat(device.port_file)
        self.assertEqual((again.st_ino, again.st_mtime_ns), (stat.st_ino, stat.st_mtime_ns),
                         "the port file is written once")
        self.assertEqual(device.stop(), 0)
        connects = [line[9:] for line in device.trace() if line[9:].startswith("connect ")]
        self.assertEqual(len(connects), 20)
        self.assertTrue(connects[-1].endswith("(connection 20)"), connects[-1])
        self.assertEqual(device.trace()[-1][9:], "stopped by signal")

    def test_each_connection_starts_fresh(self):
        # A frame cut off by its client's end, lines left up by a reply and a
        # drop leave nothing behind for the next client.
        device = self.serve("--serve", *FAST, "--cts", "early",
                            script='exact "drop" --drop-at reply:3\n')
        sock = device.connect()
        self.assertEqual(sock.recv(16), b"\xff\x03")  # early CTS and DSR
        sock.sendall(bytes([STX]) + b"half")
        sock.close()
        events, closed, _, _ = device.exchange(b"drop")
        self.assertEqual(events, UP + data(ACK) + DEFAULT_REPLY[:3])
        self.assertTrue(closed)
        events, closed, _, _ = device.exchange(b"abc")
        self.assertEqual(events, UP + data(ACK) + DEFAULT_REPLY)
        self.assertFalse(closed)
        self.assertEqual(device.stop(), 0)

    def test_max_connections_ends_it(self):
        device = self.serve("--max-connections", "3", *FAST)
        for k in range(3):
            self.assertEqual(device.exchange(b"abc")[0], WHOLE)
        device.process.wait(5)
        self.assertEqual(device.process.returncode, 0)

    def test_a_client_that_waits_is_served_next(self):
        device = self.serve("--serve", *FAST)
        first = device.connect()
        second = device.connect()   # waits in the backlog while the first is served
        first.close()
        second.close()
        self.assertEqual(device.exchange(b"abc")[0], WHOLE)
        self.assertEqual(device.stop(), 0)

    def test_a_burst_of_clients_all_get_in_line(self):
        # While one client is served, a burst of others connects: each is
        # taken into the queue at once (a small backlog would drop the
        # connects past it, to be tried again seconds later), and each is
        # served in its turn.
        try:
            with open("/proc/sys/net/core/somaxconn") as f:
                allowed = int(f.read())
        except OSError:
            allowed = 128   # the smallest limit systems have today
        count = min(200, allowed // 2)
        device = self.serve("--serve", *FAST)
        first = device.connect()
        burst = []
        for _ in range(count):
            sock = socket.socket()
            sock.setblocking(False)
            sock.connect_ex(("127.0.0.1", device.port))
            burst.append(sock)
        try:
            deadline = time.monotonic() + 10
            waiting = list(burst)
            while waiting and time.monotonic() < deadline:
                _, writable, _ = select.select([], waiting, [], 0.1)
                waiting = [s for s in waiting if s not in writable]
            self.assertEqual(len(waiting), 0, "connects not taken while one client is served")
            self.assertTrue(all(s.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR) == 0 for s in burst))
            first.close()
            for sock in burst[:-1]:
                sock.close()
            last = burst[-1]
            last.setblocking(True)
            last.settimeout(10)
            last.sendall(command_frame(b"last"))
            self.assertEqual(last.recv(1), bytes([ACK]), "the last of the burst is served")
        finally:
            for sock in burst:
                sock.close()
        self.assertEqual(device.stop(), 0)

    def test_stop_signal_while_serving_a_client(self):
        device = self.serve("--serve", *FAST)
        sock = device.connect()
        deadline = time.monotonic() + 5
        while not any("connect " in line for line in device.trace()):
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.01)
        self.assertEqual(device.stop(), 0)
        sock.settimeout(5)
        self.assertEqual(sock.recv(16), b"", "the device closes its client when stopped")
        sock.close()

    def test_a_client_that_stalls_is_let_go_and_the_next_one_served(self):
        # A client that sends nothing, or reads nothing, would hold every
        # run behind it off for ever; one that waits for an answer still due
        # is no such client.
        bounds = ["--idle-timeout", "0.3", "--send-timeout", "0.3"]
        flood = ["--reply-body-length", "65535", "--gap-us", "0"]

        def silent(sock):
            pass

        def slow_answer(sock):
            sock.sendall(command_frame(b"abc"))

        def never_reads(sock):
            # Frames as long as the device takes them, their answers unread.
            ends = time.monotonic() + 60
            try:
                while time.monotonic() < ends:
                    sock.sendall(command_frame(b"abc") * 5)
                    time.sleep(0.002)
            except OSError:
                pass

        cases = [("silent", [], silent, "nothing from the client for 0.3 s", []),
                 ("answer due in 0.6 s", ["--ack-delay", "600"], slow_answer,
                  "nothing from the client for 0.3 s", WHOLE),
                 ("never reads", flood, never_reads, "the client took nothing sent for 0.3 s", None)]
        for name, options, client, why, answer in cases:
            with self.subTest(case=name):
                device = self.serve("--serve", *FAST, *bounds, *options)
                sock = device.connect()
                behind = device.connect()   # waits in the backlog
                client(sock)
                got = read_to_end(sock) if answer is not None else None
                sock.close()
                if answer is not None:
                    self.assertEqual(got, answer)
                behind.sendall(command_frame(b"next"))
                self.assertEqual(behind.recv(1), bytes([ACK]), "the client behind it is served")
                behind.close()
                self.assertEqual(device.stop(), 0)
                events = [line[9:] for line in device.trace()]
                # The first connection ends with the reason, the next begins.
                second = next(k for k, e in enumerate(events) if e.endswith("(connection 2)"))
                self.assertEqual(events[second - 1], "closed by device (%s)" % why)

    def test_accept_timeout_is_the_wait_for_each_next_client(self):
        device = self.serve("--serve", "--accept-timeout", "0.3", *FAST)
        self.assertEqual(device.exchange(b"abc")[0], WHOLE)
        device.process.wait(5)
        self.assertEqual(device.process.returncode, 0, "it served a client, then none came")

        device = self.serve("--serve", "--accept-timeout", "0.2")
        device.process.wait(5)
        self.assertEqual(device.process.returncode, 2, "no client ever came")


if __name__ == "__main__":
    unittest.main()
