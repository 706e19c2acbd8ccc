"""Listening, the port file, giving up on no client, ending, the command
line and the trace's layout."""
import os
import re
import socket
import time
import unittest

from device_harness import ACK, DeviceRun, DeviceTest, command_frame, trace_events

TRACE_LINE = re.compile(r"^[ \d]{3}\d\.\d{3} \S")


class Lifecycle(DeviceTest):
    def test_port_file_and_trace_layout(self):
        run = self.run_device()
        with open(run.port_file, "rb") as f:
            content = f.read()
        self.assertRegex(content.decode(), r"^\d+\n$")
        self.assertFalse(os.path.exists(run.port_file + ".tmp"))
        client_port = run.sock.getsockname()[1]
        run.send(command_frame(b"abc"))
        run.read(14)
        status, trace = run.finish()
        self.assertEqual(status, 0)
        self.assertEqual(trace[0], "   0.000 connect 127.0.0.1:%d" % client_port)
        for line in trace:
            self.assertRegex(line, TRACE_LINE)
        self.assertEqual(trace_events(trace)[-1], "closed by peer")
        times = [float(line[:8]) for line in trace]
        self.assertEqual(times, sorted(times))

    def test_trace_is_written_out_while_the_device_waits(self):
        # While the client stays connected, a reader of the trace file sees
        # an answer played to its end, and a frame whose answer is held back.
        def played(events):
            return sum(e.startswith("< ") for e in events) == 2 + 3004

        def frame_seen(events):
            return any(e.startswith("frame ") for e in events)

        cases = [("answer played", ["--gap-us", "0", "--reply-body-length", "3000"], 2 + 3004, played),
                 ("answer held back", ["--ack-delay", "30000"], 0, frame_seen)]
        for name, options, answer_events, seen in cases:
            with self.subTest(case=name):
                run = self.run_device(*options)
                run.send(command_frame(b"abc"))
                # The acknowledge, CTS and DSR up, the reply.
                self.assertEqual(len(run.read(answer_events, idle=0.2)), answer_events)
                deadline = time.monotonic() + 10
                while not seen(trace_events(run.trace_text().splitlines())):
                    self.assertLess(time.monotonic(), deadline, "not in the trace: " + name)
                    time.sleep(0.02)
                self.assertEqual(run.finish()[0], 0)

    def test_listen_on_a_given_port(self):
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]
        run = self.run_device(listen="127.0.0.1:%d" % port, connect=False)
        self.assertEqual(run.wait_port(), port)
        run.connect()
        self.assertEqual(run.sock.getpeername()[1], port)
        self.assertEqual(run.finish()[0], 0)

    def test_accept_timeout(self):
        started = time.monotonic()
        run = self.run_device(accept_timeout="0.3", connect=False)
        status, trace = run.finish()
        self.assertEqual(status, 2)
        self.assertGreaterEqual(time.monotonic() - started, 0.3)
        self.assertIn("accept timeout", trace[-1])

    def test_only_one_client_is_served(self):
        run = self.run_device()
        port = run.sock.getpeername()[1]
        deadline = time.monotonic() + 5
        while not run.trace_text().startswith("   0.000 connect"):
            self.assertLess(time.monotonic(), deadline, "device never accepted")
            time.sleep(0.01)
        with self.assertRaises(ConnectionRefusedError):
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
        run.finish()

    def test_trace_goes_to_standard_error_by_default(self):
        run = self.run_device("--gap-us", "0", trace=False)
        run.send(command_frame(b"abc"))
        self.assertEqual(run.read(1)[0], ("data", ACK))
        status, trace = run.finish()
        self.assertIn("frame 02 61 62 63 03 01 2B checksum ok", trace_events(trace))

    def test_bad_command_lines(self):
        for args in (["--ack", "1414"], ["--ack", "xy"], ["--cts", "soon"],
                     ["--drop-at", "later"], ["--drop-at", "reply:"],
                     ["--reply-header", "303"], ["--bad-checksum", "loud"],
                     ["--listen", "127.0.0.1"], ["--gap-us", "-1"], ["--nosuch", "1"],
                     ["--ack"],
                     # Numbers that would overflow the clocks they turn into.
                     ["--ack-delay", "nan"], ["--ack-delay", "1e300"],
                     ["--accept-timeout", "inf"], ["--gap-us", "2e6"],
                     ["--idle-timeout", "-1"], ["--send-timeout", "1e7"],
                     ["--reply-body-length", "999999999999"]):
            with self.subTest(args=args):
                run = DeviceRun(*args, connect=False)
                status, _ = run.finish()
                self.assertEqual(status, 1)
                self.assertIn("usage", run.stderr)


if __name__ == "__main__":
    unittest.main()
