"""Exchanges of the built driver against the built device simulator."""
import os

import pytest

import qv715

from conftest import nowhere


@pytest.mark.parametrize("options, data", [
    ((), b"OK"),
    (("--reply-data-hex", "410A420D43"), b"A\nB\rC"),
    (("--reply-data-hex", ""), b""),
])
def test_the_reply_data(qv715_device, options, data):
    device = qv715_device(*options)
    result = qv715.exchange(["abc", ""], line=device.line)
    assert (result.code, result.ok, result.data, result.cause) == ("00", True, data, None)
    assert "status 00 written" in result.log_text
    frames = [e for e in device.trace() if e.kind == "frame"]
    assert [(f.data, f.checksum_ok) for f in frames] == [(bytes.fromhex("0261626303012B"), True)]


def test_three_lines_of_str_and_bytes_make_one_command_text(qv715_device):
    device = qv715_device(protocol="rfc2217")
    assert device.line.startswith("rfc2217:127.0.0.1:")
    result = qv715.exchange([b"AB", "C", "\xe9"], port=4, line=device.line)
    assert result.ok, result.cause
    sent = b"".join(e.data for e in device.trace() if e.kind == "byte" and e.direction == ">")
    assert sent.startswith(b"\x02ABC\xe9\x03")


@pytest.mark.parametrize("options, cause", [
    (("--ack", "06"), "acknowledge 06 instead of 14"),
    (("--reply-hex", "41424303"), "reply started with 41 instead of STX"),
    (("--break-at", "3"), "framing error and break on reply byte 4"),
])
def test_a_failed_exchange_is_03_with_its_cause(qv715_device, options, cause):
    device = qv715_device(*options)
    result = qv715.exchange(["abc", ""], line=device.line)
    assert (result.code, result.ok, result.data, result.cause) == ("03", False, b"", cause)
    assert f"cause: {cause}" in result.log_text


def test_with_the_log_off_there_is_no_cause(qv715_device, tmp_path):
    device = qv715_device("--ack", "06")
    result = qv715.exchange(["abc", ""], line=device.line, workdir=tmp_path, log=False)
    assert (result.code, result.cause, result.log_text) == ("03", None, None)
    assert not (tmp_path / "qv715.log").exists()
    assert (tmp_path / "qv715.sts").read_bytes() == b"03\r\n \r\n"


def test_no_line_behind_the_port_is_11(tmp_path):
    result = qv715.exchange(["abc", ""], port=2, line=nowhere(tmp_path))
    assert (result.code, result.ok, result.data) == ("11", False, b"")
    assert result.cause.startswith("no UART at COM2 (")
    assert "could not be opened" in result.cause


@pytest.mark.parametrize("second_line, code, cause", [
    ("24", "00", None),                          # 30 s limit: the reply at 8 s is taken
    ("25", "03", "no reply frame within 5 s"),   # 5 s limit
])
def test_the_second_line_chooses_the_reply_limit(qv715_device, second_line, code, cause):
    device = qv715_device("--stx-delay", "8000")
    result = qv715.exchange(["abc", second_line], line=device.line)
    assert (result.code, result.cause) == (code, cause)
    limit = 30 if second_line == "24" else 5
    assert f'second line "{second_line}": reply limit {limit} s' in result.log_text


RULES = '''
exact  "MEAS"             --reply-data 12.5
exact  "RETRY"  times 1   --ack 06
default                   --reply-data-hex 4944
'''


@pytest.mark.parametrize("given", ["rules", "rules as bytes", "script"])
def test_a_script_answers_by_the_command_text(qv715_device, tmp_path, given):
    if given == "rules":
        device = qv715_device(rules=RULES)
    elif given == "rules as bytes":
        device = qv715_device(rules=RULES.encode())
    else:
        (tmp_path / "rules").write_text(RULES)
        device = qv715_device(script=tmp_path / "rules")
    outcomes = [(r.code, r.data) for r in
                (qv715.exchange([text, ""], line=device.line)
                 for text in ("MEAS", "RETRY", "RETRY", "OTHER"))]
    assert outcomes == [("00", b"12.5"), ("03", b""), ("00", b"ID"), ("00", b"ID")]
    answers = [(e.connection, e.rule, e.rule_line) for e in device.trace() if e.kind == "answer"]
    assert answers == [(1, 1, 2), (2, 2, 3), (3, 3, 4), (4, 3, 4)]


def test_a_script_with_an_error_is_refused(qv715_device):
    with pytest.raises(ValueError, match="rules:1: .*--ack"):
        qv715_device(rules='exact "A" --ack 1414\n')


def test_one_serving_device_answers_several_exchanges(qv715_device):
    device = qv715_device("--reply-data", "V")
    results = [qv715.exchange([f"N{k}", ""], line=device.line) for k in range(3)]
    assert [(r.code, r.data) for r in results] == [("00", b"V")] * 3
    trace = device.trace()
    assert [e.connection for e in trace if e.kind == "connect"] == [1, 2, 3]
    frames = [(e.connection, e.data[1:3]) for e in trace if e.kind == "frame"]
    assert frames == [(1, b"N0"), (2, b"N1"), (3, b"N2")]
    assert device.running
    assert device.stop() == 0
    assert not device.running
    # Kept after the stop, which it ends with.
    after = device.trace()
    assert [e.text for e in after[:len(trace)]] == [e.text for e in trace]
    assert after[-1].text == "stopped by signal"


def test_a_device_that_serves_once_ends_by_itself(tmp_path):
    with qv715.Device(serve=False) as device:
        assert qv715.exchange(["abc", ""], line=device.line).ok
        assert device.process.wait(10) == 0
    assert [e.kind for e in device.trace()][-1] == "closed"


class RecordingLauncher:
    """Starts the simulator through env(1), as a launcher for another system
    would start it, and records the file names it was asked for."""

    def __init__(self):
        self.paths = []

    def path(self, path):
        self.paths.append(path)
        return path

    def command(self, argv):
        return ["env", "QV715_LAUNCHED=1", *argv], None


def test_a_launcher_and_a_folder_of_the_callers(tmp_path):
    launcher = RecordingLauncher()
    device = qv715.Device(serve=False, program=os.environ["QV715_DEVICE"], folder=tmp_path,
                          launcher=launcher)
    with device:
        assert device.process.args[:2] == ["env", "QV715_LAUNCHED=1"]
        assert qv715.exchange(["abc", ""], line=device.line).ok
        # One connection, then it ends by itself: a stop that came first
        # would be the trace's last line.
        assert device.process.wait(10) == 0
    assert launcher.paths == [str(tmp_path / "device.port"), str(tmp_path / "device.trace")]
    # The caller's folder stays, with the trace in it.
    assert "frame 02 61 62 63 03 01 2B checksum ok" in (tmp_path / "device.trace").read_text()
    assert [e.kind for e in device.trace()][-1] == "closed"
