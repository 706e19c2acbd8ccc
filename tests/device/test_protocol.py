"""The null-modem escaping and control bytes, as the device reads them."""
import time
import unittest

from device_harness import ACK, DeviceTest, command_frame, control, escape, trace_events


class DriverToDevice(DeviceTest):
    def test_ff_in_command_text_is_one_data_byte(self):
        text = b"A\xffB"
        run = self.run_device("--gap-us", "0")
        run.send(escape(command_frame(text)))
        self.assertEqual(run.read(1)[0], ("data", ACK))
        events = trace_events(run.finish()[1])
        self.assertEqual(events[1:5], ["> 02", "> 41", "> FF", "> 42"])
        self.assertIn("frame %s checksum ok" % command_frame(text).hex(" ").upper(), events)

    def test_escape_split_across_reads_is_kept(self):
        # The pair FF FF arrives in two reads: still one data byte 0xFF,
        # and the byte after it is data, not a control byte.
        frame = escape(command_frame(b"\xff"))
        run = self.run_device("--gap-us", "0")
        cut = frame.index(b"\xff") + 1
        run.send(frame[:cut])
        time.sleep(0.05)
        run.send(frame[cut:])
        self.assertEqual(run.read(1)[0], ("data", ACK))
        events = trace_events(run.finish()[1])
        self.assertEqual(events[1:4], ["> 02", "> FF", "> 03"])
        self.assertNotIn("lines", " ".join(events[1:4]))

    def test_control_bytes_are_traced_as_lines(self):
        cases = [(0x00, "DTR=0 RTS=0 BRK=0"), (0x01, "DTR=0 RTS=1 BRK=0"),
                 (0x02, "DTR=1 RTS=0 BRK=0"), (0x03, "DTR=1 RTS=1 BRK=0"),
                 (0x04, "DTR=0 RTS=0 BRK=1"), (0x07, "DTR=1 RTS=1 BRK=1")]
        run = self.run_device()
        run.send(b"".join(control(value) for value, _ in cases))
        run.read(idle=0.1)
        events = trace_events(run.finish()[1])
        self.assertEqual(events[1:1 + len(cases)], ["> lines " + text for _, text in cases])
        self.assertEqual(events[-1], "closed by peer")

    def test_control_bytes_inside_a_frame_do_not_break_it(self):
        frame = command_frame(b"abc")
        run = self.run_device("--gap-us", "0")
        run.send(frame[:2] + control(0x03) + frame[2:])
        self.assertEqual(run.read(1)[0], ("data", ACK))
        self.assertIn("frame 02 61 62 63 03 01 2B checksum ok", trace_events(run.finish()[1]))


if __name__ == "__main__":
    unittest.main()
