"""Rules and clients that would make a backtracking matcher or a blocking
device run for ever: each frame is still answered by the rule it matches,
a frame with no end is not kept, and a stop signal ends the device
whatever it is doing."""
import os
import signal
import socket
import threading
import time
import unittest

from device_harness import ACK, CTS_DSR, ETX, STX, command_frame, data, lines
from serve_run import FAST, ServingDevice

# Each pattern is the first rule for its command; a backtracking engine
# takes exponential (or high polynomial) time on the texts below.
PATTERNS = """\
regex "^(a+)+$"     --reply-data R1
regex "(a*)*b"      --reply-data R2
regex "^(a|a)*c$"   --reply-data R3
regex "^(a|aa)*d$"  --reply-data R4
regex "(.*a){20}x"  --reply-data R5
default             --reply-data NONE
"""
LONG = b"a" * 290


def peak_resident_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise AssertionError("no VmHWM for %d" % pid)


def ok(reply_data):
    return data(ACK) + lines(CTS_DSR) + data(STX, *b"000000", *reply_data, ETX, 0, 0)


class Hostile(unittest.TestCase):
    def serve(self, *args, script=None):
        device = ServingDevice(*args, script=script)
        self.addCleanup(device.close)
        return device

    def test_pathological_patterns_answer_at_once(self):
        device = self.serve("--serve", *FAST, script=PATTERNS)
        cases = [
            (LONG, b"R1"),
            (LONG + b"!", b"NONE"),      # (a+)+$ fails only after every split
            (LONG + b"b", b"R2"),
            (b"a" * 40 + b"c", b"R3"),
            (b"a" * 40 + b"!", b"NONE"),
            (LONG + b"d", b"R4"),
            (LONG + b"!", b"NONE"),
            (b"a" * 25 + b"x", b"R5"),
            (b"a" * 250 + b"y", b"NONE"),
        ]
        for text, reply in cases:
            events, _, _, _ = device.exchange(text, idle=0.1, limit=10)
            self.assertEqual(events, ok(reply), text[-5:])
        self.assertEqual(device.stop(), 0)

    def test_a_frame_with_no_end_is_dropped(self):
        device = self.serve("--serve", *FAST)
        sock = device.connect()
        sock.sendall(bytes([STX]) + b"x" * 10000)
        # The bytes after the drop are read afresh: this frame is answered.
        sock.sendall(command_frame(b"abc"))
        sock.settimeout(5)
        got = b""
        while len(got) < 15:
            chunk = sock.recv(4096)
            if not chunk:
                break
            got += chunk
        sock.close()
        self.assertEqual(device.stop(), 0)
        dropped = [line[9:] for line in device.trace() if "dropped" in line]
        # STX and 4399 more bytes are the longest open frame kept.
        self.assertEqual(dropped, ["frame dropped: 4400 bytes with no ETX"])
        self.assertEqual(got[:1], bytes([ACK]))

    def test_frames_sent_faster_than_answered_keep_memory_small(self):
        # Each answer is made as it is played and only a few frames wait
        # their turn: a client that floods the device with frames, of long
        # replies or of short ones, leaves its memory a few MB.
        long_reply = ["--reply-body-length", "65535"]
        frame = command_frame(b"")
        # (name, options, seconds, frames sent at once or None for a stream,
        # whether the frames all come in while the first answer is played)
        cases = [("a burst, long replies", long_reply, 2, 200, True),
                 ("a burst, long replies without pacing", long_reply + ["--gap-us", "0"], 2, 200, False),
                 ("a stream for 2 s", [], 2.0, None, False)]
        for name, options, seconds, burst, exact in cases:
            with self.subTest(case=name):
                device = self.serve("--serve", *options)
                sock = device.connect()
                ends = time.monotonic() + seconds
                if burst:
                    sock.sendall(frame * burst)
                while time.monotonic() < ends:
                    if not burst:
                        sock.sendall(frame * 50)
                    else:
                        time.sleep(0.05)
                peak = peak_resident_kib(device.process.pid)
                sock.close()
                self.assertEqual(device.stop(), 0)
                self.assertLess(peak, 64 * 1024, "peak resident KiB")
                events = [line[9:] for line in device.trace()]
                frames = sum(e.startswith("frame ") for e in events)
                dropped = events.count("no answer (8 answers already waiting)")
                if exact:
                    # The one being played and eight behind it are answered.
                    self.assertEqual((frames, dropped), (burst, burst - 9))
                else:
                    self.assertGreater(dropped, 0)

    def test_stop_while_a_client_streams_and_never_reads(self):
        # A client that streams frames and reads nothing, while the device
        # (1) works through rules that each take the matcher's longest work,
        # or (2) has answers backed up in a full socket: it must end at a
        # stop signal all the same, not when the client goes away.
        heavy = 'regex "(.*a){1000}$" --ack 06\n' * 24 + "default\n"  # near the script's limit
        cases = [("busy matching", [], heavy), ("sends backed up", ["--reply-body-length", "65535"], None)]
        for name, options, script in cases:
            with self.subTest(case=name):
                device = self.serve("--serve", *FAST, *options, script=script)
                sock = device.connect()
                frame = command_frame(b"a" * 290 + b"b")
                streaming = threading.Event()
                streaming.set()

                def stream():
                    try:
                        while streaming.is_set():
                            sock.sendall(frame * 20)
                    except OSError:
                        pass

                streamer = threading.Thread(target=stream, daemon=True)
                streamer.start()
                time.sleep(1.0)
                self.assertIsNone(device.process.poll())
                stopped_at = time.monotonic()
                device.process.send_signal(signal.SIGTERM)
                try:
                    device.process.wait(10)
                    ended = time.monotonic() - stopped_at
                finally:
                    streaming.clear()
                    sock.close()
                    streamer.join(5)
                # Five seconds in place of "a fraction" for a loaded machine
                # (2.4 s seen with every core busy); a device that waits for
                # the client waits for ever.
                self.assertLess(ended, 5.0)
                self.assertEqual(device.process.returncode, 0)
                self.assertEqual(device.trace()[-1][9:], "stopped by signal")


if __name__ == "__main__":
    unittest.main()
