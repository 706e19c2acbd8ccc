"""The device's pauses and byte pacing.  Only lower bounds are asserted: a
busy machine may make the device late, never early."""
import unittest

from device_harness import ACK, CTS_DSR, STX, DeviceTest, command_frame, trace_times

# The client sees a byte a little after the device wrote it; intervals
# between two arrivals may shrink by that much.
ARRIVAL_SLACK_MS = 2.0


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
        ack = self.arrival_ms(run, "data", ACK, sent)
        cts = self.arrival_ms(run, "lines", CTS_DSR, sent)
        stx = self.arrival_ms(run, "data", STX, sent)
        self.assertGreaterEqual(ack, 60)
        self.assertGreaterEqual(cts - ack, 40 - ARRIVAL_SLACK_MS)
        self.assertGreaterEqual(stx - cts, 50 - ARRIVAL_SLACK_MS)
        trace = run.finish()[1]
        frame_at = [float(l[:8]) for l in trace if " frame " in l][0]
        self.assertGreaterEqual(trace_times(trace, "< 14")[0] - frame_at, 60)

    def test_gap_between_reply_bytes(self):
        for gap_us in (1042, 8000):
            with self.subTest(gap_us=gap_us):
                run = self.run_device("--gap-us", str(gap_us), "--ack-delay", "0",
                                      "--cts", "0", "--stx-delay", "0")
                run.send(command_frame(b"abc"))
                run.read(14)
                reply = [when for when, kind, _ in run.events[2:]]
                self.assertEqual(len(reply), 12)
                span_ms = (reply[-1] - reply[0]) * 1000
                self.assertGreaterEqual(span_ms, 11 * gap_us / 1000 - ARRIVAL_SLACK_MS)
                trace = run.finish()[1]
                stamps = [float(l[:8]) for l in trace if l[9:11] == "< "][2:]
                self.assertEqual(len(stamps), 12)
                for earlier, later in zip(stamps, stamps[1:]):
                    # each byte starts no sooner than one gap after the one before,
                    # give or take the trace's rounding
                    self.assertGreaterEqual(later - earlier, gap_us / 1000 - 0.3)


if __name__ == "__main__":
    unittest.main()
