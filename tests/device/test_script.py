"""What the device sends for each script option: the bytes and lines only,
with the pacing turned off so each case is quick."""
import unittest

from device_harness import (ACK, CTS_DSR, BREAK, DEFAULT_REPLY, ETX, STX, Decoder,
                            DeviceTest, command_frame, data, lines, trace_events)

FAST = ["--gap-us", "0", "--ack-delay", "0", "--cts", "0", "--stx-delay", "0"]
UP = lines(CTS_DSR)

HEAD = data(ACK) + UP   # acknowledge, then CTS and DSR up

# (options, everything the device sends after one good command frame)
CASES = [
    ([], HEAD + DEFAULT_REPLY),
    (["--ack", "06"], data(0x06) + UP + DEFAULT_REPLY),
    (["--ack", "none"], UP + DEFAULT_REPLY),
    (["--cts", "none"], data(ACK) + DEFAULT_REPLY),
    (["--reply-header", "313233343536", "--reply-data", "AB"],
     HEAD + data(STX, *b"123456AB", ETX, 0, 0)),
    (["--reply-data-hex", "00 FF 41"],
     HEAD + data(STX, *b"000000", 0x00, 0xFF, 0x41, ETX, 0, 0)),
    (["--reply-data", ""], HEAD + data(STX, *b"000000", ETX, 0, 0)),
    (["--reply-body-length", "10"], HEAD + data(STX, *b"000000ABCD", ETX, 0, 0)),
    (["--reply-body-length", "3"], HEAD + data(STX, *b"000", ETX, 0, 0)),
    (["--reply-trailer", "ABCD"], HEAD + data(STX, *b"000000OK", ETX, 0xAB, 0xCD)),
    (["--reply-hex", "414203"], HEAD + data(0x41, 0x42, ETX)),
    (["--break-at", "0"], HEAD + lines(CTS_DSR | BREAK) + DEFAULT_REPLY[1:]),
    (["--break-at", "11"], HEAD + DEFAULT_REPLY[:11] + lines(CTS_DSR | BREAK)),
    (["--cts-drop-ms", "1"], HEAD + DEFAULT_REPLY + lines(0)),
]


def ends_mid_escape(chunk):
    decoder = Decoder()
    decoder.feed(chunk)
    return decoder.after_escape


class ScriptOptions(DeviceTest):
    def test_each_option_shapes_the_answer(self):
        for options, expected in CASES:
            with self.subTest(options=options):
                run = self.run_device(*FAST, *options)
                run.send(command_frame(b"abc"))
                self.assertEqual(run.read(len(expected)), expected)
                self.assertEqual(run.finish()[0], 0)

    def test_early_cts_is_raised_on_connect_and_not_again(self):
        run = self.run_device(*FAST, "--cts", "early")
        self.assertEqual(run.read(1), UP)  # before any frame
        run.send(command_frame(b"abc"))
        self.assertEqual(run.read(), UP + data(ACK) + DEFAULT_REPLY)
        run.finish()

    def test_break_keeps_lines_as_they_were(self):
        # With CTS never raised, the break's control byte must not raise it.
        run = self.run_device(*FAST, "--cts", "none", "--break-at", "1")
        run.send(command_frame(b"abc"))
        expected = data(ACK, STX) + lines(BREAK) + DEFAULT_REPLY[2:]
        self.assertEqual(run.read(len(expected)), expected)
        events = trace_events(run.finish()[1])
        # Named both ways: from 0 as the option counts, from 1 as the log does.
        at = events.index("< break")
        self.assertEqual(events[at + 1], "break at reply byte 1: reply byte 2 in the driver's log")

    def test_drop_points(self):
        cases = [
            ("frame", []),
            ("ack", data(ACK)),
            ("cts", data(ACK) + UP),
            ("reply:0", data(ACK) + UP),
            ("reply:3", data(ACK) + UP + DEFAULT_REPLY[:3]),
            ("reply:99", data(ACK) + UP + DEFAULT_REPLY),
        ]
        for point, expected in cases:
            with self.subTest(point=point):
                run = self.run_device(*FAST, "--drop-at", point)
                run.send(command_frame(b"abc"))
                self.assertEqual(run.read(limit=3), expected)
                self.assertTrue(run.closed, "device kept the connection open")
                status, trace = run.finish()
                self.assertEqual(status, 0)
                self.assertEqual(trace_events(trace)[-1], "closed by device (drop-at %s)" % point)

    def test_escaped_ff_in_reply_is_one_write(self):
        # Paced 20 ms apart, each reply byte is its own recv unless written
        # together; the FF pair must arrive whole.
        run = self.run_device("--reply-data-hex", "FF41FF", "--gap-us", "20000",
                              "--ack-delay", "0", "--cts", "0", "--stx-delay", "0")
        run.send(command_frame(b"abc"))
        expected = data(ACK) + UP + data(STX, *b"000000", 0xFF, 0x41, 0xFF, ETX, 0, 0)
        self.assertEqual(run.read(len(expected)), expected)
        self.assertEqual(sum(c.count(b"\xff\xff") for c in run.chunks), 2)
        self.assertFalse(any(ends_mid_escape(c) for c in run.chunks),
                         "an escape was split from its byte: %r" % run.chunks)
        status, trace = run.finish()
        self.assertIn("< FF", trace_events(trace))


if __name__ == "__main__":
    unittest.main()
