"""--serve: one connection after another, each a fresh device, until a stop
signal, --max-connections, or an accept timeout between clients."""
import os
import time
import unittest

from device_harness import ACK, CTS_DSR, DEFAULT_REPLY, STX, data, lines
from serve_run import FAST, ServingDevice

UP = lines(CTS_DSR)
WHOLE = data(ACK) + UP + DEFAULT_REPLY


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
