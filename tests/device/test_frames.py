"""How the device finds command frames and what it does with bad ones."""
import unittest

from device_harness import ACK, DeviceTest, command_frame, escape, trace_events

FAST = ["--gap-us", "0", "--ack-delay", "0", "--cts", "0", "--stx-delay", "0"]


def frame_line(frame, ok=True, expected=None):
    line = "frame " + frame.hex(" ").upper()
    return line + (" checksum ok" if ok else " checksum bad, expected " + expected)


class FrameRule(DeviceTest):
    def exchange(self, wire, *options, answers=1):
        """Sends `wire`; returns whether an acknowledge came and the trace."""
        run = self.run_device(*FAST, *options)
        run.send(escape(wire))
        got = run.read(answers * 14 if answers else None, idle=0.2)
        acks = sum(1 for event in got if event == ("data", ACK))
        status, trace = run.finish()
        self.assertEqual(status, 0)
        return acks, trace_events(trace)

    def test_good_frames(self):
        cases = [
            ("abc", b"abc", "02 61 62 63 03 01 2B"),
            ("empty", b"", "02 03 00 05"),
            ("ETX inside the text", b"A\x03B", "02 41 03 42 03 00 8B"),
            ("ETX right before the real one", b"A\x03", "02 41 03 03 00 49"),
            ("longest, all FF", b"\xff" * 299, None),
        ]
        for name, text, wire_hex in cases:
            with self.subTest(name):
                frame = command_frame(text)
                if wire_hex:
                    self.assertEqual(frame.hex(" ").upper(), wire_hex)  # the fixture itself
                acks, events = self.exchange(frame)
                self.assertEqual(acks, 1)
                self.assertIn(frame_line(frame), events)
        self.assertEqual(command_frame(b"\xff" * 299)[-3:], b"\x03\x29\xda")

    def test_bytes_before_stx_are_traced_and_passed_over(self):
        frame = command_frame(b"abc")
        acks, events = self.exchange(b"\x03\x41\x14" + frame)
        self.assertEqual(acks, 1)
        self.assertEqual(events[1:4], ["> 03", "> 41", "> 14"])
        self.assertEqual([e for e in events if e.startswith("frame")], [frame_line(frame)])

    def test_bad_checksum(self):
        bad = bytes.fromhex("0261626303012C")
        for mode, answered in [(None, 0), ("silent", 0), ("ignore", 1)]:
            with self.subTest(mode=mode):
                options = ["--bad-checksum", mode] if mode else []
                acks, events = self.exchange(bad, *options, answers=answered)
                self.assertEqual(acks, answered)
                self.assertIn(frame_line(bad[:-2] + b"\x01\x2c", False, "01 2B"), events)
                self.assertEqual("no answer (bad checksum)" in events, not answered)

    def test_overlong_frame_ends_at_first_etx_plus_two(self):
        # No ETX in it is followed by its sum, so once past 303 bytes the
        # frame is cut after the first ETX and the two bytes after it.
        head = b"\x02" + b"A" * 5 + b"\x03\x00\x00"
        wire = head + b"B" * 300
        acks, events = self.exchange(wire, "--bad-checksum", "ignore", "--frame-idle-ms", "0")
        self.assertEqual(acks, 1)
        self.assertIn(frame_line(head, False, "01 4A"), events)
        self.assertEqual(sum(e.startswith("frame") for e in events), 1)

    def test_overlong_frame_leaves_the_next_frame_intact(self):
        head = b"\x02" + b"A" * 5 + b"\x03\x00\x00"
        good = command_frame(b"abc")
        wire = head + b"B" * 300 + good
        acks, events = self.exchange(wire, "--frame-idle-ms", "0", answers=1)
        self.assertEqual(acks, 1)
        self.assertIn(frame_line(head, False, "01 4A"), events)
        self.assertIn(frame_line(good), events)

    def test_stalled_frame_is_given_up_and_the_next_one_found(self):
        # A short frame with a wrong sum never meets either end rule; after
        # a pause the device gives it up, so the frame after it is clean.
        bad = bytes.fromhex("0261626303012C")
        good = command_frame(b"abc")
        run = self.run_device(*FAST, "--frame-idle-ms", "50")
        run.send(bad)
        self.assertEqual(run.read(idle=0.2), [])
        run.send(good)
        self.assertEqual(run.read(1)[0], ("data", ACK))
        events = trace_events(run.finish()[1])
        self.assertIn(frame_line(bad, False, "01 2B"), events)
        self.assertIn(frame_line(good), events)

    def test_stall_waits_for_two_bytes_after_the_first_etx(self):
        # Cut off right after an ETX, the frame cannot be ended yet: the
        # rest, sent after the pause, completes it as a good frame.
        frame = command_frame(b"A\x03B")
        run = self.run_device(*FAST, "--frame-idle-ms", "30")
        run.send(frame[:3])
        self.assertEqual(run.read(idle=0.1), [])
        run.send(frame[3:])
        self.assertEqual(run.read(1)[0], ("data", ACK))
        self.assertIn(frame_line(frame), trace_events(run.finish()[1]))

    def test_every_frame_on_a_connection_is_answered(self):
        run = self.run_device(*FAST)
        answer_length = 14
        run.send(command_frame(b"one"))
        run.read(answer_length)
        run.send(command_frame(b"two"))
        got = run.read(2 * answer_length)
        self.assertEqual(got[answer_length:], got[:answer_length])
        self.assertEqual(got[0], ("data", ACK))
        events = trace_events(run.finish()[1])
        self.assertEqual(sum(e.startswith("frame") for e in events), 2)


if __name__ == "__main__":
    unittest.main()
