"""--script: which rule answers each command, and what each rule's words
make of the answer.  Every command is sent on a connection of its own to
one serving device, as a host application's runs of the driver would."""
import os
import subprocess
import tempfile
import unittest

from device_harness import ACK, BREAK, CTS_DSR, ETX, STX, data, lines
from serve_run import FAST, ServingDevice

UP = lines(CTS_DSR)


def answer(body: bytes, ack=ACK):
    """The whole answer with reply body `body`, after the acknowledge `ack`."""
    return (data(ack) if ack is not None else []) + UP + data(STX, *body, ETX, 0, 0)


def ok(reply_data: bytes):
    return answer(b"000000" + reply_data)


MATCHING = """\
# every kind of match, and the order they are tried in
exact  "abc"        --reply-data EXACT
prefix "ab"         --reply-data PREFIX
regex  "^x[0-9]+$"  --reply-data REGEX
exact  "a b\\x03c"  --reply-data QUOTED
exact  'it''s'      --reply-data SINGLE
exact  MEAS#x       --reply-data HASH   # a # inside a word is the word's
default             --reply-data DEFAULT
"""

COUNTING = """\
exact "retry" times 2 --ack none
exact "retry" times 1 --ack 06
exact "retry"
default times 1 --reply-data FIRST
"""

FAULTS = """\
exact "ack06"   --ack 06
exact "noack"   --ack=none
exact "nocts"   --cts none
exact "break"   --break-at 3
exact "dropack" --drop-at ack
exact "dropframe" --drop-at frame
exact "drop2"   --drop-at reply:2
exact "long"    --reply-body-length 1020
exact "header"  --reply-header 313233343536 --reply-data-hex 00FF
exact "hex"     --reply-hex 41424303
exact "cut"     --cts-drop-ms 1
"""

# (name, command-line options, script, [(command text, expected events, device closed)])
CASES = [
    ("matching", [], MATCHING, [
        (b"abc", ok(b"EXACT"), False),
        (b"abcd", ok(b"PREFIX"), False),        # exact is whole text only
        (b"ab", ok(b"PREFIX"), False),
        (b"x12", ok(b"REGEX"), False),
        (b"x1a", ok(b"DEFAULT"), False),
        (b"a b\x03c", ok(b"QUOTED"), False),    # a blank and an ETX in the text
        (b"its", ok(b"SINGLE"), False),         # quotes join as in a shell
        (b"MEAS#x", ok(b"HASH"), False),
        (b"", ok(b"DEFAULT"), False),
    ]),
    ("no default: the command line answers", ["--reply-data", "LINE"],
     'exact "abc" --reply-data RULE\n', [
        (b"abc", ok(b"RULE"), False),
        (b"zzz", ok(b"LINE"), False),
    ]),
    ("a rule's reply replaces the command line's, its other words stay",
     ["--reply-hex", "414203", "--ack", "07"], 'exact "abc" --reply-data RULE\n', [
        (b"abc", answer(b"000000RULE", ack=0x07), False),
        (b"zzz", data(0x07) + UP + data(0x41, 0x42, ETX), False),
    ]),
    ("counting across connections", [], COUNTING, [
        (b"retry", UP + data(STX, *b"000000OK", ETX, 0, 0), False),
        (b"retry", UP + data(STX, *b"000000OK", ETX, 0, 0), False),
        (b"retry", answer(b"000000OK", ack=0x06), False),
        (b"retry", ok(b"OK"), False),
        (b"retry", ok(b"OK"), False),
        (b"other", ok(b"FIRST"), False),
        (b"other", ok(b"OK"), False),           # the default is used up
    ]),
    ("every fault", [], FAULTS, [
        (b"ack06", answer(b"000000OK", ack=0x06), False),
        (b"noack", answer(b"000000OK", ack=None), False),
        (b"nocts", data(ACK, STX, *b"000000OK", ETX, 0, 0), False),
        (b"break", data(ACK) + UP + data(STX, *b"00") + lines(CTS_DSR | BREAK)
         + data(*b"000OK", ETX, 0, 0), False),
        (b"dropack", data(ACK), True),
        (b"dropframe", [], True),
        (b"drop2", data(ACK) + UP + data(STX, ord("0")), True),
        (b"long", answer(b"000000" + (b"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789" * 29)[:1014]), False),
        (b"header", answer(b"123456\x00\xff"), False),
        (b"hex", data(ACK) + UP + data(0x41, 0x42, 0x43, ETX), False),
        (b"cut", ok(b"OK") + lines(0), False),
        (b"other", ok(b"OK"), False),
    ]),
]


class Rules(unittest.TestCase):
    def serve(self, *args, script):
        device = ServingDevice(*args, script=script)
        self.addCleanup(device.close)
        return device

    def test_rule_table(self):
        for name, options, script, exchanges in CASES:
            with self.subTest(case=name):
                device = self.serve("--serve", *FAST, *options, script=script)
                for text, expected, closed in exchanges:
                    events, was_closed, _, _ = device.exchange(text)
                    self.assertEqual(events, expected, text)
                    self.assertEqual(was_closed, closed, text)
                self.assertEqual(device.stop(), 0)

    def test_delays_of_a_rule(self):
        device = self.serve("--serve", *FAST, script='exact "slow" --ack-delay 150 --stx-delay 100\n')
        events, _, sent, times = device.exchange(b"slow", idle=0.5)
        self.assertEqual(events, ok(b"OK"))
        self.assertGreaterEqual(times[0] - sent, 0.150)
        # The device times every step from the frame's end, so a late read of
        # CTS here would shorten the gap between CTS and STX as seen: bound
        # the STX from the send instead (acknowledge delay + STX delay).
        self.assertGreaterEqual(times[2] - sent, 0.150 + 0.100)
        events, _, sent, times = device.exchange(b"fast")
        self.assertLess(times[0] - sent, 0.150)

    def test_trace_names_the_rule_of_each_frame(self):
        device = self.serve("--serve", *FAST, script=MATCHING)
        for text in (b"abc", b"ab", b"x1a"):
            device.exchange(text)
        device.stop()
        answers = [line[9:] for line in device.trace() if line[9:].startswith("answer")]
        self.assertEqual(answers, ["answer: rule 1 (line 2)", "answer: rule 2 (line 3)",
                                   "answer: rule 7 (line 8)"])

        device = self.serve("--serve", *FAST, script='exact "abc"\n')
        device.exchange(b"zzz")
        device.stop()
        self.assertIn("answer: command line (no rule matched)", [l[9:] for l in device.trace()])


# (script text, line of the error, part of the message)
BAD_SCRIPTS = [
    ("", None, "no rule"),
    ("# only a comment\n\n", None, "no rule"),
    ("match \"abc\"\n", 1, "starts with exact, prefix, regex or default"),
    ("exact\n", 1, "needs the text"),
    ("\nregex \"a(\"\n", 2, "bad regular expression"),
    ("exact \"a\" times 0\n", 1, "times"),
    ("exact \"a\" times x\n", 1, "times"),
    ("exact \"a\" --nosuch 1\n", 1, "unknown option --nosuch"),
    ("exact \"a\" --ack 1414\n", 1, "bad value for --ack"),
    ("exact \"a\" --ack\n", 1, "--ack needs a value"),
    ("exact \"a\" --listen 127.0.0.1:9\n", 1, "not to one answer"),
    ("exact \"a\" --serve\n", 1, "not to one answer"),
    ("exact \"a\" --cts early\n", 1, "on the command line"),
    ("exact \"abc\n", 1, "unclosed quote"),
    ("exact 'abc\n", 1, "unclosed quote"),
    ("exact \"a\\q\"\n", 1, "bad escape"),
    ("exact \"a\\x4\"\n", 1, "bad escape"),
    ("exact \"a\"\ndefault\nexact \"b\"\n", 3, "follow the default"),
    ("exact \"a\" --reply-data OK extra\n", 1, "unexpected argument extra"),
    # Patterns beyond the matcher: refused at load, never a crash.
    ("regex \"" + "(" * 16000 + ")" * 16000 + "\"\n", 1, "at most 4096"),
    ("exact \"a\"\nregex \"" + "(" * 2000 + ")" * 2000 + "\"\n", 2, "nested deeper than 100"),
    ("regex '(a)\\1'\n", 1, "back-references are not supported"),
    ("regex \"a(?=b)\"\n", 1, "look-around"),
    ("regex \"(a{1000}){1000}\"\n", 1, "too large"),
    ("regex \"a{999}b{999}\"\n" * 60, 51, "over 100000 steps together"),
    # Each just within its own bound, the sixth past the script's.
    ("regex \"((){1000}){190}\"\n" * 8, 6, "over 1000000 parts together"),
    ("regex \"((((){1000}){1000}){1000}){1000}\"\n", 1, "too costly to compile"),
    # The size of a script and of its lines.
    ("exact \"a\"\nexact \"" + "b" * 70000 + "\"\n", 2, "at most 65536"),
    ("# x\n" * 300000, None, "larger than 1048576 bytes"),
]


class BadScripts(unittest.TestCase):
    def run_device(self, script_path, work):
        port_file = os.path.join(work, "port")
        result = subprocess.run(
            [os.environ["QV715_DEVICE"], "--script", script_path, "--port-file", port_file,
             "--accept-timeout", "0.2"],
            stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=10)
        return result, os.path.exists(port_file)

    def test_bad_scripts_are_refused_whole(self):
        for text, line, message in BAD_SCRIPTS:
            with self.subTest(script=text), tempfile.TemporaryDirectory() as work:
                path = os.path.join(work, "rules")
                with open(path, "w") as f:
                    f.write(text)
                result, listened = self.run_device(path, work)
                self.assertEqual(result.returncode, 2, result.stderr)
                where = path + (":%d: " % line if line else ": ")
                self.assertIn(where, result.stderr)
                self.assertIn(message, result.stderr)
                self.assertFalse(listened, "a bad script must not be served")

    def test_only_regular_files_are_read(self):
        # A FIFO with no writer and an endless device: refused at once.
        with tempfile.TemporaryDirectory() as work:
            fifo = os.path.join(work, "fifo")
            os.mkfifo(fifo)
            for path in (fifo, "/dev/zero"):
                with self.subTest(path=path):
                    result, listened = self.run_device(path, work)
                    self.assertEqual(result.returncode, 2, result.stderr)
                    self.assertIn(path + ": cannot read: not a regular file", result.stderr)
                    self.assertFalse(listened)

    def test_missing_script(self):
        with tempfile.TemporaryDirectory() as work:
            path = os.path.join(work, "none")
            result, listened = self.run_device(path, work)
            self.assertEqual(result.returncode, 2)
            self.assertIn(path + ": cannot read", result.stderr)
            self.assertFalse(listened)


if __name__ == "__main__":
    unittest.main()
