"""The host-application example of docs/device-simulator.md runs as it
stands, with the build's qv715dos and qv715-device on the PATH."""
import os
import re
import subprocess
import tempfile
import unittest

DOC = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs",
                   "device-simulator.md")


def example_script():
    with open(DOC) as f:
        text = f.read()
    found = re.search(r"<!-- BEGIN host-example -->\n```sh\n(.*?)```\n<!-- END host-example -->",
                      text, re.S)
    assert found, "no host-example block in " + DOC
    return found.group(1)


class HostExample(unittest.TestCase):
    def test_ten_exchanges_against_one_simulator(self):
        path = os.pathsep.join([os.path.dirname(os.environ["QV715_DOS"]),
                                os.path.dirname(os.environ["QV715_DEVICE"]),
                                os.environ.get("PATH", "")])
        with tempfile.NamedTemporaryFile("w", suffix=".sh") as script:
            script.write(example_script())
            script.flush()
            result = subprocess.run(["sh", script.name], env=dict(os.environ, PATH=path),
                                    stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                    timeout=120)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        lines = result.stdout.splitlines()
        self.assertEqual(len([l for l in lines if l.startswith("ok: ")]), 10, result.stdout)
        self.assertEqual(lines[-1], "10", "every frame was answered by a rule")


if __name__ == "__main__":
    unittest.main()
