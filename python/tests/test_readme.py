"""The README's example runs as it stands and prints what its comments say."""

from __future__ import annotations

import re
from pathlib import Path

import pytest
from conftest import Adapter, channel, register, smbus


def test_the_readme_example_runs(adapter: Adapter, capsys: pytest.CaptureFixture[str]) -> None:
    readme = (Path(__file__).parent.parent / "README.md").read_text()
    example = re.search(r"^## Use\n.*?^```python\n(.*?)^```$", readme, re.S | re.M)
    assert example, "no python block under '## Use' in the README"
    adapter.load([channel(register(0x50, "00 01 02 03 04 05"))])
    exec(compile(example.group(1), "README.md", "exec"), {})
    assert capsys.readouterr().out == "['0x50']\nca fe\n"
    assert adapter.bus_is_free()


def test_the_readme_smbus_example_runs(
    adapter: Adapter,
    capsys: pytest.CaptureFixture[str],
    tmp_path: Path,
    monkeypatch: pytest.MonkeyPatch,
) -> None:
    readme = (Path(__file__).parent.parent / "README.md").read_text()
    example = re.search(r"^### smbus2's interface\n.*?^```python\n(.*?)^```$", readme, re.S | re.M)
    assert example, "no python block under the README's smbus2 section"
    device = smbus(0x48, "00 00 34 12", words="02", blocks={"20": b"abc".hex()})
    adapter.load([channel(device, register(0x50, "00 01 02 03"))])
    # The example's bus 0: a system without adapters of its own.
    monkeypatch.setenv("TAVREL_I2C_DEV_DIR", str(tmp_path))
    monkeypatch.delenv("TAVREL_I2C_FIRST_BUS", raising=False)
    exec(compile(example.group(1), "README.md", "exec"), {})
    assert capsys.readouterr().out == "0x1234\nb'abc'\n[0, 1, 2, 3]\n"
    assert adapter.state()["bus"]["devices"][0]["registers"][2:4] == "84"
