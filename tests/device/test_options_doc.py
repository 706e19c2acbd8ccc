"""The option table of docs/device-simulator.md says what `qv715-device
--help` says: the same options, value forms and defaults; and the simulator
options README.md names, and its simulator commands, are taken by
qv715-device as the README writes them."""
import os
import re
import shlex
import subprocess
import tempfile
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
        with open(os.path.join(ROOT, "README.md")) as f:
            readme = f.read()
        expected = help_options()
        start = readme.index("## Testing a host application with the simulator")
        section = readme[start:readme.index("\n## ", start)]
        # The options it names in its simulator part, and every simulator
        # command it shows (those of scripts/run-demo.sh go to the simulator).
        commands = [span.split() for span in re.findall(r"`(--[a-z-]+(?: [^`]+)?)`", section)]
        for line in re.findall(r"(?:^ *|`)((?:qv715-device|scripts/run-demo\.sh) [^`\n]*)", readme, re.M):
            commands.append(shlex.split(line.split("#")[0].replace("&", ""))[1:])
        rules = re.search(r"cat > rules <<'END'\n(.*?)\n *END\n", section, re.S).group(1)
        self.assertGreater(len(commands), 8, commands)
        with tempfile.TemporaryDirectory() as work:
            with open(os.path.join(work, "rules"), "w") as f:
                f.write(rules)
            for words in commands:
                for word in words:
                    if word.startswith("--"):
                        self.assertIn(word, expected, "%s in %r" % (word, words))
                # Taken as written: it listens, and gives up for want of a client.
                run = subprocess.run([os.environ["QV715_DEVICE"]] + words +
                                     ["--listen", "127.0.0.1:0", "--accept-timeout", "0.05"],
                                     cwd=work, capture_output=True, text=True, timeout=30)
                self.assertEqual(run.returncode, 2, "%r: %s" % (words, run.stderr))
                self.assertIn("accept timeout, no client", run.stderr, words)

    def test_device_simulator_doc(self):
        self.check("docs/device-simulator.md", "## Options")


if __name__ == "__main__":
    unittest.main()
