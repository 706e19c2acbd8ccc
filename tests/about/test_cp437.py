"""The hosted console's code page 437 to UTF-8 translation, byte for byte:

    test_cp437.py <cp437_dump>
"""

import subprocess
import sys

written = bytes(k % 256 for k in range(300))
# Bytes below 0x80 go out as they are, the rest as the character code page
# 437 gives them; the seven box-drawing bytes of the about box spelled out.
box = {0xDA: "\u250c", 0xC4: "\u2500", 0xBF: "\u2510", 0xB3: "\u2502",
       0xC0: "\u2514", 0xCD: "\u2550", 0xD9: "\u2518"}
for byte, character in box.items():
    assert bytes([byte]).decode("cp437") == character
expected = written.decode("cp437").encode("utf-8")

out = subprocess.run([sys.argv[1]], stdin=subprocess.DEVNULL, capture_output=True,
                     check=True, timeout=10).stdout
if out != expected:
    for k, (got, want) in enumerate(zip(out.decode("utf-8", "replace"), expected.decode("utf-8"))):
        if got != want:
            raise AssertionError("byte %#04x: %r instead of %r" % (written[k], got, want))
    raise AssertionError("%d bytes instead of %d" % (len(out), len(expected)))
