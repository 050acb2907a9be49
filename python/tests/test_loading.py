"""A driver that cannot be loaded raises LoadError; the interpreter goes on.

Each case runs in a fresh interpreter, since a process loads the driver once.
"""

from __future__ import annotations

import os
import subprocess
import sys
from pathlib import Path
from typing import Optional

import pytest

import tavrel

PROGRAM = """
import sys
import tavrel
try:
    tavrel.load(sys.argv[1] or None)
    print("loaded", tavrel.channel_count())
except tavrel.LoadError as error:
    print("LoadError:", error, error.status)
print("still running")
"""


def run(library: Optional[str], driver_folders: list[str]) -> subprocess.CompletedProcess[str]:
    """Runs PROGRAM with the driver searched in `driver_folders` only."""
    package = str(Path(tavrel.__file__).parent.parent)
    folders = os.environ.get("LD_LIBRARY_PATH", "").split(os.pathsep)
    kept = [f for f in folders if f and not (Path(f) / tavrel.DRIVER_FILE).exists()]
    environment = dict(
        os.environ,
        PYTHONPATH=package,
        LD_LIBRARY_PATH=os.pathsep.join(driver_folders + kept),
    )
    return subprocess.run(
        [sys.executable, "-c", PROGRAM, library or ""],
        env=environment,
        capture_output=True,
        text=True,
        timeout=60,
    )


def adapter_folder() -> str:
    folders = os.environ.get("LD_LIBRARY_PATH", "").split(os.pathsep)
    return next(f for f in folders if f and (Path(f) / tavrel.DRIVER_FILE).exists())


def expect_load_error(result: subprocess.CompletedProcess[str], text: str) -> None:
    assert result.returncode == 0, result.stdout + result.stderr
    assert result.stdout.startswith("LoadError: ")
    assert text in result.stdout and result.stdout.endswith(" None\nstill running\n")
    assert "NULL expression" not in result.stdout + result.stderr


def test_a_missing_driver_raises_load_error_naming_the_file(library_path: Optional[str]) -> None:
    expect_load_error(run(library_path, []), f"the D2XX driver {tavrel.DRIVER_FILE} cannot be loaded")


def test_a_driver_without_an_entry_point_raises_load_error(
    library_path: Optional[str], request: pytest.FixtureRequest
) -> None:
    folder: Optional[str] = request.config.getoption("--driver-without-entry-point")
    if folder is None:
        pytest.skip("no --driver-without-entry-point given")
    lacking = Path(folder).name  # the adapter's variants are named for the entry point they lack
    expect_load_error(run(library_path, [folder]), f"lacks the entry point {lacking}")


def test_a_missing_library_raises_load_error_naming_it(tmp_path: Path) -> None:
    missing = str(tmp_path / tavrel.LIBRARY_FILE)
    expect_load_error(run(missing, [adapter_folder()]), f"the tavrel_i2c library {missing}")


def test_with_driver_and_library_in_place_it_loads(library_path: Optional[str]) -> None:
    result = run(library_path, [adapter_folder()])
    assert result.stdout == "loaded 1\nstill running\n", result.stderr
