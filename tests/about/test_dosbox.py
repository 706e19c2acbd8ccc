"""QV715DOS.COM's about screen in DOSBox, with a key fed through the BIOS
keyboard buffer before it runs and its standard output redirected.

    test_dosbox.py <QV715DOS.COM> <ABOUTKEY.COM> <tests/support, the dir of dosbox_run.py>
"""

import os
import sys

import about_box

program, helper, harness = sys.argv[1:4]
sys.path.insert(0, harness)
from dosbox_run import run_dos  # noqa: E402

run = run_dos(
    ["ABOUTKEY X",
     "ABOUTKEY N",
     "QV715DOS /? > PLAIN.TXT",
     "ABOUTKEY N",
     "ABOUTKEY C",
     "QV715DOS ? > CTRLC.TXT",
     "ABOUTKEY N"],
    files={"QV715DOS.COM": program, "ABOUTKEY.COM": helper},
    timeout=30)

assert not run.timed_out, "QV715DOS went on waiting after its key:\n" + run.log
# The helper sees a key that nobody has read...
assert run.outputs[1] == b"WAITING", run.outputs
# ...and none after each about screen: the screen took the key, Ctrl-C too.
assert run.outputs[3] == b"EMPTY" and run.outputs[6] == b"EMPTY", run.outputs
for name in ("PLAIN.TXT", "CTRLC.TXT"):
    data = run.file(name)
    assert data is not None, "no %s: %s" % (name, sorted(run.files))
    about_box.check_cp437_texts(data)
# No status file, nor anything else, was written.
assert sorted(n.upper() for n in run.files) == \
    ["ABOUTKEY.COM", "CTRLC.TXT", "PLAIN.TXT", "QV715DOS.COM"], sorted(run.files)
