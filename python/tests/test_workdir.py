"""One workdir, one call at a time: a second call on a busy workdir is
refused at once, and the call that holds it gets its own reply."""
import os
import subprocess
import sys
import threading
import time

import pytest

import qv715

# Writes its folder to started.<its command> when it runs, waits for the
# release file, then answers with the command file's first line as it reads
# it then.
HOLDING_DRIVER = """#!/bin/sh
command=$(head -n 1 qv715.cmd)
pwd > "$QV715_TEST_FOLDER/started.$command.part"
mv "$QV715_TEST_FOLDER/started.$command.part" "$QV715_TEST_FOLDER/started.$command"
while [ ! -e "$QV715_TEST_FOLDER/release" ]; do sleep 0.01; done
printf '00\\r\\n%s\\r\\n' "$(head -n 1 qv715.cmd)" > qv715.sts
"""


@pytest.fixture
def holding(tmp_path, monkeypatch):
    """(the driver, the shared workdir, release(), wait_started(command))."""
    driver = tmp_path / "holding-driver"
    driver.write_text(HOLDING_DRIVER)
    driver.chmod(0o755)
    workdir = tmp_path / "shared"
    workdir.mkdir()
    monkeypatch.setenv("QV715_TEST_FOLDER", str(tmp_path))

    def wait_started(command):
        """The folder the run of `command` runs in, once it runs."""
        deadline = time.monotonic() + 60
        while not (tmp_path / f"started.{command}").exists():
            assert time.monotonic() < deadline, f"the run of {command} never started"
            time.sleep(0.01)
        return (tmp_path / f"started.{command}").read_text().strip()

    return driver, workdir, lambda: (tmp_path / "release").touch(), wait_started


def exchange_in(workdir, driver, command):
    return qv715.exchange([command, ""], line=os.path.join(workdir, "x"), workdir=workdir,
                          log=False, driver=driver, timeout=20)


def assert_refused_at_once(workdir, driver):
    started = time.monotonic()
    with pytest.raises(qv715.WorkdirBusy, match="in use by another qv715.exchange"):
        exchange_in(workdir, driver, "C01")
    # At once: not after the holding run's end, which waits for the release.
    assert time.monotonic() - started < 30
    assert (workdir / "qv715.cmd").read_bytes() == b"C00\n\n"


def test_a_second_thread_on_a_busy_workdir_is_refused(holding):
    driver, workdir, release, wait_started = holding
    results = []
    first = threading.Thread(target=lambda: results.append(exchange_in(workdir, driver, "C00")))
    first.start()
    try:
        wait_started("C00")
        assert_refused_at_once(workdir, driver)
    finally:
        release()
        first.join(60)
    assert [(r.code, r.data) for r in results] == [("00", b"C00")]
    # Free again once the call has ended; the lock file is its owner's alone.
    assert exchange_in(workdir, driver, "C02").data == b"C02"
    assert (workdir / ".qv715.lock").stat().st_mode & 0o077 == 0


def test_a_second_process_on_a_busy_workdir_is_refused(holding):
    driver, workdir, release, wait_started = holding
    tree = os.path.dirname(os.path.dirname(qv715.__file__))
    env = dict(os.environ, PYTHONPATH=tree)
    source = ("import sys, qv715\n"
              "r = qv715.exchange(['C00', ''], line='x', workdir=sys.argv[1], log=False,"
              " driver=sys.argv[2])\n"
              "print(r.code, r.data.decode())\n")
    other = subprocess.Popen([sys.executable, "-c", source, str(workdir), str(driver)], env=env,
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, text=True)
    try:
        wait_started("C00")
        assert_refused_at_once(workdir, driver)
    finally:
        release()
        out = other.communicate(timeout=60)[0]
    assert out == "00 C00\n"


def test_calls_in_workdirs_of_their_own_run_side_by_side(holding, tmp_path):
    driver, _, release, wait_started = holding
    folders = [tmp_path / "a", tmp_path / "b"]
    results = {}
    threads = []
    for folder, command in zip(folders, ("A0", "B0")):
        folder.mkdir()
        threads.append(threading.Thread(
            target=lambda f=folder, c=command: results.__setitem__(c, exchange_in(f, driver, c))))
        threads[-1].start()
    try:
        wait_started("A0")
        wait_started("B0")
    finally:
        release()
        for thread in threads:
            thread.join(60)
    assert {c: r.data for c, r in results.items()} == {"A0": b"A0", "B0": b"B0"}


# Runs its arguments' commands in threads of their own, and W0 in a
# multiprocessing worker, with no workdir; then exits.
CALLS_WITHOUT_A_WORKDIR = """
import multiprocessing, sys, threading, qv715

def call(command):
    result = qv715.exchange([command, ''], line='x', log=False, driver=sys.argv[1])
    assert result.data == command.encode(), result

if __name__ == '__main__':
    # Forked before the threads start: a fork beside running threads may
    # copy a lock one of them holds.
    worker = multiprocessing.get_context('fork').Process(target=call, args=('W0',))
    worker.start()
    threads = [threading.Thread(target=call, args=(c,)) for c in sys.argv[2:]]
    for thread in threads:
        thread.start()
    worker.join()
    for thread in threads:
        thread.join()
    assert worker.exitcode == 0
"""


def run_python(source, *args, temp, wait=True):
    tree = os.path.dirname(os.path.dirname(qv715.__file__))
    env = dict(os.environ, PYTHONPATH=tree, TMPDIR=str(temp))
    process = subprocess.Popen([sys.executable, "-c", source, *map(str, args)], env=env,
                               stdin=subprocess.DEVNULL)
    if wait:
        assert process.wait(60) == 0
    return process


def test_calls_without_a_workdir_each_get_a_folder_removed_at_the_exit(holding, tmp_path):
    driver, _, release, wait_started = holding
    temp = tmp_path / "temp"
    temp.mkdir()
    process = run_python(CALLS_WITHOUT_A_WORKDIR, driver, "T0", "T1", temp=temp, wait=False)
    try:
        folders = {wait_started(c) for c in ("T0", "T1", "W0")}
    finally:
        release()
        assert process.wait(60) == 0
    # Three calls at once, three folders; none left once the process ended.
    assert len(folders) == 3 and all(f.startswith(str(temp)) for f in folders)
    assert os.listdir(temp) == []


def test_a_killed_process_s_folder_is_removed_by_the_next_process(holding, tmp_path):
    driver, _, release, wait_started = holding
    temp = tmp_path / "temp"
    temp.mkdir()
    release()
    one_call = ("import os, sys, qv715\n"
                "qv715.exchange([sys.argv[2], ''], line='x', log=False, driver=sys.argv[1])\n"
                "if sys.argv[3] == 'kill':\n"
                "    os.kill(os.getpid(), 9)\n")
    killed = run_python(one_call, driver, "K0", "kill", temp=temp, wait=False)
    assert killed.wait(60) == -9
    left = wait_started("K0")
    assert os.path.isdir(left)
    run_python(one_call, driver, "N0", "exit", temp=temp)
    assert os.listdir(temp) == []


@pytest.mark.parametrize("name", [".qv715.lock", "qv715.cmd"])
def test_a_link_planted_in_the_workdir_is_not_followed(name, fake_driver, tmp_path):
    workdir = tmp_path / "shared"
    workdir.mkdir()
    target = tmp_path / "elsewhere"
    (workdir / name).symlink_to(target)
    with pytest.raises(OSError):
        qv715.exchange(["abc", ""], line=str(tmp_path / "x"), workdir=workdir,
                       driver=fake_driver)
    assert not target.exists()
    assert not (tmp_path / "driver.ran").exists()
