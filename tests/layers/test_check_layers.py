#!/usr/bin/env python3
"""The layer check against small trees made for each case."""

import importlib.util
import os
import subprocess
import sys
import tempfile
import unittest

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-layers.py")
loader_spec = importlib.util.spec_from_file_location("check_layers", CHECKER)
check_layers = importlib.util.module_from_spec(loader_spec)
loader_spec.loader.exec_module(check_layers)

# A tree that keeps every rule: each layer uses the ones below it and hw/.
GOOD_TREE = {
    "driver/main.cpp": '#include "driver/files.h"\n#include "link/port.h"\n#include "platform/pc.h"\n',
    "driver/files.h": '#include "link/needs.h"\n',
    "driver/files.cpp": '#include "driver/files.h"\n#include "platform/pc.h"\n',
    "link/needs.h": "#include <stdint.h>\n",
    "link/port.h": '#include "link/access.h"\n',
    "link/port.cpp": '#include "link/port.h"\n#include "link/probe.h"\n#include "hw/regs.h"\n',
    "link/probe.h": "",
    "link/probe.cpp": '#include "link/probe.h"\n#include "link/access.h"\n',
    "link/access.h": "",
    "link/access.cpp": '#include "link/access.h"\n#include "platform/pc.h"\n',
    "platform/pc.h": "#include <stddef.h>\n",
    "kit/main.cpp": '#include "link/access.h"\n#include "platform/hosted/channel.h"\n',
    "platform/sim/bus.cpp": '#include "platform/pc.h"\n#include "bus.h"\n#include "hw/regs.h"\n',
    "platform/sim/bus.h": '#include "hw/regs.h"\n',
    "hw/regs.h": "#include <stdint.h>\n",
    # Two OS shells over a shared hosted part, each program built from its
    # own folder and the shared one.
    "platform/hosted/bus.cpp": '#include "platform/pc.h"\n#include "platform/hosted/channel.h"\n',
    "platform/hosted/channel.h": "",
    "platform/hosted/CMakeLists.txt": "add_library(hosted STATIC bus.cpp)\nset(ENTRY ${X}/platform/hosted/entry.cpp)\n",
    "platform/hosted/entry.cpp": "",
    "platform/linux/fd.cpp": '#include "platform/hosted/channel.h"\n#include "fd.h"\n',
    "platform/linux/fd.h": "",
    "platform/linux/CMakeLists.txt": "add_library(linux STATIC fd.cpp)  # not ../windows/socket.cpp\n",
    "platform/windows/socket.cpp": '#include "platform/hosted/channel.h"\n',
    "platform/windows/CMakeLists.txt": "add_executable(x ${X}/platform/hosted/entry.cpp socket.cpp)\n",
    # The shared folders in their order: the hosted core over a protocol,
    # the protocol over the arrival queue, the queue over the UART model.
    "platform/hosted/tcp.cpp": '#include "platform/nullmodem/codec.h"\n#include "platform/arrival_queue/queue.h"\n',
    "platform/nullmodem/codec.h": '#include "platform/arrival_queue/queue.h"\n',
    "platform/arrival_queue/queue.h": '#include "platform/uart16550/line.h"\n',
    "platform/uart16550/line.h": '#include "hw/regs.h"\n',
    "platform/telnet/option.h": '#include "platform/uart16550/line.h"\n',
}

# Each case: what it changes in the good tree, and the text (or texts) that
# one of its faults must hold.  A cycle may be told from any of its units.
BAD_TREES = [
    ("link includes the driver", {"link/port.cpp": '#include "driver/files.h"\n'}, "link/ must not depend on driver/"),
    ("platform includes the link", {"platform/sim/bus.cpp": '#include "link/needs.h"\n'},
     "platform/ must not depend on link/"),
    ("platform includes the driver", {"platform/pc.h": '#include "driver/files.h"\n'},
     "platform/ must not depend on driver/"),
    ("hw includes a layer", {"hw/regs.h": '#include "platform/pc.h"\n'}, "hw/ must not depend on platform/"),
    ("two units that use each other, no header cycle",
     {"link/access.cpp": '#include "link/access.h"\n#include "link/port.h"\n'},
     ("include cycle:", "link/access -> ", "link/port -> ")),
    ("headers that include each other", {"link/probe.h": '#include "link/access.h"\n', "link/access.h": '#include "link/probe.h"\n'},
     ("include cycle:", "link/access -> ", "link/probe -> ")),
    ("an include that names no file", {"driver/main.cpp": '#include "link/gone.h"\n'}, 'names no file of the tree'),
    ("an include that leaves the tree", {"link/port.cpp": '#include "../outside.h"\n'}, 'names no file of the tree'),
    ("a folder that is no layer", {"tools/x.cpp": ""}, "tools/ is no known layer"),
    ("an OS folder includes another",
     {"platform/windows/socket.cpp": '#include "platform/linux/fd.h"\n'},
     "platform/windows/socket.cpp: includes platform/linux/fd.h: platform/windows/ must not use platform/linux/"),
    ("the simulated PC includes the DOS platform",
     {"platform/sim/bus.cpp": '#include "platform/dos/pit.h"\n', "platform/dos/pit.h": ""},
     "platform/sim/ must not use platform/dos/"),
    ("the shared part includes an OS folder", {"platform/hosted/bus.cpp": '#include "platform/linux/fd.h"\n'},
     "the shared platform/hosted/ must not use platform/linux/"),
    ("an OS target compiles another OS folder's source",
     {"platform/windows/CMakeLists.txt": "add_library(w STATIC socket.cpp\n  ${ROOT}/platform/linux/fd.cpp)\n"},
     "platform/windows/CMakeLists.txt: compiles platform/linux/fd.cpp: platform/windows/ must not use platform/linux/"),
    ("an OS target compiles another OS folder's source by a relative path",
     {"platform/linux/CMakeLists.txt": "add_library(l STATIC fd.cpp ../windows/socket.cpp)\n"},
     "compiles platform/windows/socket.cpp: platform/linux/ must not use platform/windows/"),
    ("the link includes the kit", {"link/port.cpp": '#include "kit/main.h"\n', "kit/main.h": ""},
     "link/ must not depend on kit/"),
    ("the kit includes an OS folder", {"kit/main.cpp": '#include "platform/linux/fd.h"\n'},
     "kit/main.cpp: includes platform/linux/fd.h: kit/ must not use platform/linux/"),
    ("a file beside the layers", {"loose.cpp": ""}, "stands in no layer's folder"),
    ("a protocol includes the hosted core",
     {"platform/nullmodem/codec.h": '#include "platform/hosted/channel.h"\n'},
     "platform/nullmodem/codec.h: includes platform/hosted/channel.h: the shared platform/nullmodem/ must not use "
     "platform/hosted/, which stands above it"),
    ("the UART model includes the arrival queue",
     {"platform/uart16550/line.h": '#include "platform/arrival_queue/queue.h"\n'},
     "the shared platform/uart16550/ must not use platform/arrival_queue/, which stands above it"),
    ("the arrival queue includes a protocol",
     {"platform/arrival_queue/queue.h": '#include "platform/telnet/option.h"\n'},
     "the shared platform/arrival_queue/ must not use platform/telnet/, which stands above it"),
    ("one protocol includes another",
     {"platform/telnet/option.h": '#include "platform/nullmodem/codec.h"\n'},
     "the shared platform/telnet/ must not use platform/nullmodem/, which stands beside it"),
    ("a shared folder with no level", {"platform/newthing/x.h": ""},
     "platform/newthing/: a shared platform folder with no level in SHARED_ORDER"),
]


def make_tree(root, files):
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as f:
            f.write(text)


class LayerCheck(unittest.TestCase):
    def faults(self, changes):
        with tempfile.TemporaryDirectory() as root:
            make_tree(root, {**GOOD_TREE, **changes})
            return check_layers.check(root)

    def test_a_tree_that_keeps_the_rules_passes(self):
        self.assertEqual(self.faults({}), [])

    def test_each_broken_rule_is_found(self):
        for name, changes, expected in BAD_TREES:
            with self.subTest(name):
                faults = self.faults(changes)
                parts = (expected,) if isinstance(expected, str) else expected
                self.assertTrue(any(all(p in f for p in parts) for f in faults), f"{parts!r} not in {faults}")

    def test_a_commented_out_include_is_no_dependency(self):
        self.assertEqual(self.faults({"link/port.cpp": '// #include "driver/files.h"\n/* #include "driver/x.h" */\n'}), [])

    def test_the_command_fails_on_a_broken_tree_and_passes_a_good_one(self):
        with tempfile.TemporaryDirectory() as root:
            make_tree(root, GOOD_TREE)
            good = subprocess.run([sys.executable, CHECKER, root], capture_output=True, text=True)
            self.assertEqual(good.returncode, 0, good.stdout)
            make_tree(root, {"hw/regs.h": '#include "link/needs.h"\n'})
            bad = subprocess.run([sys.executable, CHECKER, root], capture_output=True, text=True)
            self.assertEqual(bad.returncode, 1)
            self.assertIn("hw/regs.h: includes link/needs.h", bad.stdout)


if __name__ == "__main__":
    unittest.main()
