"""The package as a whole: smbus2's interface names, the version's one source, the licence."""

from __future__ import annotations

import inspect
import re
import tomllib
from pathlib import Path

import pytest

import tavrel

SOURCE = Path(__file__).resolve().parent.parent

# The parameters of smbus2's SMBus methods and i2c_msg constructors, which
# drivers pass by keyword as well as by position.
SIGNATURES = {
    "__init__": "self, bus=None, force=False",
    "open": "self, bus",
    "close": "self",
    "enable_pec": "self, enable=True",
    "write_quick": "self, i2c_addr, force=None",
    "read_byte": "self, i2c_addr, force=None",
    "write_byte": "self, i2c_addr, value, force=None",
    "read_byte_data": "self, i2c_addr, register, force=None",
    "write_byte_data": "self, i2c_addr, register, value, force=None",
    "read_word_data": "self, i2c_addr, register, force=None",
    "write_word_data": "self, i2c_addr, register, value, force=None",
    "process_call": "self, i2c_addr, register, value, force=None",
    "read_block_data": "self, i2c_addr, register, force=None",
    "write_block_data": "self, i2c_addr, register, data, force=None",
    "block_process_call": "self, i2c_addr, register, data, force=None",
    "read_i2c_block_data": "self, i2c_addr, register, length, force=None",
    "write_i2c_block_data": "self, i2c_addr, register, data, force=None",
    "i2c_rdwr": "self, *i2c_msgs",
}


def positional(function: object) -> str:
    """The parameters that are not keyword-only, as `name` or `name=default`."""
    shown = []
    for parameter in inspect.signature(function).parameters.values():  # type: ignore[arg-type]
        if parameter.kind is parameter.KEYWORD_ONLY:
            continue
        prefix = "*" if parameter.kind is parameter.VAR_POSITIONAL else ""
        default = "" if parameter.default is parameter.empty else f"={parameter.default!r}"
        shown.append(f"{prefix}{parameter.name}{default}")
    return ", ".join(shown)


@pytest.mark.parametrize("method, parameters", SIGNATURES.items())
def test_smbus_has_the_methods_and_parameters_of_smbus2(method: str, parameters: str) -> None:
    assert positional(getattr(tavrel.SMBus, method)) == parameters


def test_the_rest_of_smbus2s_interface_is_there() -> None:
    assert positional(tavrel.i2c_msg.read) == "address, length"
    assert positional(tavrel.i2c_msg.write) == "address, buf"
    assert isinstance(tavrel.SMBus.pec, property) and tavrel.SMBus.pec.fset is not None
    # The kernel's functionality bits, by smbus2's names.
    assert (tavrel.I2cFunc.I2C, tavrel.I2cFunc.SMBUS_PEC, tavrel.I2cFunc.SMBUS_QUICK) == (
        0x1,
        0x8,
        0x10000,
    )
    assert tavrel.I2cFunc.SMBUS_I2C_BLOCK == 0x0C000000
    assert issubclass(tavrel.Error, OSError)


def test_the_version_is_the_librarys_and_set_in_one_place() -> None:
    header = (SOURCE.parent / "include" / "tavrel_i2c.h").read_text()
    numbers = [
        re.search(rf"#define TAVREL_VERSION_{part} (\d+)", header).group(1)  # type: ignore[union-attr]
        for part in ("MAJOR", "MINOR", "PATCH")
    ]
    assert tavrel.__version__ == ".".join(numbers)
    project = tomllib.loads((SOURCE / "pyproject.toml").read_text())
    assert "version" not in project["project"] and "version" in project["project"]["dynamic"]
    source = project["tool"]["setuptools"]["dynamic"]["version"]
    assert source == {"attr": "tavrel._version.__version__"}
    written = [
        path.name
        for path in (SOURCE / "tavrel").glob("*.py")
        if re.search(r"^__version__\s*=", path.read_text(), re.MULTILINE)
    ]
    assert written == ["_version.py"]


def test_the_package_carries_the_projects_licence() -> None:
    assert (SOURCE / "LICENSE").read_bytes() == (SOURCE.parent / "LICENSE").read_bytes()
    project = tomllib.loads((SOURCE / "pyproject.toml").read_text())["project"]
    assert project["license"] == {"file": "LICENSE"}
    assert "License :: OSI Approved :: MIT License" in project["classifiers"]
    assert (SOURCE.parent / "LICENSE").read_text().startswith("MIT License")
