"""The README's Python lines for host-application developers, as they stand:
the exchange (its line pointed nowhere, not at a serial port) and the pytest
test, in a session of its own."""
import os
import re

from conftest import nowhere, run_session

README = os.path.join(os.path.dirname(__file__), "..", "..", "README.md")


def readme_example():
    with open(README, encoding="utf-8") as f:
        text = f.read()
    section = text[text.index("### From Python"):]
    return re.search(r"```python\n(.*?)```", section, re.S).group(1)


def test_the_readme_example_runs(tmp_path):
    example = readme_example()
    line = '"/dev/ttyUSB0"'
    assert line in example
    source = example.replace(line, repr(nowhere(str(tmp_path))))
    session = run_session(tmp_path, source)
    assert session.returncode == 0, session.stdout + session.stderr
    assert "1 passed" in session.stdout
