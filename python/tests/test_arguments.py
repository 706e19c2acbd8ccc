"""Bad arguments are refused before the driver runs; lines map as documented."""
import os

import pytest

import qv715


@pytest.mark.parametrize("port", [0, 5, -1, "1", 1.0, True, None])
def test_a_port_outside_1_to_4_is_refused_before_any_run(port, fake_driver, tmp_path):
    with pytest.raises(ValueError, match="1 to 4"):
        qv715.exchange(["abc", ""], port=port, line=str(tmp_path / "x"), driver=fake_driver)
    assert not (tmp_path / "driver.ran").exists()


@pytest.mark.parametrize("lines, says", [
    ([], "0 lines"),
    (["abc"], "1 lines"),
    (["a", "b", "c", "d"], "4 lines"),
    ("abc", "list"),
    (b"abc\n\n", "list"),
    (["a", 5], "int"),
    (["ab\ncd", ""], "LF"),
    (["abc", "\r"], "CR"),
    ([b"ab\x1a", ""], "Ctrl-Z"),
    (["abc", "", "x\x00"], "NUL"),
    (["\u20ac", ""], "bytes"),
])
def test_lines_that_would_change_the_command_text_are_refused(lines, says, fake_driver, tmp_path):
    with pytest.raises(ValueError, match=says):
        qv715.exchange(lines, line=str(tmp_path / "x"), driver=fake_driver)
    assert not (tmp_path / "driver.ran").exists()


def test_a_driver_that_cannot_be_found(tmp_path, monkeypatch):
    with pytest.raises(FileNotFoundError, match="driver="):
        qv715.exchange(["abc", ""], line=str(tmp_path / "x"), driver=tmp_path / "missing")
    monkeypatch.setenv("PATH", str(tmp_path))
    with pytest.raises(FileNotFoundError, match="qv715dos was not found on PATH"):
        qv715.exchange(["abc", ""], line=str(tmp_path / "x"))
    with pytest.raises(FileNotFoundError, match="qv715-device was not found on PATH"):
        qv715.Device()


def test_the_command_file_and_every_other_port_pointed_nowhere(fake_driver, tmp_path, monkeypatch):
    monkeypatch.setenv("QV715_COM3", str(tmp_path / "callers-line"))
    monkeypatch.setenv("QV715_LOG", "/elsewhere.log")
    qv715.exchange([b"AB", "C", "D"], port=3, line="tcp:127.0.0.1:9", workdir=tmp_path,
                   driver=fake_driver)
    assert (tmp_path / "qv715.cmd").read_bytes() == b"AB\nC\nD\n"
    ran = dict(entry.split("=", 1) for entry in (tmp_path / "driver.ran").read_text().split())
    assert ran["arg"] == "3"
    assert ran["QV715_COM3"] == "tcp:127.0.0.1:9"
    assert ran["QV715_LOG"] == str(tmp_path / "qv715.log")
    for n in (1, 2, 4):
        assert not os.path.exists(ran[f"QV715_COM{n}"])


def test_without_a_line_the_port_keeps_its_own(fake_driver, tmp_path, monkeypatch):
    # The caller's setting of the port stands; the others still go nowhere.
    monkeypatch.setenv("QV715_COM2", str(tmp_path / "callers-line"))
    monkeypatch.setenv("QV715_COM1", "tcp:127.0.0.1:9")
    qv715.exchange(["abc", ""], port=2, workdir=tmp_path, log=False, driver=fake_driver)
    ran = dict(entry.split("=", 1) for entry in (tmp_path / "driver.ran").read_text().split())
    assert ran["QV715_COM2"] == str(tmp_path / "callers-line")
    assert "QV715_LOG" not in ran
    assert ran["QV715_COM1"] != "tcp:127.0.0.1:9"
    for n in (1, 3, 4):
        assert not os.path.exists(ran[f"QV715_COM{n}"])


@pytest.mark.parametrize("status, code, data", [
    (b"00\r\nOK\r\n", "00", b"OK"),
    (b"00\r\n\r\n", "00", b""),
    (b"00\r\nA\r\nB\rC\r\r\n\r\n", "00", b"A\nB\rC\r\n"),
    (b"03\r\n \r\n", "03", b""),
    (b"11\r\nError port\r\n", "11", b""),
    (b"01\r\n \r\n", "01", b""),
])
def test_the_status_file_read_back(status, code, data, fake_driver, tmp_path):
    (tmp_path / "fake.sts").write_bytes(status)
    result = qv715.exchange(["abc", ""], line=str(tmp_path / "x"), workdir=tmp_path,
                            driver=fake_driver)
    assert (result.code, result.data, result.ok, result.status) == (code, data, code == "00",
                                                                     status)


def test_no_status_file_is_no_code(fake_driver, tmp_path):
    # An earlier run's status file in the folder does not pass for this run's.
    (tmp_path / "qv715.sts").write_bytes(b"00\r\nOLD\r\n")
    result = qv715.exchange(["abc", ""], line=str(tmp_path / "x"), workdir=tmp_path,
                            driver=fake_driver)
    assert result.code is None and not result.ok
    assert result.cause == "no status file: the driver ended with exit status 0"


@pytest.mark.parametrize("script, cause", [
    ("#!/bin/sh\nkill -9 $$\n", "no status file: the driver was ended by signal 9"),
    ("not a program\n", "no status file: the driver could not be started: "),
    ("#!/bin/sh\necho cannot run >&2\nexit 3\n",
     "no status file: the driver ended with exit status 3 and printed: cannot run"),
])
def test_a_driver_that_writes_no_status_file(script, cause, tmp_path):
    driver = tmp_path / "driver"
    driver.write_text(script)
    driver.chmod(0o755)
    result = qv715.exchange(["abc", ""], line=str(tmp_path / "x"), driver=driver)
    assert result.code is None and not result.ok
    assert result.cause.startswith(cause)


def test_a_driver_that_hangs_is_stopped(tmp_path):
    hang = tmp_path / "hang"
    hang.write_text("#!/bin/sh\nexec sleep 60\n")
    hang.chmod(0o755)
    result = qv715.exchange(["abc", ""], line=str(tmp_path / "x"), driver=hang, timeout=0.5)
    assert result.code is None and not result.ok
    assert "did not end within 0.5 s" in result.cause


@pytest.mark.parametrize("timeout", [0, -1, -0.5, float("nan"), float("inf"), 1e300, "5", True,
                                     [5]])
def test_a_limit_that_is_not_a_positive_number_of_seconds_is_refused(timeout, fake_driver,
                                                                      tmp_path):
    with pytest.raises(ValueError, match="timeout"):
        qv715.exchange(["abc", ""], line=str(tmp_path / "x"), driver=fake_driver,
                       workdir=tmp_path, timeout=timeout)
    assert not (tmp_path / "driver.ran").exists()


@pytest.mark.parametrize("timeout", [None, 30.5, 1])
def test_a_positive_limit_or_none_lets_the_driver_run(timeout, fake_driver, tmp_path):
    (tmp_path / "fake.sts").write_bytes(b"00\r\nOK\r\n")
    result = qv715.exchange(["abc", ""], line=str(tmp_path / "x"), driver=fake_driver,
                            workdir=tmp_path, timeout=timeout)
    assert (result.code, result.data) == ("00", b"OK")
