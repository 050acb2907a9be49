"""The README's example runs as it stands and prints what its comments say."""

from __future__ import annotations

import re
from pathlib import Path

import pytest
from conftest import Adapter, channel, register


def test_the_readme_example_runs(adapter: Adapter, capsys: pytest.CaptureFixture[str]) -> None:
    readme = (Path(__file__).parent.parent / "README.md").read_text()
    example = re.search(r"^## Use\n.*?^```python\n(.*?)^```$", readme, re.S | re.M)
    assert example, "no python block under '## Use' in the README"
    adapter.load([channel(register(0x50, "00 01 02 03 04 05"))])
    exec(compile(example.group(1), "README.md", "exec"), {})
    assert capsys.readouterr().out == "['0x50']\nca fe\n"
    assert adapter.bus_is_free()
