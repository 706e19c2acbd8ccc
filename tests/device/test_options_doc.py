"""The option tables of docs/device-simulator.md (every option) and of
README.md (those it shows) say what `qv715-device --help` says: the same
options, value forms and defaults."""
import os
import re
import subprocess
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
HELP_LINE = re.compile(r"^  (--[a-z-]+)(?: (\S+))? +(.*?)(?: \(default (.*)\))?$")
OPTION_CELL = re.compile(r"`(--[a-z-]+)(?: ([^`]+))?`")


def help_options():
    """{name: (value form, default)} from --help."""
    text = subprocess.run([os.environ["QV715_DEVICE"], "--help"], capture_output=True,
                          text=True, check=True).stdout
    options = {}
    for line in text.splitlines()[1:]:
        match = HELP_LINE.match(line)
        assert match, "usage line of an unexpected shape: %r" % line
        name, form, _, default = match.groups()
        options[name] = (form or "", default or "")
    return options


def table_options(path, heading):
    """{name: (value form, default)} from the first table of options after
    `heading` in the Markdown file at `path`."""
    with open(os.path.join(ROOT, path)) as f:
        text = f.read()
    start = text.index(heading)
    options = {}
    in_table = False
    for line in text[start:].splitlines():
        if line.startswith("| `--"):
            in_table = True
            cells = [c.strip() for c in re.split(r"(?<!\\)\|", line)[1:-1]]
            default = cells[1].replace("`", "")
            for name, form in OPTION_CELL.findall(cells[0]):
                options[name] = (form.replace("\\|", "|"), default)
        elif in_table:
            break
    return options


class OptionTables(unittest.TestCase):
    def check(self, path, heading, every_option=True):
        documented = table_options(path, heading)
        expected = help_options()
        if every_option:
            self.assertEqual(sorted(documented), sorted(expected), "options of " + path)
        self.assertLessEqual(set(documented), set(expected), "options of " + path)
        for name, (form, default) in documented.items():
            self.assertEqual((form, default), expected[name], "%s in %s" % (name, path))

    def test_readme(self):
        # The user's guide shows the options a user meets first, each as
        # --help gives it; the simulator's page has them all.
        heading = "## The device simulator: `qv715-device`"
        with open(os.path.join(ROOT, "README.md")) as f:
            if heading not in f.read():
                self.skipTest("the README has no option table of the simulator")
        self.check("README.md", heading, every_option=False)

    def test_device_simulator_doc(self):
        self.check("docs/device-simulator.md", "## Options")


if __name__ == "__main__":
    unittest.main()
