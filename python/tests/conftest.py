"""Runs the package against the virtual adapter, in process.

The adapter stands in for the D2XX driver: put its folder (and the
library's, unless --library names the file) into LD_LIBRARY_PATH. The tests
reach its control interface through the module the library itself loaded,
load a scenario per test and check the bus transcript: any warning there
fails the test unless the test expects it.
"""

from __future__ import annotations

import ctypes
import json
import os
from typing import Any, Iterator, Optional

import pytest

import tavrel


@pytest.fixture(scope="session", autouse=True)
def no_daemon(tmp_path_factory: pytest.TempPathFactory) -> Iterator[None]:
    """The in-process path for every test: a daemon socket path where no socket
    is, so that a daemon running on the machine is not picked up. The daemon's
    tests set their own."""
    saved = os.environ.get("TAVREL_I2CD_SOCKET")
    os.environ["TAVREL_I2CD_SOCKET"] = str(tmp_path_factory.mktemp("no-daemon") / "i2cd.sock")
    yield
    if saved is None:
        del os.environ["TAVREL_I2CD_SOCKET"]
    else:
        os.environ["TAVREL_I2CD_SOCKET"] = saved


def pytest_addoption(parser: pytest.Parser) -> None:
    parser.addoption("--library", help="the tavrel_i2c library file (default: found by its name)")
    parser.addoption(
        "--driver-without-entry-point",
        help="a folder with a libftd2xx.so that lacks an entry point (the adapter's variants)",
    )


@pytest.fixture(scope="session")
def library_path(request: pytest.FixtureRequest) -> Optional[str]:
    path: Optional[str] = request.config.getoption("--library")
    return os.path.abspath(path) if path else None


class Adapter:
    """The adapter's control interface: scenarios, transcript, state."""

    def __init__(self) -> None:
        # The same module the library loaded (the loader gives one module per file).
        self._dll = ctypes.CDLL(tavrel.DRIVER_FILE)
        self._dll.vd2xx_load_scenario.argtypes = [ctypes.c_char_p]
        self._dll.vd2xx_load_scenario.restype = ctypes.c_int
        for name in ("vd2xx_last_error", "vd2xx_transcript", "vd2xx_state", "vd2xx_call_log"):
            getattr(self._dll, name).restype = ctypes.c_char_p
        self.expected_warnings: list[str] = []

    def load(self, devices: list[dict[str, Any]], **keys: Any) -> None:
        """Installs a scenario of these devices, with the timing check and any
        other top-level keys (faults, say)."""
        scenario = json.dumps({"check_timing": True, "devices": devices, **keys}).encode()
        if self._dll.vd2xx_load_scenario(scenario) != 0:
            raise AssertionError(self._dll.vd2xx_last_error().decode())

    def events(self, device: int = 0) -> list[str]:
        """The bus events on one device of the list: no times, notes or warnings."""
        found = []
        for line in self._dll.vd2xx_transcript().decode().splitlines():
            stamp, event = line.split(" ", 1)
            position = int(stamp.split("@")[1]) if "@" in stamp else 0
            if position == device and not event.startswith(("note ", "warning ")):
                found.append(event)
        return found

    def calls(self, name: str) -> list[dict[str, Any]]:
        """The driver calls of that entry point since the scenario was loaded."""
        entries = [json.loads(line) for line in self._dll.vd2xx_call_log().decode().splitlines()]
        return [entry for entry in entries if entry["call"] == name]

    def clear_logs(self) -> None:
        """Empties the call log and the transcript kept in memory."""
        self._dll.vd2xx_clear_logs()

    def warnings(self) -> list[str]:
        return [
            line.split(" ", 1)[1]
            for line in self._dll.vd2xx_transcript().decode().splitlines()
            if line.split(" ", 1)[1].startswith("warning ")
        ]

    def state(self, device: int = 0) -> dict[str, Any]:
        devices: list[dict[str, Any]] = json.loads(self._dll.vd2xx_state())["devices"]
        return devices[device]

    def bus_device(self, position: int, device: int = 0) -> dict[str, Any]:
        found: dict[str, Any] = self.state(device)["bus"]["devices"][position]
        return found

    def bus(self, device: int = 0) -> int:
        """The bus number of a device of the list, in the library's numbering."""
        first = ctypes.c_uint32(0)
        assert tavrel._library.load().I2C_GetFirstBus(ctypes.byref(first)) == 0
        return first.value + device

    def bus_is_free(self, device: int = 0) -> bool:
        bus = self.state(device)["bus"]
        return bool(bus["scl"] and bus["sda"])


@pytest.fixture
def adapter(library_path: Optional[str]) -> Iterator[Adapter]:
    tavrel.load(library_path)
    control = Adapter()
    yield control
    unexpected = [w for w in control.warnings() if w not in control.expected_warnings]
    assert unexpected == [], "the adapter warned"


def register(address: int, data: str = "", **keys: Any) -> dict[str, Any]:
    """A register device on the bus (256 bytes, `data` its first bytes in hex)."""
    return {"kind": "register", "address": address, "data": data, **keys}


def smbus(address: int, data: str = "", **keys: Any) -> dict[str, Any]:
    """An SMBus device on the bus (256 registers, `data` the first ones in hex)."""
    return {"kind": "smbus", "address": address, "data": data, **keys}


def channel(*bus: dict[str, Any], **keys: Any) -> dict[str, Any]:
    """A device of the driver's list (type 8 unless `type` is given) with a bus."""
    return {"type": 8, **keys, "bus": list(bus)}
