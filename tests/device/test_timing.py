"""The device's pauses and byte pacing.  The device keeps a schedule counted
from the end of the command frame; a busy machine may make it late, never
early, and a late step does not move the later ones.  So every bound here is
a lower bound from the frame's end (or, at the client, from the send),
never an interval between two steps, which a late first step shrinks."""
import unittest

from device_harness import ACK, CTS_DSR, STX, DeviceTest, command_frame, trace_times

# The trace prints microseconds as rounded milliseconds.
TRACE_ROUNDING_MS = 0.001


def frame_end_ms(trace):
    return [float(line[:8]) for line in trace if line[9:].startswith("frame ")][0]


class Pacing(DeviceTest):
    def arrival_ms(self, run, kind, value, since):
        for when, k, v in run.events:
            if (k, v) == (kind, value):
                return (when - since) * 1000
        self.fail("no %s %02X from the device" % (kind, value))

    def test_delays_before_ack_cts_and_stx(self):
        run = self.run_device("--ack-delay", "60", "--cts", "40", "--stx-delay", "50",
                              "--gap-us", "0")
        sent = run.send(command_frame(b"abc"))
        run.read(14)
        # Each delay counts from the step before it: 60, 60 + 40, 60 + 40 + 50.
        due = {("data", ACK): 60, ("lines", CTS_DSR): 100, ("data", STX): 150}
        for (kind, value), at_ms in due.items():
            with self.subTest(kind=kind, value=value):
                self.assertGreaterEqual(self.arrival_ms(run, kind, value, sent), at_ms)
        trace = run.finish()[1]
        frame_at = frame_end_ms(trace)
        for event, at_ms in (("< 14", 60), ("< lines CTS=1 DSR=1", 100), ("< 02", 150)):
            with self.subTest(event=event):
                self.assertGreaterEqual(trace_times(trace, event)[0] - frame_at,
                                        at_ms - TRACE_ROUNDING_MS)

    def test_gap_between_reply_bytes(self):
        for gap_us in (1042, 8000):
            with self.subTest(gap_us=gap_us):
                gap_ms = gap_us / 1000
                run = self.run_device("--gap-us", str(gap_us), "--ack-delay", "0",
                                      "--cts", "0", "--stx-delay", "0")
                sent = run.send(command_frame(b"abc"))
                run.read(14)
                reply = [when for when, kind, _ in run.events[2:]]
                self.assertEqual(len(reply), 12)
                # Byte k of the reply is due k gaps after the frame's end.
                for k, when in enumerate(reply):
                    self.assertGreaterEqual((when - sent) * 1000, k * gap_ms)
                trace = run.finish()[1]
                frame_at = frame_end_ms(trace)
                stamps = [float(l[:8]) for l in trace if l[9:11] == "< "][2:]
                self.assertEqual(len(stamps), 12)
                for k, stamp in enumerate(stamps):
                    self.assertGreaterEqual(stamp - frame_at, k * gap_ms - TRACE_ROUNDING_MS)


if __name__ == "__main__":
    unittest.main()
